/*
 * Defines the message table's eight fields in order, each with its kind and size. An entry's
 * position is its index in every Record and StoredRow, and a size of 0 means texts are never cut.
 */
#include "FieldValue.h"

namespace pinleaf {

const std::vector<FieldDef>& messageFields() {
    static const std::vector<FieldDef> definitions = {
        {pinleaf::fields::kNumber, FieldType::SmallInt, 0},
        {pinleaf::fields::kTitle, FieldType::String, 50},
        {pinleaf::fields::kMessage, FieldType::Memo, 0},
        {pinleaf::fields::kDate, FieldType::Date, 0},
        {pinleaf::fields::kTime, FieldType::String, 8},
        {pinleaf::fields::kUrl, FieldType::String, 100},
        {pinleaf::fields::kLocked, FieldType::Boolean, 0},
        {pinleaf::fields::kFinished, FieldType::Boolean, 0},
    };
    return definitions;
}

}  // namespace pinleaf
