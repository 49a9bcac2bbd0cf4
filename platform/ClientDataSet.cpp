/*
 * An in-memory table of records read from and written to a data file (DataFile.h), with a cursor,
 * an edit buffer for Edit and Insert, named or field orders, a filter that hides NUMBER values,
 * and unsaved edits kept in the file by owner. Impl holds all the state. Rows sit in file order
 * under their sequence numbers. Sorted order sets are built on first use and kept in step by
 * addRow, removeRow and replaceRow, and the dirty and deleted sets tell a save which rows to
 * write. TField reads and writes one field of the current record through Impl, reaching the edit
 * buffer while editing. Writes run either on the calling thread or on one worker thread whose
 * result comes back through a queued call, and every file access first waits for that worker.
 */
#include "ClientDataSet.h"

#include "DataFile.h"
#include "PathText.h"

#include <QFileInfo>

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <future>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace pinleaf {

namespace {

// Records carry a sequence number given when they enter the table: reading gives each the
// place it has in the file's own order, and every insert takes the next number, so the file
// order is the order of the sequence numbers and a record keeps its number for as long as it
// lives. The numbers are the records' places in the file too, so a save writes only the
// records that changed.
using Seq = quint64;

struct Row {
    Record values;
};

// ---- Comparing values -------------------------------------------------------------------

// Text in Unicode code point order. Plain UTF-16 unit order would put characters beyond the
// Basic Multilingual Plane (surrogate pairs) before U+E000..U+FFFF.
int compareText(const QString& a, const QString& b) {
    // Compares code unit by code unit up to the shorter length. If all of those agree, the shorter
    // text comes first, so a prefix sorts before its extensions.
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        int x = pa[i].unicode();
        int y = pb[i].unicode();
        if (x != y) {
            // Only when both units are at or above U+D800 can surrogates meet U+E000..U+FFFF.
            // Below that, plain unit order already agrees with code point order.
            if (x >= 0xD800 && y >= 0xD800) {
                // Move the surrogates above U+E000..U+FFFF.
                x = x >= 0xE000 ? x - 0x800 : x + 0x2000;
                // Example: the surrogate 0xD83D against 0xE000 becomes 0xF83D against 0xD800, so
                // the character beyond the plane sorts after, as its code point (at least 0x10000)
                // does.
                y = y >= 0xE000 ? y - 0x800 : y + 0x2000;
            }
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Null before every value; values of one kind by their natural order. Values of different
// kinds (which a well-formed table never holds in one field) by the kind, to stay consistent.
int compareValues(const FieldValue& a, const FieldValue& b) {
    // Kinds that differ are ranked by their position among FieldValue's alternatives.
    if (a.index() != b.index()) {
        return a.index() < b.index() ? -1 : 1;
    }
    if (const int* x = std::get_if<int>(&a)) {
        const int y = std::get<int>(b);
        return *x == y ? 0 : (*x < y ? -1 : 1);
    }
    if (const QString* x = std::get_if<QString>(&a)) {
        return compareText(*x, std::get<QString>(b));
    }
    if (const QDate* x = std::get_if<QDate>(&a)) {
        const QDate& y = std::get<QDate>(b);
        return *x == y ? 0 : (*x < y ? -1 : 1);
    }
    if (const bool* x = std::get_if<bool>(&a)) {
        const bool y = std::get<bool>(b);
        // false sorts before true.
        return *x == y ? 0 : (!*x ? -1 : 1);
    }
    return 0;  // both null
}

// ---- Orders -----------------------------------------------------------------------------

struct OrderEntry {
    // A copy rather than a reference into the row, so the set's order cannot shift when the row's
    // values change before the entry is moved.
    FieldValue key;
    Seq seq;
    // Points into the rows map, whose nodes stay where they are while other records come and go.
    // It is only followed and never compared, so lookups for erasing pass null.
    const Row* row;
};

// Key order (reversed for a descending order), equal keys in file order.
struct OrderLess {
    bool descending = false;
    bool operator()(const OrderEntry& a, const OrderEntry& b) const {
        const int c = compareValues(a.key, b.key);
        if (c != 0) {
            return descending ? c > 0 : c < 0;
        }
        // The sequence tie-break makes every entry unique, so a lookup by key and seq finds
        // exactly one record, and records with equal keys keep file order.
        return a.seq < b.seq;
    }
};

using OrderSet = std::set<OrderEntry, OrderLess>;
// An order: a field and whether it is descending.
using OrderKey = std::pair<int, bool>;

// ---- Converting values ------------------------------------------------------------------

QString quoted(const QString& text) {
    return QStringLiteral("\u2018") + text + QStringLiteral("\u2019");
}

[[noreturn]] void fail(const QString& message) {
    throw EDatabaseError(message.toStdString());
}

// Two-digit years of the locale's short date form fall in the 100 years that end 50 years
// after the current year, as the desktop's date conversion has always read them.
QDate parseDate(const QString& text) {
    // The ISO form (yyyy-MM-dd) is tried first, so ISO text reads the same under every locale.
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid()) {
        return date;
    }
    const QLocale locale;
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    // This path is taken only for a short format with a two-digit year and no four-digit year;
    // every other format is parsed directly at the end.
    if (!format.contains(QLatin1String("yyyy")) && format.contains(QLatin1String("yy"))) {
        QString longYears = format;
        // Text that writes the year in four digits is read with the widened format first and keeps
        // the century it gives.
        longYears.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        date = locale.toDate(text, longYears);
        if (date.isValid()) {
            return date;
        }
        date = locale.toDate(text, format);
        if (date.isValid()) {
            const int thisYear = QDate::currentDate().year();
            // Each pass adds 100 years until the year is above this year minus 50. Example: with
            // the current year Y, a year read as Y − 50 becomes Y + 50, the top of the window,
            // while Y − 49 stays as it is.
            while (date.year() <= thisYear - 50) {
                date = date.addYears(100);
            }
            return date;
        }
        // Text that fits neither format gives an invalid date, which storedValue and
        // TField::AsDate turn into an error.
        return {};
    }
    return locale.toDate(text, format);
}

bool parseFlag(const QString& text, bool* ok) {
    *ok = true;
    // Accepts the words in any case, or the digits 1 and 0. Any other text, surrounding spaces
    // included, sets *ok to false; the callers trim first.
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
        text == QLatin1String("1")) {
        return true;
    }
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 ||
        text == QLatin1String("0")) {
        return false;
    }
    *ok = false;
    return false;
}

QString flagText(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString dateText(const QDate& date) {
    // The text follows the current locale's short form, so one date gives different text under
    // different locales.
    return QLocale().toString(date, QLocale::ShortFormat);
}

// The value as it is stored in a field of the kind `def`: converted where the kinds differ,
// range-checked, and (with `cut`) text cut to a String field's size. Empty text and an
// invalid date are null. Throws EDatabaseError for a value the field cannot hold.
FieldValue storedValue(const FieldDef& def, const FieldValue& value, bool cut = true) {
    // Null stays null in every kind of field, before any check of the kind.
    if (isNull(value)) {
        return {};
    }
    // Empty text is null too, so clearing a field's text clears the field rather than failing as a
    // number or a date.
    if (const QString* text = std::get_if<QString>(&value); text && text->isEmpty()) {
        return {};
    }
    const auto cannot = [&](const QString& what) -> FieldValue {
        fail(QStringLiteral("Field %1 cannot hold %2.").arg(quoted(def.name), what));
    };
    switch (def.type) {
        case FieldType::SmallInt: {
            int number = 0;
            if (const int* n = std::get_if<int>(&value)) {
                number = *n;
            } else if (const QString* text = std::get_if<QString>(&value)) {
                bool ok = false;
                // Read as 64-bit first, so text such as 3000000000 gets the range message rather
                // than the not-a-number one.
                const qlonglong parsed = text->trimmed().toLongLong(&ok);
                if (!ok) {
                    fail(QStringLiteral("%1 is not a valid whole number for field %2.")
                             .arg(quoted(*text), quoted(def.name)));
                }
                if (parsed < -32768 || parsed > 32767) {
                    fail(
                        QStringLiteral("%1 is not a valid value for field %2. The allowed range is "
                                       "-32768 to 32767.")
                            .arg(*text, quoted(def.name)));
                }
                number = static_cast<int>(parsed);
            } else {
                // Flags and dates are never turned into numbers.
                return cannot(std::holds_alternative<bool>(value) ? QStringLiteral("a flag")
                                                                  : QStringLiteral("a date"));
            }
            // Text was already range-checked above, so this check fails only for an int passed in
            // directly.
            if (number < -32768 || number > 32767) {
                fail(QStringLiteral("%1 is not a valid value for field %2. The allowed range is "
                                    "-32768 to 32767.")
                         .arg(number)
                         .arg(quoted(def.name)));
            }
            return number;
        }
        case FieldType::String:
        case FieldType::Memo: {
            QString text;
            if (const QString* t = std::get_if<QString>(&value)) {
                text = *t;
            } else if (const int* n = std::get_if<int>(&value)) {
                text = QString::number(*n);
            } else if (const bool* b = std::get_if<bool>(&value)) {
                text = flagText(*b);
            } else {
                // Only a date can reach here, since null returned at the top.
                const QDate& d = std::get<QDate>(value);
                if (!d.isValid()) {
                    return {};
                }
                text = dateText(d);
            }
            // Only String fields with a positive size are cut; Memo fields and size 0 keep any
            // length. Example: with size 10, a 14-character text keeps its first 10 characters.
            // With cut false (reading a file, looking up a key) the text stays whole.
            if (cut && def.type == FieldType::String && def.size > 0 && text.size() > def.size) {
                text.truncate(def.size);
            }
            return text;
        }
        case FieldType::Date: {
            if (const QDate* d = std::get_if<QDate>(&value)) {
                return d->isValid() ? FieldValue(*d) : FieldValue{};
            }
            if (const QString* text = std::get_if<QString>(&value)) {
                const QDate d = parseDate(text->trimmed());
                if (!d.isValid()) {
                    fail(QStringLiteral("%1 is not a valid date for field %2.")
                             .arg(quoted(*text), quoted(def.name)));
                }
                return d;
            }
            // Numbers are not read as dates.
            return cannot(std::holds_alternative<bool>(value) ? QStringLiteral("a flag")
                                                              : QStringLiteral("a number"));
        }
        case FieldType::Boolean: {
            if (const bool* b = std::get_if<bool>(&value)) {
                return *b;
            }
            if (const int* n = std::get_if<int>(&value)) {
                // Any non-zero number is true.
                return *n != 0;
            }
            if (const QString* text = std::get_if<QString>(&value)) {
                bool ok = false;
                const bool flag = parseFlag(text->trimmed(), &ok);
                if (!ok) {
                    fail(QStringLiteral("%1 is not a valid flag for field %2.")
                             .arg(quoted(*text), quoted(def.name)));
                }
                return flag;
            }
            return cannot(QStringLiteral("a date"));
        }
    }
    // Reached only for a field type outside the cases above; it is stored as null.
    return {};
}

// A record from the file as the table holds it: one value per field, each of the field's
// kind, kept as it was stored (a text longer than its field is not cut). A value the table
// cannot hold refuses the file: a stored value is never changed on the way in.
Record fittedRecord(const QString& fileName, const std::vector<FieldDef>& fields, Record values) {
    // Short records are padded with nulls up to the field count, and values past the last field
    // are dropped.
    values.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        try {
            values[i] = storedValue(fields[i], values[i], false);
        } catch (const EDatabaseError& error) {
            // The first value that fails conversion becomes a DataFileError naming the file, so
            // opening fails as a whole and no partly converted table is loaded.
            throw DataFileError(QStringLiteral("Cannot open the data file \u2018%1\u2019: %2")
                                    .arg(shortPath(fileName), QString::fromUtf8(error.what()))
                                    .toStdString());
        }
    }
    return values;
}

// One term of the view filter, then what may follow it.
const QRegularExpression& filterTerm() {
    // Captures the signed number after <>; spaces are allowed anywhere around the term, and its
    // trailing spaces belong to the match.
    static const QRegularExpression re(
        QStringLiteral("\\s*\\(\\s*NUMBER\\s*<>\\s*([+-]?\\d+)\\s*\\)\\s*"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& filterAnd() {
    static const QRegularExpression re(QStringLiteral("AND"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The numbers a filter expression hides, sorted and unique. Throws for any other text.
std::vector<int> parseFilter(const QString& expression) {
    std::vector<int> numbers;
    // A blank filter hides nothing.
    if (expression.trimmed().isEmpty()) {
        return numbers;
    }
    const auto bad = [&]() {
        fail(QStringLiteral("The filter %1 is not valid: it must be terms (NUMBER <> n) joined "
                            "by AND.")
                 .arg(quoted(expression)));
    };
    qsizetype pos = 0;
    for (;;) {
        // Anchored at pos, so every character must belong to a term or to a joining AND; nothing
        // is skipped.
        const QRegularExpressionMatch term =
            filterTerm().match(expression, pos, QRegularExpression::NormalMatch,
                               QRegularExpression::AnchorAtOffsetMatchOption);
        if (!term.hasMatch()) {
            bad();
        }
        bool ok = false;
        // A number too large for int fails here even though the pattern matched.
        const int n = term.captured(1).toInt(&ok);
        if (!ok) {
            bad();
        }
        numbers.push_back(n);
        pos = term.capturedEnd(0);
        // The term's trailing spaces are part of its match, so a filter that ends in spaces still
        // ends here.
        if (pos == expression.size()) {
            break;
        }
        const QRegularExpressionMatch conj =
            filterAnd().match(expression, pos, QRegularExpression::NormalMatch,
                              QRegularExpression::AnchorAtOffsetMatchOption);
        // After a term only AND may follow. A trailing AND leaves pos at the end, where the next
        // term fails to match. Example: "(NUMBER <> 5) AND (number<>3) AND (NUMBER <> 5)" gives
        // {3, 5}.
        if (!conj.hasMatch()) {
            bad();
        }
        pos = conj.capturedEnd(0);
    }
    // Sorted and made unique so that visible() can use a binary search.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

int findField(const std::vector<FieldDef>& fields, const QString& name) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Field names match without regard to case; -1 means no such field.
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

// ---- The table's state ------------------------------------------------------------------

struct TClientDataSet::Impl {
    // A named index: a field position and a direction, kept until the table closes.
    struct IndexDef {
        QString name;
        int field;
        bool descending;
    };

    explicit Impl(TClientDataSet* owner, std::vector<FieldDef> defs)
        : q(owner),
          fields(std::move(defs)),
          numberField(findField(fields, pinleaf::fields::kNumber)) {}

    TClientDataSet* q;
    std::vector<FieldDef> fields;
    // The position of the NUMBER field, or -1 when the fields have none; filtering and the number
    // counts then do nothing.
    int numberField;
    QString fileName;

    bool active = false;
    DataSetState state = DataSetState::Inactive;
    // Set while the file lacks posted changes, or still holds an unsaved edit that ForgetUnsaved
    // dropped.
    bool changed = false;
    // The version of the file last read or written; size -1 while none is.
    datafile::FileStamp stamp;
    // The unsaved edits kept in the file, by owner; written along with every save.
    std::map<QString, Record> unsaved;
    // The unsaved edits found in the file when it was opened.
    std::vector<datafile::UnsavedRecord> unsavedOnOpen;

    // The records in file order.
    std::map<Seq, Row> rows;
    // Sequence numbers start at 1, which leaves 0 free as a lower bound in order lookups (FindKey,
    // FindRange).
    Seq nextSeq = 1;
    // The records added or changed, and those deleted, since the file was read or written.
    std::set<Seq> dirty;
    std::set<Seq> deleted;
    // The next write must be of the whole file (the places read could not be kept).
    bool wholeWriteDue = false;
    // How many records hold each NUMBER (for counting the visible records).
    std::unordered_map<int, int> numberCounts;

    // The current record: always a visible one while browsing, none when the view is empty.
    std::optional<Seq> cursor;
    // eof or bof can be set while a record is current: Next past the last visible record sets eof
    // and leaves the cursor where it was.
    bool eof = true;
    bool bof = true;

    // The edit buffer of the Edit and Insert states.
    Record buffer;
    // Set by any field write while editing, even one that stores the same value. CheckBrowseMode
    // posts a modified buffer and cancels an unmodified one.
    bool modified = false;
    // The record that was current when Insert began, to return to on Cancel.
    std::optional<Seq> cursorBeforeInsert;

    std::vector<IndexDef> indexDefs;
    // At most one of indexName and indexFieldNames is set; each setter clears the other.
    QString indexName;
    QString indexFieldNames;
    std::optional<OrderKey> order;  // none: file order
    // Orders built so far; built on first use, then kept up to date with every change.
    std::map<OrderKey, OrderSet> orders;

    QString filter;
    std::vector<int> hiddenNumbers;

    void requireActive() const {
        if (!active) {
            fail(QStringLiteral("Cannot perform this operation on a closed table."));
        }
    }

    // During Edit and Insert, fields are read from the buffer, so a TField sees values that are
    // not yet posted.
    const Record* currentValues() const {
        if (state == DataSetState::Edit || state == DataSetState::Insert) {
            return &buffer;
        }
        if (active && cursor) {
            return &rows.at(*cursor).values;
        }
        return nullptr;
    }

    bool visible(const Row& row) const {
        // With no filter or no NUMBER field every row is visible. A row whose NUMBER is null or
        // not an int is never hidden.
        if (hiddenNumbers.empty() || numberField < 0) {
            return true;
        }
        const int* n = std::get_if<int>(&row.values[numberField]);
        return !n || !std::binary_search(hiddenNumbers.begin(), hiddenNumbers.end(), *n);
    }

    // Counts the hidden rows from numberCounts without scanning the rows. Example: 10 rows and a
    // filter hiding 3 and 7, with two rows holding NUMBER 3 and none holding 7, gives 2 hidden, so
    // RecordCount is 8.
    int hiddenCount() const {
        int hidden = 0;
        for (int n : hiddenNumbers) {
            if (auto it = numberCounts.find(n); it != numberCounts.end()) {
                hidden += it->second;
            }
        }
        return hidden;
    }

    void count(const Record& values, int delta) {
        if (numberField < 0) {
            return;
        }
        // Only int NUMBER values are counted, matching what visible() can hide. A count that drops
        // to zero is erased, so the map holds only numbers in use.
        if (const int* n = std::get_if<int>(&values[numberField])) {
            if ((numberCounts[*n] += delta) == 0) {
                numberCounts.erase(*n);
            }
        }
    }

    // The first request for an order sorts all rows once and fills the set in that order, each
    // insert hinted at the end. After that, addRow, removeRow and replaceRow keep every built set
    // in step.
    OrderSet& orderSet(const OrderKey& key) {
        auto it = orders.find(key);
        if (it != orders.end()) {
            return it->second;
        }
        std::vector<OrderEntry> entries;
        entries.reserve(rows.size());
        for (const auto& [seq, row] : rows) {
            entries.push_back({row.values[key.first], seq, &row});
        }
        const OrderLess less{key.second};
        std::sort(entries.begin(), entries.end(), less);
        OrderSet set(less);
        for (OrderEntry& e : entries) {
            set.insert(set.end(), std::move(e));
        }
        return orders.emplace(key, std::move(set)).first->second;
    }

    Seq addRow(Record values, std::optional<Seq> place = std::nullopt) {
        // Without a place, the record takes the next number. A given place, as from reading a
        // file, also moves nextSeq past it, so later inserts come after every loaded record.
        const Seq seq = place.value_or(nextSeq);
        nextSeq = std::max(nextSeq, seq + 1);
        // Every added row starts dirty; loadRows clears this afterwards through markWritten.
        dirty.insert(seq);
        Row& row = rows.emplace(seq, Row{std::move(values)}).first->second;
        for (auto& [key, set] : orders) {
            set.insert({row.values[key.first], seq, &row});
        }
        count(row.values, +1);
        return seq;
    }

    void removeRow(Seq seq) {
        // A deleted row is written only as deleted, no longer as changed.
        dirty.erase(seq);
        deleted.insert(seq);
        auto it = rows.find(seq);
        for (auto& [key, set] : orders) {
            // The entry is found by its stored key and seq; the row pointer plays no part in the
            // comparison.
            set.erase({it->second.values[key.first], seq, nullptr});
        }
        count(it->second.values, -1);
        rows.erase(it);
    }

    void replaceRow(Seq seq, Record values) {
        dirty.insert(seq);
        Row& row = rows.at(seq);
        for (auto& [key, set] : orders) {
            const int f = key.first;
            // Entries move only in orders whose field changed. An entry whose key is unchanged can
            // stay, because its row pointer leads to the new values.
            if (compareValues(row.values[f], values[f]) != 0) {
                set.erase({row.values[f], seq, nullptr});
                set.insert({values[f], seq, &row});
            }
        }
        // The NUMBER counts move from the old values to the new ones before the values are
        // replaced.
        count(row.values, -1);
        count(values, +1);
        row.values = std::move(values);
    }

    template <class It, class Get>
    std::optional<Seq> firstVisibleFrom(It it, It end, Get get) const {
        for (; it != end; ++it) {
            const auto [seq, row] = get(*it);
            if (visible(*row)) {
                return seq;
            }
        }
        return std::nullopt;
    }

    static std::pair<Seq, const Row*> ofRow(const std::pair<const Seq, Row>& p) {
        return {p.first, &p.second};
    }
    static std::pair<Seq, const Row*> ofEntry(const OrderEntry& e) { return {e.seq, e.row}; }

    std::optional<Seq> firstVisibleInFileOrder() const {
        return firstVisibleFrom(rows.begin(), rows.end(), ofRow);
    }

    // The first (or, backwards, the last) visible record in the order in force.
    std::optional<Seq> edgeVisible(bool backwards) {
        if (!order) {
            return backwards ? firstVisibleFrom(rows.rbegin(), rows.rend(), ofRow)
                             : firstVisibleFrom(rows.begin(), rows.end(), ofRow);
        }
        const OrderSet& set = orderSet(*order);
        return backwards ? firstVisibleFrom(set.rbegin(), set.rend(), ofEntry)
                         : firstVisibleFrom(set.begin(), set.end(), ofEntry);
    }

    // The visible record after (or before) the record `seq` in the order in force.
    std::optional<Seq> neighbour(Seq seq, bool backwards) {
        if (!order) {
            auto it = rows.find(seq);
            if (backwards) {
                // A reverse iterator made from it starts at the record before it, so the walk
                // skips the record itself.
                return firstVisibleFrom(std::make_reverse_iterator(it), rows.rend(), ofRow);
            }
            return firstVisibleFrom(std::next(it), rows.end(), ofRow);
        }
        const OrderSet& set = orderSet(*order);
        // Finds the record's own entry by its current value and seq; the set holds it under that
        // key because replaceRow keeps the sets in step.
        auto it = set.find({rows.at(seq).values[order->first], seq, nullptr});
        if (backwards) {
            return firstVisibleFrom(std::make_reverse_iterator(it), set.rend(), ofEntry);
        }
        return firstVisibleFrom(std::next(it), set.end(), ofEntry);
    }

    // Where the cursor goes when the record `seq` leaves the view.
    std::optional<Seq> replacementFor(Seq seq) {
        // The next visible record is preferred, then the previous one; there is none when the
        // record was the only visible one.
        if (auto next = neighbour(seq, false)) {
            return next;
        }
        return neighbour(seq, true);
    }

    void setCursor(std::optional<Seq> seq) {
        cursor = seq;
        // Both flags are set exactly when there is no current record, and a move onto a record
        // clears both.
        eof = bof = !seq.has_value();
    }

    std::vector<Record> postedRecords() const {
        std::vector<Record> records;
        records.reserve(rows.size());
        for (const auto& [seq, row] : rows) {
            records.push_back(row.values);
        }
        return records;
    }

    // The seqs line up one to one with postedRecords, both in file order, and are written as the
    // records' places.
    std::vector<qint64> postedSeqs() const {
        std::vector<qint64> seqs;
        seqs.reserve(rows.size());
        for (const auto& [seq, row] : rows) {
            seqs.push_back(qint64(seq));
        }
        return seqs;
    }

    void loadRows(std::vector<Record> records, const std::vector<qint64>& seqs) {
        // Places the table cannot keep (none given, or below 1) are given afresh; the first
        // save then writes the whole file in the new order.
        const bool keepPlaces =
            seqs.size() == records.size() &&
            std::all_of(seqs.begin(), seqs.end(), [](qint64 s) { return s > 0; });
        // Each record goes through fittedRecord, which refuses the whole file at the first value
        // the table cannot hold.
        for (std::size_t i = 0; i < records.size(); ++i) {
            addRow(fittedRecord(fileName, fields, std::move(records[i])),
                   keepPlaces ? std::optional<Seq>(Seq(seqs[i])) : std::nullopt);
        }
        // markWritten clears wholeWriteDue, so the flag is set after it; the records just read are
        // not changes to write.
        markWritten();
        wholeWriteDue = !keepPlaces;
    }

    void markWritten() {
        dirty.clear();
        deleted.clear();
        changed = false;
        wholeWriteDue = false;
    }

    // Writes the posted records and the unsaved edits kept, after checking that the file on
    // disk is still the one read or last written: only what changed, in place, when the file
    // is the one read; the whole file otherwise.
    void writeFile() {
        // A save still running on the worker thread would change the file and the stamp, so it
        // finishes first.
        waitForSaves();
        checkFileUnchanged();
        // A whole write is needed when places were not kept, when no version has been read or
        // written (size -1), or when the file no longer exists.
        const bool inPlace = !wholeWriteDue && stamp.size >= 0 && QFileInfo::exists(fileName);
        if (inPlace) {
            datafile::RowChanges changes;
            for (const Seq seq : deleted) {
                changes.deleted.push_back(qint64(seq));
            }
            for (const Seq seq : dirty) {
                changes.upserted.emplace_back(qint64(seq), rows.at(seq).values);
            }
            // Each write raises the stamp's change count by one and carries the kept unsaved edits
            // along.
            stamp = datafile::update(fileName, changes, stamp.changes + 1, unsavedRecords());
        } else {
            stamp = datafile::write(fileName, postedRecords(), stamp.changes + 1, unsavedRecords(),
                                    postedSeqs());
        }
        markWritten();
    }

    // --- Saving in the background ---
    // One save at a time runs on a worker thread, from a snapshot of the changed rows; a save
    // asked for meanwhile follows it. Anything that reads or writes the file first waits.
    struct SaveResult {
        std::optional<datafile::FileStamp> stamp;
        QString error;
        bool outside = false;
        std::set<Seq> rows;
        std::set<Seq> deletedRows;
    };
    std::future<SaveResult> flight;
    bool saveAgain = false;

    void startBackgroundSave() {
        // A save asked for while one runs is only noted; finishBackgroundSave starts it once the
        // running save succeeds.
        if (flight.valid()) {
            saveAgain = true;
            return;
        }
        // Nothing is started when there is nothing to write or only a whole write will do;
        // SaveChangesInBackground does that whole write itself.
        if (!changed || fileName.isEmpty() || wholeWriteDue || stamp.size < 0) {
            return;
        }
        // The seqs travel with the result, so a failed save can mark those rows due again.
        SaveResult snapshot;
        snapshot.rows = dirty;
        snapshot.deletedRows = deleted;
        datafile::RowChanges changes;
        for (const Seq seq : deleted) {
            changes.deleted.push_back(qint64(seq));
        }
        for (const Seq seq : dirty) {
            changes.upserted.emplace_back(qint64(seq), rows.at(seq).values);
        }
        // Marked as written now rather than when the worker ends, so edits made meanwhile gather
        // afresh in dirty and changed for the next save.
        markWritten();
        // The worker gets its own copies of the path, the expected stamp, the changes and the kept
        // edits, so it reads no table state; only the queued finishing call touches the table
        // again.
        flight =
            std::async(std::launch::async, [this, path = fileName, expected = stamp,
                                            changes = std::move(changes), kept = unsavedRecords(),
                                            result = std::move(snapshot)]() mutable {
                try {
                    const std::optional<datafile::FileStamp> now = datafile::currentStamp(path);
                    // When the file on disk is not the version expected, nothing is written and
                    // the failure is marked as coming from outside. A file with no stamp (gone)
                    // does not stop the update.
                    if (now && *now != expected) {
                        result.outside = true;
                        result.error =
                            QStringLiteral(
                                "The data file \u2018%1\u2019 was changed by another program.")
                                .arg(shortPath(path));
                    } else {
                        result.stamp = datafile::update(path, changes, expected.changes + 1, kept);
                    }
                } catch (const std::exception& error) {
                    result.error = QString::fromUtf8(error.what());
                }
                // Handed back to the thread the table lives on.
                QMetaObject::invokeMethod(
                    q, [this] { finishBackgroundSave(); }, Qt::QueuedConnection);
                return result;
            });
    }

    void finishBackgroundSave() {
        if (!flight.valid()) {
            return;  // already taken by a wait
        }
        // get() waits for the worker if it is still running and leaves the future invalid, which
        // is how the loop in waitForSaves ends.
        SaveResult result = flight.get();
        if (result.stamp) {
            stamp = *result.stamp;
            emit q->saved();
        } else {
            // Not written: the rows are due again, with the values they have now.
            for (const Seq seq : result.rows) {
                // Rows deleted since the snapshot are not made dirty again; removeRow has already
                // put them among the deleted.
                if (rows.count(seq) > 0) {
                    dirty.insert(seq);
                }
            }
            deleted.insert(result.deletedRows.begin(), result.deletedRows.end());
            changed = true;
            // A follow-up save that was asked for is dropped after a failure; the next request
            // starts afresh.
            saveAgain = false;
            emit q->saveFailed(result.error, result.outside);
            return;
        }
        // After a success, a save asked for meanwhile starts now with the rows that became dirty
        // after the snapshot.
        if (std::exchange(saveAgain, false)) {
            startBackgroundSave();
        }
    }

    void waitForSaves() {
        // Loops, because finishing one save can start the follow-up one.
        while (flight.valid()) {
            finishBackgroundSave();
        }
    }

    void checkFileUnchanged() const {
        const std::optional<datafile::FileStamp> now = datafile::currentStamp(fileName);
        // A file with no stamp, or a table that has read no version yet, does not count as
        // changed.
        if (now && stamp.size >= 0 && *now != stamp) {
            throw DataFileChanged(
                QStringLiteral("The data file \u2018%1\u2019 was changed by another program.")
                    .arg(shortPath(fileName))
                    .toStdString());
        }
    }

    std::vector<datafile::UnsavedRecord> unsavedRecords() const {
        std::vector<datafile::UnsavedRecord> list;
        // Listed in owner order, as the map keeps them.
        for (const auto& [owner, record] : unsaved) {
            list.push_back({owner, record});
        }
        return list;
    }

    // Back to the closed state. The named indexes go with the records; a field order stays,
    // as it names a field, which the table keeps.
    void reset() {
        active = false;
        state = DataSetState::Inactive;
        changed = false;
        stamp = datafile::FileStamp{};
        unsaved.clear();
        unsavedOnOpen.clear();
        rows.clear();
        nextSeq = 1;
        dirty.clear();
        deleted.clear();
        wholeWriteDue = false;
        numberCounts.clear();
        orders.clear();
        cursor.reset();
        eof = bof = true;
        buffer.clear();
        modified = false;
        cursorBeforeInsert.reset();
        indexDefs.clear();
        indexName.clear();
        order.reset();
        // The field order is looked up again by name, while the order of a named index goes with
        // the index list.
        if (!indexFieldNames.isEmpty()) {
            order = OrderKey{findField(fields, indexFieldNames), false};
        }
    }

    const IndexDef* findIndex(const QString& name) const {
        for (const IndexDef& def : indexDefs) {
            if (def.name.compare(name, Qt::CaseInsensitive) == 0) {
                return &def;
            }
        }
        return nullptr;
    }

    void writeField(int index, const FieldValue& value) {
        if (state != DataSetState::Edit && state != DataSetState::Insert) {
            fail(QStringLiteral("Cannot change field %1: the table is not in edit or insert mode.")
                     .arg(quoted(fields.at(index).name)));
        }
        // The conversion can throw, and then the buffer and the modified flag are left as they
        // were.
        buffer[index] = storedValue(fields.at(index), value);
        modified = true;
        emit q->dataChanged();
    }

    const FieldDef& def(int index) const { return fields.at(index); }
};

namespace {

void runEvent(const TClientDataSet::Event& event, TClientDataSet& table) {
    if (event) {
        // A copy, so that a hook may replace itself while it runs.
        const TClientDataSet::Event hook = event;
        hook(table);
    }
}

}  // namespace

// ---- TField -----------------------------------------------------------------------------

QString TField::FieldName() const {
    return table_->d->def(index_).name;
}

FieldValue TField::Value() const {
    // With no current record and no edit buffer, every field reads as null.
    const Record* values = table_->d->currentValues();
    return values ? values->at(index_) : FieldValue{};
}

bool TField::IsNull() const {
    return isNull(Value());
}

void TField::SetValue(const FieldValue& value) {
    table_->d->writeField(index_, value);
}

int TField::AsInteger() const {
    const FieldValue v = Value();
    if (const int* n = std::get_if<int>(&v)) {
        return *n;
    }
    if (const QString* text = std::get_if<QString>(&v)) {
        bool ok = false;
        const int n = text->trimmed().toInt(&ok);
        if (!ok) {
            fail(QStringLiteral("%1 is not a valid whole number.").arg(quoted(*text)));
        }
        return n;
    }
    // Null reads as 0, and a date or a flag throws.
    if (isNull(v)) {
        return 0;
    }
    fail(QStringLiteral("Field %1 cannot be read as a number.").arg(quoted(FieldName())));
}

void TField::SetAsInteger(int value) {
    SetValue(value);
}

QString TField::AsString() const {
    const FieldValue v = Value();
    if (const QString* text = std::get_if<QString>(&v)) {
        return *text;
    }
    if (const int* n = std::get_if<int>(&v)) {
        return QString::number(*n);
    }
    if (const QDate* d = std::get_if<QDate>(&v)) {
        return dateText(*d);
    }
    if (const bool* b = std::get_if<bool>(&v)) {
        return flagText(*b);
    }
    return {};
}

void TField::SetAsString(const QString& value) {
    SetValue(value);
}

bool TField::AsBoolean() const {
    const FieldValue v = Value();
    if (const bool* b = std::get_if<bool>(&v)) {
        return *b;
    }
    // Null reads as false.
    if (isNull(v)) {
        return false;
    }
    if (const QString* text = std::get_if<QString>(&v)) {
        bool ok = false;
        const bool flag = parseFlag(text->trimmed(), &ok);
        if (ok) {
            return flag;
        }
        fail(QStringLiteral("%1 is not a valid flag.").arg(quoted(*text)));
    }
    // Any non-zero number reads as true.
    if (const int* n = std::get_if<int>(&v)) {
        return *n != 0;
    }
    fail(QStringLiteral("Field %1 cannot be read as a flag.").arg(quoted(FieldName())));
}

void TField::SetAsBoolean(bool value) {
    SetValue(value);
}

QDate TField::AsDate() const {
    const FieldValue v = Value();
    if (const QDate* d = std::get_if<QDate>(&v)) {
        return *d;
    }
    // Null reads as zeroDate(), not as an invalid date.
    if (isNull(v)) {
        return zeroDate();
    }
    if (const QString* text = std::get_if<QString>(&v)) {
        const QDate d = parseDate(text->trimmed());
        if (d.isValid()) {
            return d;
        }
        fail(QStringLiteral("%1 is not a valid date.").arg(quoted(*text)));
    }
    fail(QStringLiteral("Field %1 cannot be read as a date.").arg(quoted(FieldName())));
}

void TField::SetAsDate(const QDate& value) {
    SetValue(value);
}

// ---- TClientDataSet ---------------------------------------------------------------------

TClientDataSet::TClientDataSet(QObject* parent) : TClientDataSet(messageFields(), parent) {}

TClientDataSet::TClientDataSet(std::vector<FieldDef> fields, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this, std::move(fields))) {}

// Destroying an open table does not write it: the program closes the table itself, where a
// failed write can still be reported.
TClientDataSet::~TClientDataSet() {
    // A save still running reads this table's state: let it end first.
    if (d->flight.valid()) {
        d->flight.wait();
    }
}

const std::vector<FieldDef>& TClientDataSet::Fields() const {
    return d->fields;
}

QString TClientDataSet::FileName() const {
    return d->fileName;
}

void TClientDataSet::SetFileName(const QString& path) {
    d->fileName = path;
}

bool TClientDataSet::Active() const {
    return d->active;
}

void TClientDataSet::SetActive(bool active) {
    if (active == d->active) {
        return;
    }
    // A running background save finishes before opening or closing changes the state it reads.
    d->waitForSaves();
    if (!active) {
        // Write first: when the write fails the table stays as it was, edit and all.
        if (d->changed && !d->fileName.isEmpty()) {
            d->writeFile();
        }
        d->reset();
        emit dataChanged();
        return;
    }
    runEvent(BeforeOpen, *this);
    if (d->active) {
        return;  // BeforeOpen opened the table itself
    }
    // If loading throws, nothing in the table has changed yet.
    datafile::Contents contents = datafile::load(d->fileName);
    try {
        d->loadRows(std::move(contents.records), contents.seqs);
    } catch (...) {
        // A value the table cannot hold leaves the table fully reset, with no partial rows.
        d->reset();
        throw;
    }
    d->stamp = contents.stamp;
    d->unsavedOnOpen = std::move(contents.unsaved);
    // The unsaved edits found are both reported (UnsavedOnOpen) and kept, so every later write
    // carries them again until ForgetUnsaved drops one.
    for (const datafile::UnsavedRecord& edit : d->unsavedOnOpen) {
        d->unsaved[edit.owner] = edit.record;
    }
    d->active = true;
    d->state = DataSetState::Browse;
    d->changed = false;
    // The cursor starts on the first visible record in file order, even when an index or field
    // order is in force.
    d->setCursor(d->firstVisibleInFileOrder());
    emit dataChanged();
    runEvent(AfterOpen, *this);
    // A hook may have closed the table; AfterScroll runs only if it is still open and a record is
    // current.
    if (d->active && d->cursor) {
        runEvent(AfterScroll, *this);
    }
}

void TClientDataSet::CreateDataSet() {
    if (d->active) {
        fail(QStringLiteral("Cannot create the table: it is already open."));
    }
    runEvent(BeforeOpen, *this);
    if (d->active) {
        fail(QStringLiteral("Cannot create the table: it is already open."));
    }
    // Opens empty with no file read. The stamp stays at none, so the first save writes the whole
    // file.
    d->active = true;
    d->state = DataSetState::Browse;
    d->changed = false;
    d->setCursor(std::nullopt);
    emit dataChanged();
    runEvent(AfterOpen, *this);
    if (d->active && d->cursor) {
        runEvent(AfterScroll, *this);
    }
}

DataSetState TClientDataSet::State() const {
    return d->state;
}

void TClientDataSet::CheckBrowseMode() {
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert) {
        // A buffer with any field write is posted even when its values are unchanged; an untouched
        // one is dropped.
        if (Modified()) {
            Post();
        } else {
            Cancel();
        }
    }
}

void TClientDataSet::First() {
    d->requireActive();
    CheckBrowseMode();
    const std::optional<Seq> before = d->cursor;
    d->setCursor(d->edgeVisible(false));
    // dataChanged is emitted only when the cursor moved, while AfterScroll runs every time.
    if (d->cursor != before) {
        emit dataChanged();
    }
    runEvent(AfterScroll, *this);
}

void TClientDataSet::Last() {
    d->requireActive();
    CheckBrowseMode();
    const std::optional<Seq> before = d->cursor;
    d->setCursor(d->edgeVisible(true));
    if (d->cursor != before) {
        emit dataChanged();
    }
    runEvent(AfterScroll, *this);
}

void TClientDataSet::Next() {
    d->requireActive();
    CheckBrowseMode();
    // An empty view sets both flags.
    if (!d->cursor) {
        d->eof = d->bof = true;
    } else if (const std::optional<Seq> next = d->neighbour(*d->cursor, false)) {
        d->setCursor(next);
        emit dataChanged();
    } else {
        // At the last visible record the cursor stays put and only eof is set.
        d->eof = true;
        d->bof = false;
    }
    runEvent(AfterScroll, *this);
}

void TClientDataSet::Prior() {
    d->requireActive();
    CheckBrowseMode();
    if (!d->cursor) {
        d->eof = d->bof = true;
    } else if (const std::optional<Seq> prior = d->neighbour(*d->cursor, true)) {
        d->setCursor(prior);
        emit dataChanged();
    } else {
        d->bof = true;
        d->eof = false;
    }
    runEvent(AfterScroll, *this);
}

bool TClientDataSet::Eof() const {
    return d->eof;
}

bool TClientDataSet::Bof() const {
    return d->bof;
}

int TClientDataSet::RecordCount() const {
    if (!d->active) {
        return 0;
    }
    // Hidden rows are subtracted, and a closed table counts 0.
    return static_cast<int>(d->rows.size()) - d->hiddenCount();
}

void TClientDataSet::Edit() {
    d->requireActive();
    CheckBrowseMode();
    // Editing with no current record turns into an insert.
    if (!d->cursor) {
        Insert();
        return;
    }
    d->buffer = d->rows.at(*d->cursor).values;
    d->modified = false;
    d->state = DataSetState::Edit;
    emit dataChanged();
}

void TClientDataSet::Insert() {
    d->requireActive();
    CheckBrowseMode();
    d->cursorBeforeInsert = d->cursor;
    // The insert buffer starts with every field null.
    d->buffer = Record(d->fields.size());
    d->modified = false;
    d->state = DataSetState::Insert;
    emit dataChanged();
    runEvent(AfterInsert, *this);
}

void TClientDataSet::Post() {
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert) {
        return;
    }
    Seq seq;
    // Only a post that changes what is stored makes something to write.
    bool changes = true;
    if (d->state == DataSetState::Edit) {
        seq = *d->cursor;
        // Compared before the buffer is moved into the row. An edit that stores the same values
        // marks nothing changed and emits no tableChanged, although replaceRow still marks the row
        // dirty.
        changes = d->rows.at(seq).values != d->buffer;
        d->replaceRow(seq, std::move(d->buffer));
    } else {
        seq = d->addRow(std::move(d->buffer));
    }
    d->buffer.clear();
    d->modified = false;
    d->cursorBeforeInsert.reset();
    d->state = DataSetState::Browse;
    d->changed = d->changed || changes;
    // A record that the filter hides once posted leaves the view like a deleted one.
    d->setCursor(d->visible(d->rows.at(seq)) ? std::optional<Seq>(seq) : d->replacementFor(seq));
    if (changes) {
        emit tableChanged();
    }
    emit dataChanged();
    // AfterPost runs once the state is back to Browse, so a hook may start another edit.
    runEvent(AfterPost, *this);
}

void TClientDataSet::Cancel() {
    if (d->state == DataSetState::Insert) {
        // Cancelling an insert returns to the record that was current before it; cancelling an
        // edit keeps the cursor where it is.
        d->setCursor(d->cursorBeforeInsert);
        d->cursorBeforeInsert.reset();
    } else if (d->state != DataSetState::Edit) {
        return;
    }
    d->buffer.clear();
    d->modified = false;
    d->state = DataSetState::Browse;
    emit dataChanged();
}

void TClientDataSet::Delete() {
    d->requireActive();
    // During Insert no record is stored yet, so Delete only drops the buffer.
    if (d->state == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (!d->cursor) {
        fail(QStringLiteral("Cannot delete: the table shows no record."));
    }
    if (d->state == DataSetState::Edit) {
        // An edit in progress is dropped, and the stored record it was editing is deleted.
        Cancel();
    }
    const Seq seq = *d->cursor;
    // The replacement is found before removal, because neighbour looks the record up in the rows
    // and the order sets.
    const std::optional<Seq> next = d->replacementFor(seq);
    d->removeRow(seq);
    d->setCursor(next);
    d->changed = true;
    emit tableChanged();
    emit dataChanged();
    runEvent(AfterDelete, *this);
}

void TClientDataSet::InsertRecord(const Record& values) {
    d->requireActive();
    // Fewer values than fields leave the rest null; more values than fields is an error.
    if (values.size() > d->fields.size()) {
        fail(QStringLiteral("Cannot insert a record of %1 values into a table of %2 fields.")
                 .arg(values.size())
                 .arg(d->fields.size()));
    }
    Record record(d->fields.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Converted, and cut to size, before Insert, so a bad value throws while the table's state
        // is untouched.
        record[i] = storedValue(d->fields[i], values[i]);
    }
    Insert();  // AfterInsert sees the blank record, as with a step-by-step insert
    if (d->state != DataSetState::Insert) {
        // AfterInsert finished the insert itself; carry on with a fresh one.
        d->cursorBeforeInsert = d->cursor;
        d->state = DataSetState::Insert;
    }
    d->buffer = std::move(record);
    d->modified = true;
    // From Insert, Post always counts as a change, and the buffer is marked modified.
    Post();
}

TField TClientDataSet::FieldByName(const QString& name) {
    const int index = findField(d->fields, name);
    if (index < 0) {
        fail(QStringLiteral("Field %1 not found.").arg(quoted(name)));
    }
    return TField(this, index);
}

bool TClientDataSet::Modified() const {
    return (d->state == DataSetState::Edit || d->state == DataSetState::Insert) && d->modified;
}

void TClientDataSet::AddIndex(const QString& name, const QString& fieldName, bool descending) {
    if (name.trimmed().isEmpty()) {
        fail(QStringLiteral("An index needs a name."));
    }
    const int field = findField(d->fields, fieldName);
    if (field < 0) {
        fail(QStringLiteral("Cannot add index %1: field %2 not found.")
                 .arg(quoted(name), quoted(fieldName)));
    }
    // Adding a name again redefines the index.
    for (Impl::IndexDef& def : d->indexDefs) {
        if (def.name.compare(name, Qt::CaseInsensitive) == 0) {
            def.field = field;
            def.descending = descending;
            // Redefining the index in force changes the order in force along with it.
            if (def.name == d->indexName) {
                d->order = OrderKey{field, descending};
            }
            return;
        }
    }
    // A new index does not come into force until SetIndexName names it.
    d->indexDefs.push_back({name, field, descending});
}

QStringList TClientDataSet::IndexNames() const {
    QStringList names;
    for (const Impl::IndexDef& def : d->indexDefs) {
        names << def.name;
    }
    return names;
}

QString TClientDataSet::IndexName() const {
    return d->indexName;
}

void TClientDataSet::SetIndexName(const QString& name) {
    std::optional<OrderKey> order;
    QString canonical;
    if (!name.isEmpty()) {
        const Impl::IndexDef* def = d->findIndex(name);
        // The name is checked before anything changes, so an unknown index leaves the order as it
        // was.
        if (!def) {
            fail(QStringLiteral("Index %1 not found.").arg(quoted(name)));
        }
        order = OrderKey{def->field, def->descending};
        // Stored in the index's own spelling, since names match without regard to case.
        canonical = def->name;
    }
    if (d->active) {
        CheckBrowseMode();
    }
    d->indexName = canonical;
    d->indexFieldNames.clear();
    d->order = order;
    if (d->active) {
        if (d->order) {
            // The order is built now. The cursor stays on the same record, and its place in the
            // new order decides where Next and Prior go.
            d->orderSet(*d->order);
        }
        d->eof = d->bof = !d->cursor;
    }
}

QString TClientDataSet::IndexFieldNames() const {
    return d->indexFieldNames;
}

void TClientDataSet::SetIndexFieldNames(const QString& fieldName) {
    std::optional<OrderKey> order;
    QString canonical;
    if (!fieldName.isEmpty()) {
        const int field = findField(d->fields, fieldName);
        if (field < 0) {
            fail(QStringLiteral("Field %1 not found.").arg(quoted(fieldName)));
        }
        // A field order is always ascending and replaces any named index.
        order = OrderKey{field, false};
        canonical = d->fields[field].name;
    }
    if (d->active) {
        CheckBrowseMode();
    }
    d->indexFieldNames = canonical;
    d->indexName.clear();
    d->order = order;
    if (d->active) {
        if (d->order) {
            d->orderSet(*d->order);
        }
        d->eof = d->bof = !d->cursor;
    }
}

bool TClientDataSet::FindKey(const FieldValue& key) {
    d->requireActive();
    if (!d->order) {
        fail(QStringLiteral("Cannot look up a key: no index or field order is in force."));
    }
    // Not cut to the field's size: a longer text matches no record.
    const FieldValue wanted = storedValue(d->def(d->order->first), key, false);
    CheckBrowseMode();
    const OrderSet& set = d->orderSet(*d->order);
    // Seq 0 sorts before every record because seqs start at 1, so the lower bound lands on the
    // first entry with this key. Equal keys follow in file order, and the first visible one wins.
    for (auto it = set.lower_bound({wanted, 0, nullptr});
         it != set.end() && compareValues(it->key, wanted) == 0; ++it) {
        if (d->visible(*it->row)) {
            const bool moved = d->cursor != it->seq;
            d->setCursor(it->seq);
            if (moved) {
                emit dataChanged();
            }
            runEvent(AfterScroll, *this);
            return true;
        }
    }
    // No match leaves the cursor where it was and runs no AfterScroll.
    return false;
}

bool TClientDataSet::FindRange(const FieldValue& first, const FieldValue& last,
                               const std::function<bool(const Record&)>& accept) {
    d->requireActive();
    if (!d->order) {
        fail(QStringLiteral("Cannot look up a key: no index or field order is in force."));
    }
    const FieldDef& def = d->def(d->order->first);
    const FieldValue from = storedValue(def, first, false);
    const FieldValue to = storedValue(def, last, false);
    CheckBrowseMode();
    const OrderSet& set = d->orderSet(*d->order);
    // The largest seq puts every record keyed last before this bound, so both ends of the range
    // are included. Example: in ascending order with first 3 and last 5, the records keyed 3, 4
    // and 5 are tried in turn, and the first one that is visible and accepted becomes current.
    const OrderEntry end{to, std::numeric_limits<Seq>::max(), nullptr};
    for (auto it = set.lower_bound({from, 0, nullptr});
         it != set.end() && !set.key_comp()(end, *it); ++it) {
        if (d->visible(*it->row) && accept(it->row->values)) {
            const bool moved = d->cursor != it->seq;
            d->setCursor(it->seq);
            if (moved) {
                emit dataChanged();
            }
            runEvent(AfterScroll, *this);
            return true;
        }
    }
    return false;
}

QString TClientDataSet::Filter() const {
    return d->filter;
}

void TClientDataSet::SetFilter(const QString& expression) {
    // Parsed before anything changes, so invalid text throws and the old filter stays.
    std::vector<int> hidden = parseFilter(expression);
    if (!hidden.empty() && d->numberField < 0) {
        fail(QStringLiteral("Cannot filter on NUMBER: the table has no such field."));
    }
    if (d->active) {
        CheckBrowseMode();
    }
    d->filter = expression;
    d->hiddenNumbers = std::move(hidden);
    if (d->active) {
        // The cursor goes to the first visible record in the order in force, and AfterScroll runs
        // even when the cursor did not move.
        d->setCursor(d->edgeVisible(false));
        emit dataChanged();
        runEvent(AfterScroll, *this);
    }
}

bool TClientDataSet::ChangedSinceWrite() const {
    return d->changed;
}

void TClientDataSet::SaveChanges() {
    if (!d->active || !d->changed || d->fileName.isEmpty()) {
        return;
    }
    d->writeFile();
}

void TClientDataSet::SaveChangesInBackground() {
    if (!d->active || !d->changed || d->fileName.isEmpty()) {
        return;
    }
    // When only a whole write will do, it is done here on the calling thread and saved is emitted
    // at once.
    if (d->wholeWriteDue || d->stamp.size < 0) {
        d->writeFile();  // rare: the file is written whole once, here
        emit saved();
        return;
    }
    d->startBackgroundSave();
}

void TClientDataSet::WaitForSaves() {
    d->waitForSaves();
}

void TClientDataSet::SaveAs(const QString& path) {
    d->requireActive();
    d->waitForSaves();
    // Written whole to the new path. The file name changes only after the write succeeds, so a
    // failure keeps the old name.
    d->stamp = datafile::write(path, d->postedRecords(), d->stamp.changes + 1, d->unsavedRecords(),
                               d->postedSeqs());
    d->fileName = path;
    d->markWritten();
}

void TClientDataSet::KeepUnsaved(const QString& owner, const Record& record) {
    d->requireActive();
    d->waitForSaves();
    // Without a file there is nowhere to keep the edit, so nothing is remembered.
    if (d->fileName.isEmpty()) {
        return;
    }
    // Throws DataFileChanged if another program changed the file, before anything is written.
    d->checkFileUnchanged();
    d->stamp = datafile::keepUnsaved(d->fileName, owner, record);
    // An empty record takes the owner's edit out.
    if (record.empty()) {
        d->unsaved.erase(owner);
    } else {
        d->unsaved[owner] = record;
    }
}

void TClientDataSet::ForgetUnsaved(const QString& owner) {
    // The file still holds it: the next write is due, to take it out.
    if (d->unsaved.erase(owner) > 0) {
        d->changed = true;
    }
}

std::vector<datafile::UnsavedRecord> TClientDataSet::UnsavedOnOpen() const {
    return d->unsavedOnOpen;
}

bool TClientDataSet::ChangedOnDisk() const {
    // Waits first, so that a background save by this program has updated the stamp and is not
    // taken for another program's change.
    d->waitForSaves();
    if (!d->active || d->fileName.isEmpty() || d->stamp.size < 0) {
        return false;
    }
    const std::optional<datafile::FileStamp> now = datafile::currentStamp(d->fileName);
    // A file that is gone reports no change.
    return now && *now != d->stamp;
}

std::vector<Record> TClientDataSet::PostedRecords() const {
    return d->postedRecords();
}

void TClientDataSet::Abandon() {
    if (!d->active) {
        return;
    }
    // Closes without writing: changes made since the last write are lost.
    d->waitForSaves();
    d->reset();
    emit dataChanged();
}

Record TClientDataSet::CurrentRecord() const {
    // Empty when the table is closed or shows no record, and the edit buffer while editing.
    const Record* values = d->currentValues();
    return values ? *values : Record{};
}

}  // namespace pinleaf
