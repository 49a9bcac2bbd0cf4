#include "FindRules.h"

#include <QRegularExpression>

namespace pinleaf::find {

namespace {

// The voicing marks of kana: "が" is not "か".
bool keepsMark(char32_t c) {
    return c == 0x3099 || c == 0x309A;
}

}  // namespace

QString folded(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (char32_t c : decomposed.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if ((category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing) &&
            !keepsMark(c)) {
            continue;
        }
        out += QString::fromUcs4(&c, 1);
    }
    // Simple case folding keeps "ß" as it is; its full folding is "ss". Composed again, a
    // kana with its voicing mark (or a Hangul syllable) is one letter, never found by a part.
    return out.toCaseFolded()
        .replace(QChar(0x00DF), QStringLiteral("ss"))
        .normalized(QString::NormalizationForm_C);
}

QStringList queryWords(const QString& query) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return folded(query).split(blanks, Qt::SkipEmptyParts);
}

bool matches(const Candidate& candidate, const QStringList& words) {
    if (words.isEmpty()) {
        return false;
    }
    const QString title = folded(candidate.title);
    const QString text = folded(candidate.text);
    for (const QString& word : words) {
        if (!title.contains(word) && !text.contains(word)) {
            return false;
        }
    }
    return true;
}

NextHit nextHit(const std::vector<Candidate>& candidates, int current, const QStringList& words) {
    const int count = int(candidates.size());
    if (current < -1 || current >= count) {
        current = -1;
    }
    for (int step = 1; step <= count; ++step) {
        const int index = (current + step) % count;
        if (matches(candidates[std::size_t(index)], words)) {
            return NextHit{index, current + step >= count};
        }
    }
    return NextHit{};
}

}  // namespace pinleaf::find
