/*
 * Splits a view-filter text into the numbers it hides. parseFilter walks the text from the start,
 * matching one anchored term, then one anchored AND, and so on until the end; the first gap fails
 * the whole text. Both expressions are built once and shared by every call.
 */
#include "ViewFilter.h"

#include "FieldConversion.h"

#include <QRegularExpression>

#include <algorithm>

namespace pinleaf::dataset {

namespace {

// One term of the view filter, then what may follow it.
const QRegularExpression& filterTerm() {
    // The leading and trailing \s* take in the spaces around each term, so the anchored AND match
    // and the end-of-text test need no spacing of their own.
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

}  // namespace

std::vector<int> parseFilter(const QString& expression) {
    std::vector<int> numbers;
    // Blank text, spaces included, hides nothing; without this check the first anchored term would
    // fail on it.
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
        // toInt fails on digits beyond int's range, such as 99999999999, even though the
        // expression matched them.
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
    // E.g. (NUMBER <> 3) and (number<>1) AND (NUMBER <> 3) yields 1, 3.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

}  // namespace pinleaf::dataset
