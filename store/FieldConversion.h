#pragma once
// How the message table converts values: a value given to a field becomes the field's kind
// (or is refused), a value read from the data file is checked against its field, and texts of
// dates and flags are read and written the way the desktop has always shown them. Internal to
// store/.

#include "ClientDataSet.h"
#include "FieldValue.h"

#include <QDate>
#include <QString>

#include <vector>

namespace pinleaf::dataset {

// `text` between typographic single quotes, as the table's messages name values and fields.
QString quoted(const QString& text);

// Throws EDatabaseError with `message`.
[[noreturn]] void fail(const QString& message);

// A date typed as ISO 8601 or in the locale's short form; invalid when it is neither.
QDate parseDate(const QString& text);

// "True"/"1" and "False"/"0" (any case); *ok false for any other text.
bool parseFlag(const QString& text, bool* ok);

QString flagText(bool value);
QString dateText(const QDate& date);

// The value as it is stored in a field of the kind `def`: converted where the kinds differ,
// range-checked, and (with `cut`) text cut to a String field's size. Empty text and an
// invalid date are null. Throws EDatabaseError for a value the field cannot hold.
FieldValue storedValue(const FieldDef& def, const FieldValue& value, bool cut = true);

// A record from the file as the table holds it: one value per field, each of the field's
// kind, kept as it was stored (a text longer than its field is not cut). A value the table
// cannot hold refuses the file with DataFileError: a stored value is never changed on the way
// in.
Record fittedRecord(const QString& fileName, const std::vector<FieldDef>& fields, Record values);

// The place of the field called `name` (in any case), or -1.
int findField(const std::vector<FieldDef>& fields, const QString& name);

}  // namespace pinleaf::dataset
