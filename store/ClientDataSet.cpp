#include "ClientDataSet.h"

#include "DataFile.h"
#include "PathText.h"

#include <QFileInfo>
#include <QStringDecoder>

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

#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pinleaf {

namespace {

// Records carry a sequence number given when they enter the table: reading gives each the
// place it has in the file's own order, and every insert takes the next number, so the file
// order is the order of the sequence numbers and a record keeps its number for as long as it
// lives. The numbers are the records' places in the file too, so a save writes only the
// records that changed.
using Seq = quint64;
// Where a record lives in the table's store: kept for as long as the record lives, then given
// to a record inserted later.
using RowId = quint32;

// ---- Comparing values -------------------------------------------------------------------

// Text in Unicode code point order. Plain UTF-16 unit order would put characters beyond the
// Basic Multilingual Plane (surrogate pairs) before U+E000..U+FFFF.
int compareText(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        int x = pa[i].unicode();
        int y = pb[i].unicode();
        if (x != y) {
            if (x >= 0xD800 && y >= 0xD800) {
                // Move the surrogates above U+E000..U+FFFF.
                x = x >= 0xE000 ? x - 0x800 : x + 0x2000;
                y = y >= 0xE000 ? y - 0x800 : y + 0x2000;
            }
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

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
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid()) {
        return date;
    }
    const QLocale locale;
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")) && format.contains(QLatin1String("yy"))) {
        QString longYears = format;
        longYears.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        date = locale.toDate(text, longYears);
        if (date.isValid()) {
            return date;
        }
        date = locale.toDate(text, format);
        if (date.isValid()) {
            const int thisYear = QDate::currentDate().year();
            while (date.year() <= thisYear - 50) {
                date = date.addYears(100);
            }
            return date;
        }
        return {};
    }
    return locale.toDate(text, format);
}

bool parseFlag(const QString& text, bool* ok) {
    *ok = true;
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
    return QLocale().toString(date, QLocale::ShortFormat);
}

// The value as it is stored in a field of the kind `def`: converted where the kinds differ,
// range-checked, and (with `cut`) text cut to a String field's size. Empty text and an
// invalid date are null. Throws EDatabaseError for a value the field cannot hold.
FieldValue storedValue(const FieldDef& def, const FieldValue& value, bool cut = true) {
    if (isNull(value)) {
        return {};
    }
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
                return cannot(std::holds_alternative<bool>(value) ? QStringLiteral("a flag")
                                                                  : QStringLiteral("a date"));
            }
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
                const QDate& d = std::get<QDate>(value);
                if (!d.isValid()) {
                    return {};
                }
                text = dateText(d);
            }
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
            return cannot(std::holds_alternative<bool>(value) ? QStringLiteral("a flag")
                                                              : QStringLiteral("a number"));
        }
        case FieldType::Boolean: {
            if (const bool* b = std::get_if<bool>(&value)) {
                return *b;
            }
            if (const int* n = std::get_if<int>(&value)) {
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
    return {};
}

// A record from the file as the table holds it: one value per field, each of the field's
// kind, kept as it was stored (a text longer than its field is not cut). A value the table
// cannot hold refuses the file: a stored value is never changed on the way in.
Record fittedRecord(const QString& fileName, const std::vector<FieldDef>& fields, Record values) {
    values.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        try {
            values[i] = storedValue(fields[i], values[i], false);
        } catch (const EDatabaseError& error) {
            throw DataFileError(QStringLiteral("Cannot open the data file \u2018%1\u2019: %2")
                                    .arg(shortPath(fileName), QString::fromUtf8(error.what()))
                                    .toStdString());
        }
    }
    return values;
}

// One term of the view filter, then what may follow it.
const QRegularExpression& filterTerm() {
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
        const QRegularExpressionMatch term =
            filterTerm().match(expression, pos, QRegularExpression::NormalMatch,
                               QRegularExpression::AnchorAtOffsetMatchOption);
        if (!term.hasMatch()) {
            bad();
        }
        bool ok = false;
        const int n = term.captured(1).toInt(&ok);
        if (!ok) {
            bad();
        }
        numbers.push_back(n);
        pos = term.capturedEnd(0);
        if (pos == expression.size()) {
            break;
        }
        const QRegularExpressionMatch conj =
            filterAnd().match(expression, pos, QRegularExpression::NormalMatch,
                              QRegularExpression::AnchorAtOffsetMatchOption);
        if (!conj.hasMatch()) {
            bad();
        }
        pos = conj.capturedEnd(0);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

int findField(const std::vector<FieldDef>& fields, const QString& name) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// ---- Packed records ---------------------------------------------------------------------

// Text kept as UTF-8 read back with every character, a leading U+FEFF too.
QString fromUtf8(QByteArrayView bytes) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                    QStringConverter::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

QString fromUtf16Bytes(const char* bytes, qsizetype size) {
    QString text(size / 2, Qt::Uninitialized);
    std::memcpy(text.data(), bytes, std::size_t(size));
    return text;
}

// A field's value as a sort key: null, a number (whole numbers, flags as 0 and 1, dates as
// their Julian day) or text, in UTF-8 or, for text that is not well-formed UTF-16 (a lone
// surrogate), as its UTF-16 units. Points into a packed record or a value; good while it lives.
struct Key {
    enum class Kind : quint8 { Null, Number, Text };
    Kind kind = Kind::Null;
    bool utf16 = false;
    qint64 number = 0;
    const char* bytes = nullptr;
    qsizetype size = 0;

    QString text() const {
        return utf16 ? fromUtf16Bytes(bytes, size) : fromUtf8(QByteArrayView(bytes, size));
    }
};

// Null before every value; numbers by value; texts in code point order, which for UTF-8 is the
// order of the bytes.
int compareKeys(const Key& a, const Key& b) {
    if (a.kind != b.kind) {
        return a.kind < b.kind ? -1 : 1;
    }
    switch (a.kind) {
        case Key::Kind::Null:
            return 0;
        case Key::Kind::Number:
            return a.number == b.number ? 0 : (a.number < b.number ? -1 : 1);
        case Key::Kind::Text:
            break;
    }
    if (a.utf16 || b.utf16) {
        return compareText(a.text(), b.text());
    }
    const int c = std::memcmp(a.bytes, b.bytes, std::size_t(std::min(a.size, b.size)));
    if (c != 0) {
        return c < 0 ? -1 : 1;
    }
    return a.size == b.size ? 0 : (a.size < b.size ? -1 : 1);
}

// A value as a key; `utf8` holds the bytes of a text.
Key keyOf(const FieldValue& value, QByteArray& utf8) {
    Key key;
    if (const int* n = std::get_if<int>(&value)) {
        key.kind = Key::Kind::Number;
        key.number = *n;
    } else if (const bool* b = std::get_if<bool>(&value)) {
        key.kind = Key::Kind::Number;
        key.number = *b ? 1 : 0;
    } else if (const QDate* d = std::get_if<QDate>(&value)) {
        if (d->isValid()) {
            key.kind = Key::Kind::Number;
            key.number = d->toJulianDay();
        }
    } else if (const QString* text = std::get_if<QString>(&value)) {
        key.kind = Key::Kind::Text;
        if (text->isValidUtf16()) {
            utf8 = text->toUtf8();
            key.bytes = utf8.constData();
            key.size = utf8.size();
        } else {
            key.utf16 = true;
            key.bytes = reinterpret_cast<const char*>(text->constData());
            key.size = text->size() * qsizetype(sizeof(QChar));
        }
    }
    return key;
}

// A record packed into one block of memory, rather than a value object (and a text object)
// per field:
//   a flags byte (bit 0: the texts are UTF-16 units rather than UTF-8),
//   a bit per field that is null,
//   a fixed slot per field: a whole number (4 bytes), a date's Julian day (8), a flag (1), or
//     for a text the offset where it ends in the text area (4),
//   the text area: the texts one after another, in field order.
// A value is made anew each time it is read. UTF-8 halves what most texts take; a record with
// a text that is not well-formed UTF-16 keeps its texts as UTF-16 units, so that every value
// reads back exactly as it was stored.
using Block = std::unique_ptr<char[]>;

class RowCodec {
  public:
    explicit RowCodec(const std::vector<FieldDef>& fields) {
        const int count = int(fields.size());
        nullBytes_ = (count + 7) / 8;
        int offset = 1 + nullBytes_;
        int previousText = -1;
        for (int f = 0; f < count; ++f) {
            Slot slot{fields[f].type, offset, previousText};
            switch (slot.type) {
                case FieldType::SmallInt:
                    offset += 4;
                    break;
                case FieldType::Date:
                    offset += 8;
                    break;
                case FieldType::Boolean:
                    offset += 1;
                    break;
                case FieldType::String:
                case FieldType::Memo:
                    offset += 4;
                    previousText = f;
                    break;
            }
            slots_.push_back(slot);
        }
        textStart_ = offset;
        isMessage_ =
            fields.size() == messageFields().size() &&
            std::equal(fields.begin(), fields.end(), messageFields().begin(),
                       [](const FieldDef& a, const FieldDef& b) { return a.type == b.type; });
    }

    // Whether a row of the data file can be packed as it is read.
    bool holdsStoredRows() const { return isMessage_; }

    // `values`: one per field, each null or of its field's kind.
    Block pack(const Record& values) const {
        bool utf16 = false;
        for (std::size_t f = 0; f < slots_.size(); ++f) {
            const QString* text = std::get_if<QString>(&values[f]);
            if (text && !text->isValidUtf16()) {
                utf16 = true;
            }
        }
        std::vector<Input> in(slots_.size());
        std::vector<QByteArray> utf8(slots_.size());
        for (std::size_t f = 0; f < slots_.size(); ++f) {
            const FieldValue& value = values[f];
            Input& out = in[f];
            if (isNull(value)) {
                continue;
            }
            out.null = false;
            switch (slots_[f].type) {
                case FieldType::SmallInt:
                    out.number = std::get<int>(value);
                    break;
                case FieldType::Date: {
                    const QDate& date = std::get<QDate>(value);
                    out.null = !date.isValid();
                    out.number = date.toJulianDay();
                    break;
                }
                case FieldType::Boolean:
                    out.number = std::get<bool>(value) ? 1 : 0;
                    break;
                case FieldType::String:
                case FieldType::Memo: {
                    const QString& text = std::get<QString>(value);
                    if (utf16) {
                        out.bytes = reinterpret_cast<const char*>(text.constData());
                        out.size = text.size() * qsizetype(sizeof(QChar));
                    } else {
                        utf8[f] = text.toUtf8();
                        out.bytes = utf8[f].constData();
                        out.size = utf8[f].size();
                    }
                    break;
                }
            }
        }
        return packInputs(in, utf16);
    }

    // A row as the data file holds it, for a table of the message fields; an empty text is
    // null, as the table stores it.
    Block pack(const datafile::StoredRow& row) const {
        std::vector<Input> in(slots_.size());
        for (std::size_t f = 0; f < slots_.size() && f < row.size(); ++f) {
            const datafile::StoredField& field = row[f];
            Input& out = in[f];
            out.null = field.kind == datafile::StoredField::Kind::Null ||
                       (field.kind == datafile::StoredField::Kind::Text && field.text.isEmpty());
            out.number = field.number;
            out.bytes = field.text.data();
            out.size = field.text.size();
        }
        return packInputs(in, false);
    }

    bool isNullAt(const char* block, int field) const {
        return (block[1 + field / 8] >> (field % 8)) & 1;
    }

    FieldValue value(const char* block, int field) const {
        if (isNullAt(block, field)) {
            return {};
        }
        const Slot& slot = slots_[field];
        switch (slot.type) {
            case FieldType::SmallInt:
                return int(read<qint32>(block + slot.offset));
            case FieldType::Date:
                return QDate::fromJulianDay(read<qint64>(block + slot.offset));
            case FieldType::Boolean:
                return block[slot.offset] != 0;
            case FieldType::String:
            case FieldType::Memo:
                return textKey(block, field).text();
        }
        return {};
    }

    Record record(const char* block) const {
        Record values(slots_.size());
        for (std::size_t f = 0; f < slots_.size(); ++f) {
            values[f] = value(block, int(f));
        }
        return values;
    }

    // The record into `values`, reusing the texts' memory where it can: for a walk over many
    // records.
    void recordInto(const char* block, Record& values) const {
        values.resize(slots_.size());
        for (std::size_t f = 0; f < slots_.size(); ++f) {
            const FieldType type = slots_[f].type;
            QString* text = std::get_if<QString>(&values[f]);
            if ((type != FieldType::String && type != FieldType::Memo) || !text ||
                isNullAt(block, int(f)) || (block[0] & 1) != 0) {
                values[f] = value(block, int(f));
                continue;
            }
            const Key key = textKey(block, int(f));
            // UTF-8 never makes more UTF-16 units than it has bytes.
            text->resize(key.size);
            QStringDecoder utf8(
                QStringConverter::Utf8,
                QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
            QChar* end = utf8.appendToBuffer(text->data(), QByteArrayView(key.bytes, key.size));
            text->truncate(end - text->constData());
        }
    }

    Key key(const char* block, int field) const {
        Key key;
        if (isNullAt(block, field)) {
            return key;
        }
        const Slot& slot = slots_[field];
        switch (slot.type) {
            case FieldType::SmallInt:
                key.kind = Key::Kind::Number;
                key.number = read<qint32>(block + slot.offset);
                return key;
            case FieldType::Date:
                key.kind = Key::Kind::Number;
                key.number = read<qint64>(block + slot.offset);
                return key;
            case FieldType::Boolean:
                key.kind = Key::Kind::Number;
                key.number = block[slot.offset] != 0 ? 1 : 0;
                return key;
            case FieldType::String:
            case FieldType::Memo:
                return textKey(block, field);
        }
        return key;
    }

    // A SmallInt field's number; none when it is null.
    std::optional<int> number(const char* block, int field) const {
        if (isNullAt(block, field)) {
            return std::nullopt;
        }
        return int(read<qint32>(block + slots_[field].offset));
    }

  private:
    struct Slot {
        FieldType type;
        int offset;        // of the fixed slot
        int previousText;  // the text field before this one, -1 for none
    };
    struct Input {
        bool null = true;
        qint64 number = 0;
        const char* bytes = nullptr;
        qsizetype size = 0;
    };

    template <class T>
    static T read(const char* at) {
        T value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    template <class T>
    static void write(char* at, T value) {
        std::memcpy(at, &value, sizeof value);
    }

    quint32 textEnd(const char* block, int field) const {
        return field < 0 ? 0 : read<quint32>(block + slots_[field].offset);
    }

    Key textKey(const char* block, int field) const {
        const Slot& slot = slots_[field];
        const quint32 begin = textEnd(block, slot.previousText);
        const quint32 end = textEnd(block, field);
        Key key;
        key.kind = Key::Kind::Text;
        key.utf16 = (block[0] & 1) != 0;
        key.bytes = block + textStart_ + begin;
        key.size = qsizetype(end - begin);
        return key;
    }

    Block packInputs(const std::vector<Input>& in, bool utf16) const {
        std::size_t texts = 0;
        for (std::size_t f = 0; f < slots_.size(); ++f) {
            const FieldType type = slots_[f].type;
            if (!in[f].null && (type == FieldType::String || type == FieldType::Memo)) {
                texts += std::size_t(in[f].size);
            }
        }
        if (texts > std::numeric_limits<quint32>::max()) {
            fail(QStringLiteral("A record's texts are too long to be kept."));
        }
        Block block(new char[std::size_t(textStart_) + texts]());
        char* p = block.get();
        p[0] = utf16 ? 1 : 0;
        quint32 end = 0;
        for (std::size_t f = 0; f < slots_.size(); ++f) {
            const Slot& slot = slots_[f];
            const Input& value = in[f];
            if (value.null) {
                p[1 + f / 8] = char(p[1 + f / 8] | (1 << (f % 8)));
            }
            switch (slot.type) {
                case FieldType::SmallInt:
                    write<qint32>(p + slot.offset, qint32(value.null ? 0 : value.number));
                    break;
                case FieldType::Date:
                    write<qint64>(p + slot.offset, value.null ? 0 : value.number);
                    break;
                case FieldType::Boolean:
                    p[slot.offset] = char(!value.null && value.number != 0);
                    break;
                case FieldType::String:
                case FieldType::Memo:
                    if (!value.null && value.size > 0) {
                        std::memcpy(p + textStart_ + end, value.bytes, std::size_t(value.size));
                        end += quint32(value.size);
                    }
                    write<quint32>(p + slot.offset, end);
                    break;
            }
        }
        return block;
    }

    std::vector<Slot> slots_;
    int nullBytes_ = 0;
    int textStart_ = 0;
    bool isMessage_ = false;
};

// An order: a field and whether it is descending.
using OrderKey = std::pair<int, bool>;

void runEvent(const TClientDataSet::Event& event, TClientDataSet& table) {
    if (event) {
        // A copy, so that a hook may replace itself while it runs.
        const TClientDataSet::Event hook = event;
        hook(table);
    }
}

// Gives the memory freed while a file was read back to the system; glibc would keep it.
void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace

// ---- The table's state ------------------------------------------------------------------

struct TClientDataSet::Impl {
    struct IndexDef {
        QString name;
        int field;
        bool descending;
    };
    struct Row {
        Seq seq = 0;
        Block values;  // none: a free place in the store
    };

    explicit Impl(TClientDataSet* owner, std::vector<FieldDef> defs)
        : q(owner),
          fields(std::move(defs)),
          codec(fields),
          numberField(findField(fields, pinleaf::fields::kNumber)) {}

    TClientDataSet* q;
    std::vector<FieldDef> fields;
    RowCodec codec;
    int numberField;
    QString fileName;
    datafile::StructureCheck structureCheck = datafile::StructureCheck::Always;

    bool active = false;
    DataSetState state = DataSetState::Inactive;
    bool changed = false;
    // The version of the file last read or written; size -1 while none is.
    datafile::FileStamp stamp;
    // The unsaved edits kept in the file, by owner; written along with every save.
    std::map<QString, Record> unsaved;
    // The unsaved edits found in the file when it was opened.
    std::vector<datafile::UnsavedRecord> unsavedOnOpen;
    // The unsaved edits changed since the file last had them (KeepUnsavedInBackground).
    bool unsavedDue = false;

    // The records, each packed, by RowId; the places of deleted records are reused.
    std::vector<Row> store;
    std::vector<RowId> freeIds;
    // The records in file order (ascending sequence numbers).
    std::vector<RowId> fileOrder;
    Seq nextSeq = 1;
    // The records added or changed, and those deleted, since the file was read or written.
    std::set<Seq> dirty;
    std::set<Seq> deleted;
    // The next write must be of the whole file (the places read could not be kept).
    bool wholeWriteDue = false;

    // The current record: always a visible one while browsing, none when the view is empty.
    std::optional<RowId> cursor;
    bool eof = true;
    bool bof = true;

    // The edit buffer of the Edit and Insert states.
    Record buffer;
    bool modified = false;
    std::optional<RowId> cursorBeforeInsert;

    std::vector<IndexDef> indexDefs;
    QString indexName;
    QString indexFieldNames;
    std::optional<OrderKey> order;  // none: file order
    // Orders built so far: the records sorted by the key and then in file order. Each is built
    // when first used, then kept up to date with every change.
    std::map<OrderKey, std::vector<RowId>> orders;

    QString filter;
    std::vector<int> hiddenNumbers;
    // How many records hold each hidden number (for counting the visible records).
    std::vector<int> hiddenCounts;

    void requireActive() const {
        if (!active) {
            fail(QStringLiteral("Cannot perform this operation on a closed table."));
        }
    }

    const char* block(RowId id) const { return store[id].values.get(); }
    Seq seqOf(RowId id) const { return store[id].seq; }
    Record recordOf(RowId id) const { return codec.record(block(id)); }
    Key keyOf(RowId id, int field) const { return codec.key(block(id), field); }

    // The record that has the sequence number `seq`, if any still does.
    std::optional<RowId> idOf(Seq seq) const {
        auto it = std::lower_bound(fileOrder.begin(), fileOrder.end(), seq,
                                   [this](RowId id, Seq s) { return seqOf(id) < s; });
        if (it != fileOrder.end() && seqOf(*it) == seq) {
            return *it;
        }
        return std::nullopt;
    }

    // The value of a field of the current record (the edit buffer while editing).
    FieldValue currentValue(int field) const {
        if (state == DataSetState::Edit || state == DataSetState::Insert) {
            return buffer.at(field);
        }
        if (active && cursor) {
            return codec.value(block(*cursor), field);
        }
        return {};
    }

    Record currentRecord() const {
        if (state == DataSetState::Edit || state == DataSetState::Insert) {
            return buffer;
        }
        if (active && cursor) {
            return recordOf(*cursor);
        }
        return {};
    }

    std::optional<int> numberOf(RowId id) const {
        if (numberField < 0) {
            return std::nullopt;
        }
        return codec.number(block(id), numberField);
    }

    bool visible(RowId id) const {
        if (hiddenNumbers.empty() || numberField < 0) {
            return true;
        }
        const std::optional<int> n = numberOf(id);
        return !n || !std::binary_search(hiddenNumbers.begin(), hiddenNumbers.end(), *n);
    }

    int hiddenCount() const {
        int hidden = 0;
        for (int n : hiddenCounts) {
            hidden += n;
        }
        return hidden;
    }

    void count(RowId id, int delta) {
        if (hiddenNumbers.empty()) {
            return;
        }
        if (const std::optional<int> n = numberOf(id)) {
            auto it = std::lower_bound(hiddenNumbers.begin(), hiddenNumbers.end(), *n);
            if (it != hiddenNumbers.end() && *it == *n) {
                hiddenCounts[std::size_t(it - hiddenNumbers.begin())] += delta;
            }
        }
    }

    void countHidden() {
        hiddenCounts.assign(hiddenNumbers.size(), 0);
        if (hiddenNumbers.empty()) {
            return;
        }
        for (RowId id : fileOrder) {
            count(id, +1);
        }
    }

    // Whether record `a` comes before record `b` in the order `key`: by the key (reversed for
    // a descending order), equal keys in file order.
    bool before(const OrderKey& key, RowId a, RowId b) const {
        const int c = compareKeys(keyOf(a, key.first), keyOf(b, key.first));
        if (c != 0) {
            return key.second ? c > 0 : c < 0;
        }
        return seqOf(a) < seqOf(b);
    }

    // Where the record `id` stands (or would stand) in the order `key`.
    std::vector<RowId>::iterator placeIn(const OrderKey& key, std::vector<RowId>& order,
                                         RowId id) const {
        return std::lower_bound(order.begin(), order.end(), id,
                                [&](RowId a, RowId b) { return before(key, a, b); });
    }

    std::vector<RowId>& orderOf(const OrderKey& key) {
        auto it = orders.find(key);
        if (it != orders.end()) {
            return it->second;
        }
        std::vector<RowId> order = fileOrder;
        // Stable: equal keys stay in file order.
        std::stable_sort(order.begin(), order.end(), [&](RowId a, RowId b) {
            const int c = compareKeys(keyOf(a, key.first), keyOf(b, key.first));
            return key.second ? c > 0 : c < 0;
        });
        return orders.emplace(key, std::move(order)).first->second;
    }

    RowId newId() {
        if (!freeIds.empty()) {
            const RowId id = freeIds.back();
            freeIds.pop_back();
            return id;
        }
        if (store.size() >= std::numeric_limits<RowId>::max()) {
            fail(QStringLiteral("The table cannot hold more records."));
        }
        store.emplace_back();
        return RowId(store.size() - 1);
    }

    // Adds a packed record at the end of the file order.
    RowId addBlock(Block values, Seq seq) {
        const RowId id = newId();
        store[id].seq = seq;
        store[id].values = std::move(values);
        nextSeq = std::max(nextSeq, seq + 1);
        fileOrder.push_back(id);
        for (auto& [key, order] : orders) {
            order.insert(placeIn(key, order, id), id);
        }
        count(id, +1);
        return id;
    }

    RowId addRow(const Record& values) {
        const Seq seq = nextSeq;
        const RowId id = addBlock(codec.pack(values), seq);
        dirty.insert(seq);
        return id;
    }

    void removeRow(RowId id) {
        const Seq seq = seqOf(id);
        dirty.erase(seq);
        deleted.insert(seq);
        for (auto& [key, order] : orders) {
            order.erase(placeIn(key, order, id));
        }
        count(id, -1);
        fileOrder.erase(std::lower_bound(fileOrder.begin(), fileOrder.end(), seq,
                                         [this](RowId r, Seq s) { return seqOf(r) < s; }));
        store[id].values.reset();
        if (id + 1 == store.size()) {
            store.pop_back();
        } else {
            freeIds.push_back(id);
        }
    }

    void replaceRow(RowId id, const Record& values) {
        dirty.insert(seqOf(id));
        Block packed = codec.pack(values);
        // Out of the orders whose key changes, under the old key; back in under the new one.
        std::vector<std::pair<const OrderKey*, std::vector<RowId>*>> moved;
        for (auto& [key, order] : orders) {
            if (compareKeys(keyOf(id, key.first), codec.key(packed.get(), key.first)) != 0) {
                order.erase(placeIn(key, order, id));
                moved.emplace_back(&key, &order);
            }
        }
        count(id, -1);
        store[id].values = std::move(packed);
        count(id, +1);
        for (auto& [key, order] : moved) {
            order->insert(placeIn(*key, *order, id), id);
        }
    }

    template <class It>
    std::optional<RowId> firstVisibleFrom(It it, It end) const {
        for (; it != end; ++it) {
            if (visible(*it)) {
                return *it;
            }
        }
        return std::nullopt;
    }

    std::optional<RowId> firstVisibleInFileOrder() const {
        return firstVisibleFrom(fileOrder.begin(), fileOrder.end());
    }

    // The records in the order in force.
    std::vector<RowId>& inForce() { return order ? orderOf(*order) : fileOrder; }

    // The first (or, backwards, the last) visible record in the order in force.
    std::optional<RowId> edgeVisible(bool backwards) {
        const std::vector<RowId>& list = inForce();
        return backwards ? firstVisibleFrom(list.rbegin(), list.rend())
                         : firstVisibleFrom(list.begin(), list.end());
    }

    // The visible record after (or before) the record `id` in the order in force.
    std::optional<RowId> neighbour(RowId id, bool backwards) {
        std::vector<RowId>& list = inForce();
        std::vector<RowId>::iterator it;
        if (order) {
            it = placeIn(*order, list, id);
        } else {
            it = std::lower_bound(list.begin(), list.end(), seqOf(id),
                                  [this](RowId r, Seq s) { return seqOf(r) < s; });
        }
        if (backwards) {
            return firstVisibleFrom(std::make_reverse_iterator(it), list.rend());
        }
        return firstVisibleFrom(std::next(it), list.end());
    }

    // Where the cursor goes when the record `id` leaves the view.
    std::optional<RowId> replacementFor(RowId id) {
        if (auto next = neighbour(id, false)) {
            return next;
        }
        return neighbour(id, true);
    }

    void setCursor(std::optional<RowId> id) {
        cursor = id;
        eof = bof = !id.has_value();
    }

    std::vector<Record> postedRecords() const {
        std::vector<Record> records;
        records.reserve(fileOrder.size());
        for (RowId id : fileOrder) {
            records.push_back(recordOf(id));
        }
        return records;
    }

    std::vector<qint64> postedSeqs() const {
        std::vector<qint64> seqs;
        seqs.reserve(fileOrder.size());
        for (RowId id : fileOrder) {
            seqs.push_back(qint64(seqOf(id)));
        }
        return seqs;
    }

    // Reads the records of the file, packing each as it comes. Places the table cannot keep
    // (below 1, or not ascending) are given afresh; the first save then writes the whole file
    // in the new order.
    datafile::Contents loadFile() {
        bool keepPlaces = true;
        Seq last = 0;
        datafile::Contents contents = datafile::load(
            fileName,
            [&](qint64 seq, const datafile::StoredRow& row) {
                if (seq <= 0 || Seq(seq) <= last) {
                    keepPlaces = false;
                }
                last = Seq(std::max<qint64>(seq, 1));
                addBlock(codec.holdsStoredRows()
                             ? codec.pack(row)
                             : codec.pack(fittedRecord(fileName, fields, datafile::toRecord(row))),
                         last);
            },
            structureCheck);
        if (!keepPlaces) {
            nextSeq = 1;
            for (RowId id : fileOrder) {
                store[id].seq = nextSeq++;
            }
        }
        markWritten();
        wholeWriteDue = !keepPlaces;
        return contents;
    }

    void markWritten() {
        dirty.clear();
        deleted.clear();
        changed = false;
        wholeWriteDue = false;
        unsavedDue = false;
    }

    datafile::RowChanges rowChanges() const {
        datafile::RowChanges changes;
        for (const Seq seq : deleted) {
            changes.deleted.push_back(qint64(seq));
        }
        for (const Seq seq : dirty) {
            changes.upserted.emplace_back(qint64(seq), recordOf(*idOf(seq)));
        }
        return changes;
    }

    // Writes the posted records and the unsaved edits kept, after checking that the file on
    // disk is still the one read or last written: only what changed, in place, when the file
    // is the one read; the whole file otherwise.
    void writeFile() {
        waitForSaves();
        checkFileUnchanged();
        const bool inPlace = !wholeWriteDue && stamp.size >= 0 && QFileInfo::exists(fileName);
        if (inPlace) {
            stamp = datafile::update(fileName, rowChanges(), stamp.changes + 1, unsavedRecords());
        } else {
            stamp = datafile::write(fileName, postedRecords(), stamp.changes + 1, unsavedRecords(),
                                    postedSeqs());
        }
        markWritten();
    }

    // --- Saving in the background ---
    // One save at a time runs on a worker thread, from a snapshot of the changed rows and of
    // the unsaved edits; a save asked for meanwhile follows it. Anything that reads or writes
    // the file first waits.
    struct SaveResult {
        std::optional<datafile::FileStamp> stamp;
        QString error;
        bool outside = false;
        bool rowsWritten = false;  // else only the unsaved edits were
        std::set<Seq> rows;
        std::set<Seq> deletedRows;
    };
    std::future<SaveResult> flight;
    bool saveAgain = false;

    void startBackgroundSave() {
        if (flight.valid()) {
            saveAgain = true;
            return;
        }
        if (fileName.isEmpty() || stamp.size < 0) {
            return;
        }
        // A whole write of the file is left to writeFile; the unsaved edits can still go in
        // place, as they touch no message.
        const bool rowsDue = changed && !wholeWriteDue;
        if (!rowsDue && !unsavedDue) {
            return;
        }
        SaveResult snapshot;
        datafile::RowChanges changes;
        if (rowsDue) {
            snapshot.rowsWritten = true;
            snapshot.rows = dirty;
            snapshot.deletedRows = deleted;
            changes = rowChanges();
            markWritten();
        }
        unsavedDue = false;
        flight =
            std::async(std::launch::async, [this, path = fileName, expected = stamp,
                                            changes = std::move(changes), kept = unsavedRecords(),
                                            result = std::move(snapshot)]() mutable {
                try {
                    const std::optional<datafile::FileStamp> now = datafile::currentStamp(path);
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

    // Makes current the first visible record, in the order in force, whose key lies from
    // `from` to `to` (in the order's direction) and that `accept` takes. Returns whether one
    // was found; when none was, the current record stays.
    template <class Accept>
    bool findIn(const Key& from, const Key& to, Accept accept) {
        const OrderKey key = *order;
        std::vector<RowId>& list = orderOf(key);
        const auto sign = [&](int c) { return key.second ? -c : c; };
        auto it = std::lower_bound(list.begin(), list.end(), from, [&](RowId id, const Key& k) {
            return sign(compareKeys(keyOf(id, key.first), k)) < 0;
        });
        for (; it != list.end() && sign(compareKeys(keyOf(*it, key.first), to)) <= 0; ++it) {
            if (visible(*it) && accept(*it)) {
                const bool moved = cursor != *it;
                setCursor(*it);
                if (moved) {
                    emit q->dataChanged();
                }
                runEvent(q->AfterScroll, *q);
                return true;
            }
        }
        return false;
    }

    void finishBackgroundSave() {
        if (!flight.valid()) {
            return;  // already taken by a wait
        }
        SaveResult result = flight.get();
        if (result.stamp) {
            stamp = *result.stamp;
            emit q->saved();
        } else {
            // Not written: the rows are due again, with the values they have now, and so are
            // the unsaved edits.
            for (const Seq seq : result.rows) {
                if (idOf(seq)) {
                    dirty.insert(seq);
                }
            }
            deleted.insert(result.deletedRows.begin(), result.deletedRows.end());
            if (result.rowsWritten) {
                changed = true;
            }
            unsavedDue = true;
            saveAgain = false;
            emit q->saveFailed(result.error, result.outside);
            return;
        }
        if (std::exchange(saveAgain, false)) {
            startBackgroundSave();
        }
    }

    void waitForSaves() {
        while (flight.valid()) {
            finishBackgroundSave();
        }
    }

    void checkFileUnchanged() const {
        if (stamp.size >= 0 && datafile::changedSince(fileName, stamp)) {
            throw DataFileChanged(
                QStringLiteral("The data file \u2018%1\u2019 was changed by another program.")
                    .arg(shortPath(fileName))
                    .toStdString());
        }
    }

    std::vector<datafile::UnsavedRecord> unsavedRecords() const {
        std::vector<datafile::UnsavedRecord> list;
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
        unsavedDue = false;
        // Swapped out, so that their memory goes too.
        std::vector<Row>().swap(store);
        std::vector<RowId>().swap(freeIds);
        std::vector<RowId>().swap(fileOrder);
        nextSeq = 1;
        dirty.clear();
        deleted.clear();
        wholeWriteDue = false;
        countHidden();
        orders.clear();
        cursor.reset();
        eof = bof = true;
        buffer.clear();
        modified = false;
        cursorBeforeInsert.reset();
        indexDefs.clear();
        indexName.clear();
        order.reset();
        if (!indexFieldNames.isEmpty()) {
            order = OrderKey{findField(fields, indexFieldNames), false};
        }
    }

    // Takes what an opening read: the table is open on it, its first record current.
    void takeContents(datafile::Contents contents) {
        releaseFreedMemory();
        stamp = contents.stamp;
        unsavedOnOpen = std::move(contents.unsaved);
        for (const datafile::UnsavedRecord& edit : unsavedOnOpen) {
            unsaved[edit.owner] = edit.record;
        }
        active = true;
        state = DataSetState::Browse;
        changed = false;
        setCursor(firstVisibleInFileOrder());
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
        buffer[index] = storedValue(fields.at(index), value);
        modified = true;
        emit q->dataChanged();
    }

    const FieldDef& def(int index) const { return fields.at(index); }
};

// ---- TField -----------------------------------------------------------------------------

QString TField::FieldName() const {
    return table_->d->def(index_).name;
}

FieldValue TField::Value() const {
    return table_->d->currentValue(index_);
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

void TClientDataSet::SetStructureCheck(datafile::StructureCheck check) {
    d->structureCheck = check;
}

bool TClientDataSet::Active() const {
    return d->active;
}

void TClientDataSet::SetActive(bool active) {
    if (active == d->active) {
        return;
    }
    d->waitForSaves();
    if (!active) {
        // Write first: when the write fails the table stays as it was, edit and all.
        if (d->changed && !d->fileName.isEmpty()) {
            d->writeFile();
        }
        if (d->structureCheck == datafile::StructureCheck::AfterUncleanEnd &&
            !d->fileName.isEmpty()) {
            datafile::markCleanEnd(d->fileName, d->stamp);
        }
        d->reset();
        emit dataChanged();
        return;
    }
    runEvent(BeforeOpen, *this);
    if (d->active) {
        return;  // BeforeOpen opened the table itself
    }
    datafile::Contents contents;
    try {
        contents = d->loadFile();
    } catch (...) {
        d->reset();
        throw;
    }
    d->takeContents(std::move(contents));
    emit dataChanged();
    runEvent(AfterOpen, *this);
    if (d->active && d->cursor) {
        runEvent(AfterScroll, *this);
    }
}

void TClientDataSet::Reload(const QString& path) {
    d->requireActive();
    d->waitForSaves();
    // Read beside the table first: a file that cannot be read changes nothing here.
    Impl read(this, d->fields);
    read.fileName = path.isEmpty() ? d->fileName : path;
    read.structureCheck = d->structureCheck;
    datafile::Contents contents = read.loadFile();

    // As a close without writing and an opening; the view filter and a field order stay.
    d->reset();
    d->fileName = read.fileName;
    emit dataChanged();
    runEvent(BeforeOpen, *this);
    if (d->active) {
        return;  // BeforeOpen opened the table itself
    }
    d->store = std::move(read.store);
    d->freeIds = std::move(read.freeIds);
    d->fileOrder = std::move(read.fileOrder);
    d->nextSeq = read.nextSeq;
    d->wholeWriteDue = read.wholeWriteDue;
    d->countHidden();
    d->takeContents(std::move(contents));
    emit dataChanged();
    runEvent(AfterOpen, *this);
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
    const std::optional<RowId> before = d->cursor;
    d->setCursor(d->edgeVisible(false));
    if (d->cursor != before) {
        emit dataChanged();
    }
    runEvent(AfterScroll, *this);
}

void TClientDataSet::Last() {
    d->requireActive();
    CheckBrowseMode();
    const std::optional<RowId> before = d->cursor;
    d->setCursor(d->edgeVisible(true));
    if (d->cursor != before) {
        emit dataChanged();
    }
    runEvent(AfterScroll, *this);
}

void TClientDataSet::Next() {
    d->requireActive();
    CheckBrowseMode();
    if (!d->cursor) {
        d->eof = d->bof = true;
    } else if (const std::optional<RowId> next = d->neighbour(*d->cursor, false)) {
        d->setCursor(next);
        emit dataChanged();
    } else {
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
    } else if (const std::optional<RowId> prior = d->neighbour(*d->cursor, true)) {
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
    return static_cast<int>(d->fileOrder.size()) - d->hiddenCount();
}

void TClientDataSet::Edit() {
    d->requireActive();
    CheckBrowseMode();
    if (!d->cursor) {
        Insert();
        return;
    }
    d->buffer = d->recordOf(*d->cursor);
    d->modified = false;
    d->state = DataSetState::Edit;
    emit dataChanged();
}

void TClientDataSet::Insert() {
    d->requireActive();
    CheckBrowseMode();
    d->cursorBeforeInsert = d->cursor;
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
    RowId id;
    // Only a post that changes what is stored makes something to write.
    bool changes = true;
    if (d->state == DataSetState::Edit) {
        id = *d->cursor;
        changes = d->recordOf(id) != d->buffer;
        d->replaceRow(id, d->buffer);
    } else {
        id = d->addRow(d->buffer);
    }
    d->buffer.clear();
    d->modified = false;
    d->cursorBeforeInsert.reset();
    d->state = DataSetState::Browse;
    d->changed = d->changed || changes;
    // A record that the filter hides once posted leaves the view like a deleted one.
    d->setCursor(d->visible(id) ? std::optional<RowId>(id) : d->replacementFor(id));
    if (changes) {
        emit tableChanged();
    }
    emit dataChanged();
    runEvent(AfterPost, *this);
}

void TClientDataSet::Cancel() {
    if (d->state == DataSetState::Insert) {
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
    if (d->state == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (!d->cursor) {
        fail(QStringLiteral("Cannot delete: the table shows no record."));
    }
    if (d->state == DataSetState::Edit) {
        Cancel();
    }
    const RowId id = *d->cursor;
    const std::optional<RowId> next = d->replacementFor(id);
    d->removeRow(id);
    d->setCursor(next);
    d->changed = true;
    emit tableChanged();
    emit dataChanged();
    runEvent(AfterDelete, *this);
}

void TClientDataSet::InsertRecord(const Record& values) {
    d->requireActive();
    if (values.size() > d->fields.size()) {
        fail(QStringLiteral("Cannot insert a record of %1 values into a table of %2 fields.")
                 .arg(values.size())
                 .arg(d->fields.size()));
    }
    Record record(d->fields.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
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
            if (def.name == d->indexName) {
                d->order = OrderKey{field, descending};
            }
            return;
        }
    }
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
        if (!def) {
            fail(QStringLiteral("Index %1 not found.").arg(quoted(name)));
        }
        order = OrderKey{def->field, def->descending};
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
            d->orderOf(*d->order);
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
            d->orderOf(*d->order);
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
    QByteArray utf8;
    const Key want = keyOf(wanted, utf8);
    return d->findIn(want, want, [](RowId) { return true; });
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
    QByteArray fromUtf8;
    QByteArray toUtf8;
    Record values;
    return d->findIn(keyOf(from, fromUtf8), keyOf(to, toUtf8), [&](RowId id) {
        d->codec.recordInto(d->block(id), values);
        return accept(values);
    });
}

QString TClientDataSet::Filter() const {
    return d->filter;
}

void TClientDataSet::SetFilter(const QString& expression) {
    std::vector<int> hidden = parseFilter(expression);
    if (!hidden.empty() && d->numberField < 0) {
        fail(QStringLiteral("Cannot filter on NUMBER: the table has no such field."));
    }
    if (d->active) {
        CheckBrowseMode();
    }
    d->filter = expression;
    d->hiddenNumbers = std::move(hidden);
    d->countHidden();
    if (d->active) {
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
    d->stamp = datafile::write(path, d->postedRecords(), d->stamp.changes + 1, d->unsavedRecords(),
                               d->postedSeqs());
    d->fileName = path;
    d->markWritten();
}

void TClientDataSet::KeepUnsaved(const QString& owner, const Record& record) {
    d->requireActive();
    d->waitForSaves();
    if (d->fileName.isEmpty()) {
        return;
    }
    d->checkFileUnchanged();
    d->stamp = datafile::keepUnsaved(d->fileName, owner, record);
    if (record.empty()) {
        d->unsaved.erase(owner);
    } else {
        d->unsaved[owner] = record;
    }
}

void TClientDataSet::KeepUnsavedInBackground(const QString& owner, const Record& record) {
    d->requireActive();
    if (record.empty()) {
        d->unsaved.erase(owner);
    } else {
        d->unsaved[owner] = record;
    }
    d->unsavedDue = true;
    d->startBackgroundSave();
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
    d->waitForSaves();
    if (!d->active || d->fileName.isEmpty() || d->stamp.size < 0) {
        return false;
    }
    return datafile::changedSince(d->fileName, d->stamp);
}

std::vector<Record> TClientDataSet::PostedRecords() const {
    return d->postedRecords();
}

void TClientDataSet::Abandon() {
    if (!d->active) {
        return;
    }
    d->waitForSaves();
    d->reset();
    emit dataChanged();
}

Record TClientDataSet::CurrentRecord() const {
    return d->currentRecord();
}

}  // namespace pinleaf
