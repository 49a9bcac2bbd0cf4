// The rules of finding: which texts hold the typed words, and which message comes next.

#include "FindRules.h"

#include <QTest>

using namespace pinleaf;
using namespace pinleaf::find;

// Checks the find rules through the data rows below: `matches` decides whether a title and text
// together hold every word that `queryWords` takes from the typed query, and `nextHit` picks the
// next candidate that matches after a current index. The matching rows expect case, accents,
// full-width letters and ligatures to be ignored, while kana voicing still counts. The next rows
// run against one fixed list of four candidates and check both the index found and whether the
// search went past the end and started again from the first. An empty candidate list or an empty
// word list never yields a hit.
class TestFindRules : public QObject {
    Q_OBJECT

  private slots:
    // Every query word must be found somewhere in the title or the text, in any order, and the
    // words may be split between the two. A blank query yields no words and so no hit, even
    // against matching text. A carriage return separates words like a blank does. Kana voicing is
    // not folded: the unvoiced "か" must not hit the voiced "が".
    void matching_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hit");

        QTest::newRow("in the text") << "milk"
                                     << "Shopping"
                                     << "bread, milk, eggs" << true;
        QTest::newRow("in the title") << "shop"
                                      << "Shopping"
                                      << "" << true;
        QTest::newRow("nowhere") << "cheese"
                                 << "Shopping"
                                 << "bread, milk" << false;
        QTest::newRow("letter case") << "DENTIST"
                                     << ""
                                     << "Call the dentist" << true;
        QTest::newRow("accent in the text") << "cafe"
                                            << "Café Müller"
                                            << "" << true;
        QTest::newRow("accent in the query") << "müller"
                                             << ""
                                             << "Mueller? no: Muller" << true;
        QTest::newRow("accent and case") << "ÉTÉ"
                                         << ""
                                         << "vacances d'été" << true;
        QTest::newRow("sharp s") << "STRASSE"
                                 << ""
                                 << "Hauptstraße 5" << true;
        QTest::newRow("greek accent and case") << "αθηνα"
                                               << "ΑΘΗΝΑ"
                                               << "" << true;
        QTest::newRow("cyrillic case") << "москва"
                                       << ""
                                       << "МОСКВА" << true;
        QTest::newRow("full-width letters") << "pin"
                                            << "ｐｉｎ"
                                            << "" << true;
        QTest::newRow("ligature") << "file"
                                  << ""
                                  << "the ﬁle" << true;
        QTest::newRow("all words, any order") << "eggs bread"
                                              << ""
                                              << "bread, milk, eggs" << true;
        QTest::newRow("words split between title and text") << "shopping eggs"
                                                            << "Shopping"
                                                            << "bread, eggs" << true;
        QTest::newRow("one word missing") << "bread cheese"
                                          << ""
                                          << "bread, milk" << false;
        QTest::newRow("words across a line break") << "milk eggs"
                                                   << ""
                                                   << "milk\reggs" << true;
        QTest::newRow("chinese") << "会议"
                                 << "明天"
                                 << "下午三点开会议" << true;
        QTest::newRow("chinese miss") << "会谈"
                                      << ""
                                      << "下午三点开会议" << false;
        QTest::newRow("japanese") << "東京"
                                  << "出張"
                                  << "来週は東京へ" << true;
        QTest::newRow("kana voicing counts") << "か"
                                             << ""
                                             << "がっこう" << false;
        QTest::newRow("kana voiced") << "がっ"
                                     << ""
                                     << "がっこう" << true;
        QTest::newRow("korean") << "회의"
                                << ""
                                << "내일 회의" << true;
        QTest::newRow("emoji") << "🍕"
                               << ""
                               << "pizza 🍕 night" << true;
        QTest::newRow("blank query") << "   "
                                     << "anything"
                                     << "anything" << false;
    }

    void matching() {
        QFETCH(QString, query);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, hit);
        // The title goes first in the Candidate and the text second; the query is split into words
        // before the compare.
        QCOMPARE(matches(Candidate{title, text}, queryWords(query)), hit);
    }

    // `index` is the candidate expected, or -1 for none; `wrapped` says whether the search had to
    // pass the last candidate. For example, current 2 with "beta": 3 ("gamma") misses, the search
    // wraps to 0 ("alpha") and then finds 1, so the result is 1 with wrapped true. A current of 9
    // lies outside the four candidates and is expected to act like -1: "gamma" is found at 3
    // without wrapping.
    void next_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("wrapped");

        // a0: "alpha", a1: "beta", a2: "alpha beta", a3: "gamma"
        QTest::newRow("after the current") << 0 << "alpha" << 2 << false;
        QTest::newRow("skips the current") << 2 << "beta" << 1 << true;
        QTest::newRow("wraps at the end") << 3 << "alpha" << 0 << true;
        QTest::newRow("from before the first") << -1 << "alpha" << 0 << false;
        // The current candidate itself is tried last, after all the others, so a lone match at the
        // current index is found again with wrapped true.
        QTest::newRow("the current comes last") << 3 << "gamma" << 3 << true;
        // A miss reports wrapped false even though the whole list was searched.
        QTest::newRow("miss") << 1 << "delta" << -1 << false;
        QTest::newRow("current out of range") << 9 << "gamma" << 3 << false;
    }

    void next() {
        QFETCH(int, current);
        QFETCH(QString, query);
        QFETCH(int, index);
        QFETCH(bool, wrapped);
        // The candidates match the a0 to a3 line in next_data: each title is a number word, and
        // the text holds the words the queries look for.
        const std::vector<Candidate> candidates = {
            {"one", "alpha"}, {"two", "beta"}, {"three", "alpha beta"}, {"four", "gamma"}};
        const NextHit hit = nextHit(candidates, current, queryWords(query));
        QCOMPARE(hit.index, index);
        QCOMPARE(hit.wrapped, wrapped);
    }

    void nothingToSearch() {
        QCOMPARE(nextHit({}, -1, queryWords(QStringLiteral("x"))).index, -1);
        // Here the list holds a matching candidate, but an empty word list still yields no hit.
        QCOMPARE(nextHit({{"x", "x"}}, 0, {}).index, -1);
    }
};

// Runs without a GUI application, since these rules need no widgets.
QTEST_GUILESS_MAIN(TestFindRules)
#include "tst_findrules.moc"
