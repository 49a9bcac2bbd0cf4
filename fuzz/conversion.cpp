// The texts of values the table reads: dates, flags, the values given to each field and the
// versions of a message's stamp. Each is refused or read; what is read is written and read
// again to the same value, and a value stored in a field is of the field's kind and fits it.
#include "ClientDataSet.h"
#include "DataFile.h"
#include "FieldConversion.h"
#include "FuzzSupport.h"

using namespace pinleaf;
using namespace pinleaf::dataset;

namespace {

bool ofKind(const FieldDef& def, const FieldValue& value) {
    if (isNull(value))
        return true;
    switch (def.type) {
        case FieldType::SmallInt:
            return std::holds_alternative<int>(value) && std::get<int>(value) >= -32768 &&
                   std::get<int>(value) <= 32767;
        case FieldType::String:
            return std::holds_alternative<QString>(value) &&
                   std::get<QString>(value).size() <= def.size;
        case FieldType::Memo:
            return std::holds_alternative<QString>(value);
        case FieldType::Date:
            return std::holds_alternative<QDate>(value) && std::get<QDate>(value).isValid();
        case FieldType::Boolean:
            return std::holds_alternative<bool>(value);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::input(data, size));

    const QDate date = parseDate(text);
    if (date.isValid())
        FUZZ_CHECK(parseDate(dateText(date)) == date,
                   text + QStringLiteral(" -> ") + dateText(date));

    bool ok = false;
    const bool flag = parseFlag(text, &ok);
    if (ok) {
        bool again = false;
        FUZZ_CHECK(parseFlag(flagText(flag), &again) == flag && again, text);
    }

    for (const FieldDef& def : messageFields()) {
        FieldValue stored;
        try {
            stored = storedValue(def, text);
        } catch (const EDatabaseError&) {
            continue;
        }
        FUZZ_CHECK(ofKind(def, stored), def.name + QStringLiteral(": ") + text);
        FUZZ_CHECK(storedValue(def, stored) == stored, def.name + QStringLiteral(": ") + text);
    }

    const datafile::Versions versions = datafile::parseVersions(text);
    FUZZ_CHECK(datafile::parseVersions(datafile::versionsText(versions)) == versions, text);
    return 0;
}
