#pragma once
// The message table's view filter: terms (NUMBER <> n) joined by AND, in any case and
// spacing. Internal to store/.

#include <QString>

#include <vector>

namespace pinleaf::dataset {

// The numbers a filter expression hides, sorted and unique; none for an empty expression.
// Throws EDatabaseError for any other text.
std::vector<int> parseFilter(const QString& expression);

}  // namespace pinleaf::dataset
