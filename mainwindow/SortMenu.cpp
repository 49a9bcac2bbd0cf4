#include "SortMenu.h"

#include "ClientDataSet.h"

#include <QAction>

namespace pinleaf {

SortMenu::SortMenu(TClientDataSet& table, const SortMenuEntries& entries, QObject* parent)
    : QObject(parent), table_(table), entries_(entries) {
    for (QAction* item : {entries_.Title1, entries_.Number1, entries_.Date1, entries_.Time1,
                          entries_.Ascending1, entries_.Descending1}) {
        connect(item, &QAction::triggered, this, [this, item] { Number1Click(item); });
    }
}

void SortMenu::CreateSortIndexes() {
    createSortIndexes(table_);
}

QAction* SortMenu::sortFieldAction(SortField field) const {
    switch (field) {
        case SortField::Title:
            return entries_.Title1;
        case SortField::Date:
            return entries_.Date1;
        case SortField::Time:
            return entries_.Time1;
        case SortField::Number:
            break;
    }
    return entries_.Number1;
}

SortChoice SortMenu::MarkedSortChoice() const {
    SortChoice choice;
    for (SortField field :
         {SortField::Title, SortField::Number, SortField::Date, SortField::Time}) {
        if (sortFieldAction(field)->isChecked()) {
            choice.field = field;
        }
    }
    choice.ascending = entries_.Ascending1->isChecked();
    return choice;
}

void SortMenu::MarkSortChoice(SortChoice choice) {
    sortFieldAction(choice.field)->setChecked(true);
    (choice.ascending ? entries_.Ascending1 : entries_.Descending1)->setChecked(true);
}

void SortMenu::ApplySortOrder() {
    if (table_.Active()) {
        applySortOrder(table_, MarkedSortChoice());
    }
}

void SortMenu::Number1Click(QAction* item) {
    item->setChecked(true);
    ApplySortOrder();
}

}  // namespace pinleaf
