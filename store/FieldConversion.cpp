/*
 * Converts values between the kinds of the message table. storedValue turns a value given to a
 * field into that field's kind, or throws EDatabaseError through fail. fittedRecord applies
 * storedValue without cutting to each value of a record read from a file, and rethrows any failure
 * as a DataFileError that names the file. TField's As getters read the current value as the kind
 * asked for, using parseDate and parseFlag for texts, while the setters pass values on unchanged.
 * dateText and flagText write the same forms that parseDate and parseFlag read back.
 */
#include "FieldConversion.h"

#include "DataFile.h"
#include "PathText.h"

#include <QLocale>

namespace pinleaf {

namespace dataset {

QString quoted(const QString& text) {
    // U+2018 and U+2019 are the left and right single quotation marks.
    return QStringLiteral("\u2018") + text + QStringLiteral("\u2019");
}

[[noreturn]] void fail(const QString& message) {
    throw EDatabaseError(message.toStdString());
}

// Two-digit years of the locale's short date form fall in the 100 years that end 50 years
// after the current year, as the desktop's date conversion has always read them.
QDate parseDate(const QString& text) {
    // ISO 8601 is tried first, so an ISO text reads the same under any locale.
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid()) {
        return date;
    }
    const QLocale locale;
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    // This branch applies only when the locale's short form has a two-digit year and no four-digit
    // one.
    if (!format.contains(QLatin1String("yyyy")) && format.contains(QLatin1String("yy"))) {
        QString longYears = format;
        // For example, "d/M/yy" becomes "d/M/yyyy", so a text with a four-digit year is taken with
        // that year as typed.
        longYears.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        date = locale.toDate(text, longYears);
        if (date.isValid()) {
            return date;
        }
        date = locale.toDate(text, format);
        if (date.isValid()) {
            const int thisYear = QDate::currentDate().year();
            // With the current year Y, a result of Y - 60 moves up once to Y + 40, while Y - 40 is
            // kept as it is.
            while (date.year() <= thisYear - 50) {
                date = date.addYears(100);
            }
            return date;
        }
        return {};
    }
    // Formats with a four-digit year, or with no year at all, are read as they stand.
    return locale.toDate(text, format);
}

// The text must match exactly apart from case: " 1" with a space fails, so callers trim first.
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

FieldValue storedValue(const FieldDef& def, const FieldValue& value, bool cut) {
    // Null and empty text both become null before the kind is looked at, so "" given to a SmallInt
    // field is null, not an error.
    if (isNull(value)) {
        return {};
    }
    if (const QString* text = std::get_if<QString>(&value); text && text->isEmpty()) {
        return {};
    }
    // fail never returns, so the lambda's FieldValue is never produced. Its return type only lets
    // `return cannot(...)` compile.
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
                // Parsing as a long long means that "70000" parses and is then reported as out of
                // range, rather than as not a number.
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
                // The other kinds reaching here are a flag or a date.
                return cannot(std::holds_alternative<bool>(value) ? QStringLiteral("a flag")
                                                                  : QStringLiteral("a date"));
            }
            // This also bounds int inputs: 40000 given as an int is refused, with the number in
            // the message.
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
            // Only String fields with a positive size are cut, and only when `cut` is set. With
            // size 50, a 60-character title keeps its first 50 characters. Memo is never cut.
            if (cut && def.type == FieldType::String && def.size > 0 && text.size() > def.size) {
                text.truncate(def.size);
            }
            return text;
        }
        case FieldType::Date: {
            if (const QDate* d = std::get_if<QDate>(&value)) {
                // An invalid QDate is stored as null.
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
                // Any nonzero int is true: 2 and -1 both give true.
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

// resize keeps one value per field. Extra values are dropped, and missing ones are default
// FieldValues. With cut false, a stored text longer than its field stays whole.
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

// A linear search. The first case-insensitive match wins.
int findField(const std::vector<FieldDef>& fields, const QString& name) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace dataset

// ---- Reading a field as a kind ----------------------------------------------------------

using namespace dataset;

// Text is read with toInt, across the whole int range, not the 16-bit range that storedValue
// enforces. Null reads as 0. A flag or a date fails.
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

// Hands the value to SetValue as given: nothing is converted here.
void TField::SetAsInteger(int value) {
    SetValue(value);
}

// Null, or any other kind, reads as an empty string. Dates use the locale's short form, and flags
// read as "True" or "False".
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

// Null reads as false. Text must parse as a flag. A nonzero int is true, and a date fails.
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

// Null reads as zeroDate(). Text must parse through parseDate, and any other kind fails.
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

}  // namespace pinleaf
