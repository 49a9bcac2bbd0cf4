#pragma once
// The message table's records packed one to a block of memory, and their fields as sort keys.
// Internal to store/.

#include "DataFile.h"
#include "FieldConversion.h"
#include "FieldValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace pinleaf::dataset {

// Text in Unicode code point order. Plain UTF-16 unit order would put characters beyond the
// Basic Multilingual Plane (surrogate pairs) before U+E000..U+FFFF.
int compareText(const QString& a, const QString& b);

// Text kept as UTF-8 read back with every character, a leading U+FEFF too.
QString fromUtf8(QByteArrayView bytes);
QString fromUtf16Bytes(const char* bytes, qsizetype size);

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
inline int compareKeys(const Key& a, const Key& b) {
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
Key keyOf(const FieldValue& value, QByteArray& utf8);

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

}  // namespace pinleaf::dataset
