#pragma once
// The rules of "Find...", free of windows: how texts compare and which message comes next.
//
// A message is a hit when its title or its text holds every word of the query, in any order
// and anywhere, without regard to letter case or accents: "cafe" finds "Café", "STRASSE"
// finds "Straße", "ｐｉｎ" (full-width) finds "pin". Texts without spaces between words
// (Chinese, Japanese) are searched as they are: any part of the text may be found.

#include <QString>
#include <QStringList>

#include <vector>

namespace pinleaf::find {

// `text` in the form in which finding compares: compatibility-decomposed, accents and other
// combining marks dropped (but for the voicing marks of kana, which change the letter), case
// folded.
QString folded(const QString& text);

// The words of `query`, folded; empty for a query of blanks.
QStringList queryWords(const QString& query);

// One message that can be found: its title and its text, as shown.
struct Candidate {
    QString title;
    QString text;
};

// Whether `candidate` holds every word of `words` (from queryWords) in its title or its text.
// No words match nothing.
bool matches(const Candidate& candidate, const QStringList& words);

// The result of looking for the next hit.
struct NextHit {
    int index = -1;        // of the hit among the candidates; -1 for none
    bool wrapped = false;  // the search went on from the first candidate
};

// The first candidate after `current` (-1: before the first) that matches `words`, going on
// from the first after the last; `current` itself comes last.
NextHit nextHit(const std::vector<Candidate>& candidates, int current, const QStringList& words);

}  // namespace pinleaf::find
