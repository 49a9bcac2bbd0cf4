/*
 * Translates the stored SortOn and Ascending entries to a SortChoice and back, creates the table's
 * named sort indexes, and switches the table to the order a choice names. createSortIndexes must
 * run before applySortOrder, since every descending choice and Number name an index by name.
 */
#include "SortOrder.h"

#include "Settings.h"

namespace pinleaf {

// Unknown values fall back to Number, which is also the entry's default of 2: for example 0, 2 or
// 7 all give Number, while 3 gives Date.
SortField sortFieldFromSetting(int sortOn) {
    switch (sortOn) {
        case 1:
            return SortField::Title;
        case 3:
            return SortField::Date;
        case 4:
            return SortField::Time;
        default:
            return SortField::Number;
    }
}

SortChoice readSortChoice(const TRegIniFile& key) {
    return SortChoice{sortFieldFromSetting(settings::read(key, settings::kSortOn)),
                      settings::read(key, settings::kAscending)};
}

void writeSortChoice(TRegIniFile& key, SortChoice choice) {
    settings::write(key, settings::kAscending, choice.ascending);
    // The enum's values equal the setting's numbers, so the cast writes the 1 to 4 that
    // sortFieldFromSetting reads back unchanged.
    settings::write(key, settings::kSortOn, static_cast<int>(choice.field));
}

void createSortIndexes(TClientDataSet& table) {
    table.AddIndex(QStringLiteral("TitleDe"), fields::kTitle, true);
    table.AddIndex(kNumberAs, fields::kNumber, false);
    table.AddIndex(QStringLiteral("NumberDe"), fields::kNumber, true);
    table.AddIndex(QStringLiteral("DateDe"), fields::kDate, true);
    table.AddIndex(QStringLiteral("TimeDe"), fields::kTime, true);
}

void applySortOrder(TClientDataSet& table, SortChoice choice) {
    // Each enum value has a case, so an order is always set; Number alone uses a named index in
    // both directions.
    switch (choice.field) {
        case SortField::Title:
            if (choice.ascending) {
                table.SetIndexFieldNames(fields::kTitle);
            } else {
                table.SetIndexName(QStringLiteral("TitleDe"));
            }
            break;
        case SortField::Number:
            table.SetIndexName(choice.ascending ? kNumberAs : QStringLiteral("NumberDe"));
            break;
        case SortField::Date:
            if (choice.ascending) {
                table.SetIndexFieldNames(fields::kDate);
            } else {
                table.SetIndexName(QStringLiteral("DateDe"));
            }
            break;
        case SortField::Time:
            if (choice.ascending) {
                table.SetIndexFieldNames(fields::kTime);
            } else {
                table.SetIndexName(QStringLiteral("TimeDe"));
            }
            break;
    }
}

}  // namespace pinleaf
