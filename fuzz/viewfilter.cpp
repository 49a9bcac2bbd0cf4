// The view filter's text: refused, or read as the numbers it hides, which written in the
// filter's own form read back the same.
#include "ViewFilter.h"
#include "ClientDataSet.h"
#include "FuzzSupport.h"

#include <QStringList>

#include <algorithm>

using namespace pinleaf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::input(data, size));
    std::vector<int> hidden;
    try {
        hidden = dataset::parseFilter(text);
    } catch (const EDatabaseError&) {
        return 0;
    }
    FUZZ_CHECK(std::is_sorted(hidden.begin(), hidden.end()), text);
    FUZZ_CHECK(std::adjacent_find(hidden.begin(), hidden.end()) == hidden.end(), text);
    QStringList terms;
    for (int n : hidden) terms << QStringLiteral("(NUMBER <> %1)").arg(n);
    FUZZ_CHECK(dataset::parseFilter(terms.join(QStringLiteral(" AND "))) == hidden, text);
    return 0;
}
