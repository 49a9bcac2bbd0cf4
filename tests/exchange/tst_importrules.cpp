// How notes become messages: title and text, numbers, duplicates, and the report.

#include "ClientDataSet.h"
#include "ImportRules.h"
#include "Readers.h"

#include <QTest>

using namespace pinleaf;
using namespace pinleaf::exchange;

namespace {

Record message(int number, const QString& title, const QString& text = QString(),
               QDate date = QDate(2026, 5, 1)) {
    return Record{number, title, text, date, QStringLiteral("10:00:00"), QStringLiteral("http://"),
                  false,  false};
}

// Number and exact keep the defaults SourceNote declares. The numbering test sets them only for
// its own-number cases; every other note stays a note of another program.
SourceNote note(const QString& title, const QString& text, QDate date = QDate(2025, 1, 2)) {
    SourceNote n;
    n.title = title;
    n.text = text;
    n.date = date;
    n.time = QStringLiteral("08:09:10");
    return n;
}

// Reads back the NUMBER field of every posted record in table order. The numbering test compares
// the part past its inserted rows with the numbers the added messages should get.
std::vector<int> numbersOf(TClientDataSet& table) {
    std::vector<int> numbers;
    for (const Record& r : table.PostedRecords()) {
        numbers.push_back(std::get<int>(r[NUMBER]));
    }
    return numbers;
}

}  // namespace

class TestImportRules : public QObject {
    Q_OBJECT

  private slots:
    // The rows show the rules. An empty title takes the first non-blank line, which then leaves
    // the text. A title over 50 characters is cut there, and the message keeps the whole title as
    // its first line. A tab becomes a space in the title field only.
    void titleAndText_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("TITLE");
        QTest::addColumn<QString>("MESSAGE");
        // Exactly as long as the title field, so "50 characters fit" passes unchanged, and one
        // more character tips the next row into the cut case.
        const QString fifty(50, QLatin1Char('t'));
        QTest::newRow("own title") << "Shopping"
                                   << "Milk"
                                   << "Shopping"
                                   << "Milk";
        QTest::newRow("first line as title") << ""
                                             << "Shopping\nMilk\nBread"
                                             << "Shopping"
                                             << "Milk\nBread";
        QTest::newRow("blank lines before the first") << ""
                                                      << "\n  \nShopping\nMilk"
                                                      << "Shopping"
                                                      << "Milk";
        QTest::newRow("50 characters fit") << fifty << "x" << fifty << "x";
        // With 51 characters the title field gets the first 50. The message is the full
        // 51-character title, a newline, then the text "x".
        QTest::newRow("51 characters are cut, the whole title kept")
            << fifty + "u"
            << "x" << fifty << fifty + "u\nx";
        // 49 'a', a space and "bbbb" make 54 characters, so a cut at 50 would end on the space.
        // The expected title of 49 'a' shows that trailing blank dropped. The message keeps all of
        // it because the title was cut.
        QTest::newRow("no blank at the cut's end")
            << QString(49, 'a') + " bbbb"
            << "" << QString(49, 'a') << QString(49, 'a') + " bbbb";
        // The emoji takes two UTF-16 units at positions 49 and 50, so a cut at 50 would split the
        // pair. The expected title stops at 49 units rather than keep half a character.
        QTest::newRow("a character beyond the BMP is not split")
            << QString(49, 'a') + "😀b"
            << "" << QString(49, 'a') << QString(49, 'a') + "😀b";
        // The tab becomes a space in the title field. Because the title field then differs from
        // the note's title, the message keeps the original title, tab included, ahead of the text.
        QTest::newRow("a tab in the title") << "a\tb"
                                            << "x"
                                            << "a b"
                                            << "a\tb\nx";
    }

    // QFETCH names must match the column names, which is why the expected columns are spelled
    // TITLE and MESSAGE. Every row also checks that the title never exceeds kTitleLength.
    void titleAndText() {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, TITLE);
        QFETCH(QString, MESSAGE);
        const TitleAndText parts = exchange::titleAndText(note(title, text));
        QCOMPARE(parts.title, TITLE);
        QCOMPARE(parts.text, MESSAGE);
        QVERIFY(parts.title.size() <= kTitleLength);
    }

    // The next free number: one above the highest of the view, over the undocked numbers;
    // Pinleaf's own messages keep their numbers where no message has them.
    void numbering_data() {
        QTest::addColumn<QList<int>>("existing");
        QTest::addColumn<QList<int>>("undocked");
        QTest::addColumn<QList<int>>("ownNumbers");  // 0: a note of another program
        QTest::addColumn<QList<int>>("numbers");     // of the messages added
        // An empty table starts numbering at 1.
        QTest::newRow("empty table")
            << QList<int>{} << QList<int>{} << QList<int>{0, 0, 0} << QList<int>{1, 2, 3};
        // Gaps below the highest are not reused: with 1, 2 and 7 present the new messages get 8
        // and 9, not 3 and 4.
        QTest::newRow("above the highest")
            << QList<int>{1, 2, 7} << QList<int>{} << QList<int>{0, 0} << QList<int>{8, 9};
        // Trace: without the undocked 5 the view is {1, 2, 3}, so the first note gets 4. Then 5 is
        // taken by a row and 6 is in the undocked set, so the second note gets 7.
        QTest::newRow("over undocked numbers")
            << QList<int>{1, 2, 3, 5} << QList<int>{5, 6} << QList<int>{0, 0} << QList<int>{4, 7};
        // The view is empty here, but 1 and 2 are still held by rows and by the undocked set, so
        // the only new message gets 3.
        QTest::newRow("every message undocked")
            << QList<int>{1, 2} << QList<int>{1, 2} << QList<int>{0} << QList<int>{3};
        // 10 is free and kept. The second note's own 2 is taken, so it gets the next free number
        // above the highest, now 10, which is 11. The plain note then gets 12.
        QTest::newRow("own numbers kept where free")
            << QList<int>{1, 2, 3} << QList<int>{} << QList<int>{10, 2, 0}
            << QList<int>{10, 11, 12};
    }

    void numbering() {
        QFETCH(QList<int>, existing);
        QFETCH(QList<int>, undocked);
        QFETCH(QList<int>, ownNumbers);
        QFETCH(QList<int>, numbers);
        TClientDataSet table;
        table.CreateDataSet();
        UndockedNumberSet set;
        // These rows go in before anything else, so the first existing.size() entries of numbersOf
        // are theirs and the rest belong to the added messages.
        for (int n : existing) {
            table.InsertRecord(message(n, QStringLiteral("m%1").arg(n)));
        }
        for (int n : undocked) {
            set.insert(n);
        }
        std::vector<SourceNote> notes;
        for (int i = 0; i < ownNumbers.size(); ++i) {
            SourceNote n = note(QStringLiteral("new %1").arg(i), QString());
            // A nonzero entry makes the note one of this program's own. It carries that number and
            // an exact record built from the same title and date.
            if (ownNumbers[i] != 0) {
                n.number = ownNumbers[i];
                n.exact = message(ownNumbers[i], n.title, QString(), n.date);
            }
            notes.push_back(n);
        }

        const ImportOutcome outcome = addNotes(table, set, notes);

        QCOMPARE(outcome.added, int(numbers.size()));
        const std::vector<int> all = numbersOf(table);
        // The slice skips the inserted rows; what remains must be the new numbers in the order of
        // the notes.
        QCOMPARE(QList<int>(all.begin() + existing.size(), all.end()), numbers);
    }

    // A message gets the note's date and time; one without them today and the time stamp.
    void fieldsOfTheMessage() {
        TClientDataSet table;
        table.CreateDataSet();
        // An invalid QDate and a cleared time stand for a note that has neither. The expected
        // result is today's date and an eight-character time, the width of hh:mm:ss.
        SourceNote undated = note("Undated", "text", QDate());
        undated.time.clear();
        // The undocked set is passed empty as {}, so numbering starts from the empty table and the
        // dated note gets 1.
        addNotes(table, {}, {note("Dated", "text"), undated});
        const std::vector<Record> records = table.PostedRecords();
        QCOMPARE(records[0], (Record{1, QString("Dated"), QString("text"), QDate(2025, 1, 2),
                                     QString("08:09:10"), QString("http://"), false, false}));
        QCOMPARE(std::get<QDate>(records[1][DATE]), QDate::currentDate());
        QCOMPARE(std::get<QString>(records[1][TIME]).size(), 8);
    }

    // Importing the same source twice adds nothing the second time.
    void secondImportAddsNothing_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("count");
        // One row per fixture source. The count is whatever the reader returns, so the test
        // follows the fixtures as long as each yields at least one note.
        for (const char* source : {"xpad", "gnote", "tomboy-ng", "knotes", "sticky/notes.json"}) {
            QTest::newRow(source)
                << QString::fromLatin1(source)
                << int(readSource(QStringLiteral(FIXTURES "/") + source).notes.size());
        }
    }

    void secondImportAddsNothing() {
        QFETCH(QString, source);
        QFETCH(int, count);
        TClientDataSet table;
        table.CreateDataSet();
        const std::vector<SourceNote> notes =
            readSource(QStringLiteral(FIXTURES "/") + source).notes;
        QVERIFY(count > 0);

        // The first import into an empty table must take every note. The second must count each
        // one as a duplicate and leave the row count at count.
        QCOMPARE(addNotes(table, {}, notes).added, count);
        const ImportOutcome again = addNotes(table, {}, notes);

        QCOMPARE(again.added, 0);
        QCOMPARE(again.duplicates, count);
        QCOMPARE(table.RecordCount(), count);
    }

    // Two alike notes in one source both come in, once.
    void aliveNotesCountEachTime() {
        TClientDataSet table;
        table.CreateDataSet();
        // The stored row matches the first two notes exactly. One twin is counted as that row's
        // duplicate and the other still comes in. The third, a day later, is new, giving added 2
        // and duplicates 1.
        table.InsertRecord(message(1, "Shopping", "Milk", QDate(2025, 1, 2)));
        const std::vector<SourceNote> twins{note("Shopping", "Milk"), note("Shopping", "Milk"),
                                            note("Shopping", "Milk", QDate(2025, 1, 3))};
        const ImportOutcome first = addNotes(table, {}, twins);
        QCOMPARE(first.added, 2);
        QCOMPARE(first.duplicates, 1);
        // On the second run all three notes match rows, so nothing is added.
        QCOMPARE(addNotes(table, {}, twins).added, 0);
    }

    // A message of Pinleaf's own export whose title is longer than the field (an older file
    // kept it so) loses nothing, and comes in once.
    void ownLongTitleIsKept() {
        // 60 characters, ten more than the title field holds.
        const QString title = QString(60, QLatin1Char('t'));
        SourceNote own = note(title, "text");
        own.number = 4;
        own.exact = message(4, title, "text", own.date);
        TClientDataSet table;
        table.CreateDataSet();
        QCOMPARE(addNotes(table, {}, {own}).added, 1);
        // The second import must find the message already there, even though the stored title is
        // the 50-character cut and the message begins with the full title.
        QCOMPARE(addNotes(table, {}, {own}).added, 0);
        const Record r = table.PostedRecords().front();
        // The title field holds the first 50 characters. The message keeps the full 60-character
        // title and then the text, so nothing of it is lost.
        QCOMPARE(r[TITLE], FieldValue(QString(50, QLatin1Char('t'))));
        QCOMPARE(r[MESSAGE], FieldValue(title + "\ntext"));
    }

    void shownNotesAreListed() {
        TClientDataSet table;
        table.CreateDataSet();
        SourceNote shown = note("Shown", "x");
        shown.shown = true;
        shown.place = QPoint(100, 120);
        // The hidden note comes first and gets number 1. The shown one gets 2, and outcome.shown
        // pairs that number with its saved place.
        const ImportOutcome outcome = addNotes(table, {}, {note("Hidden", "y"), shown});
        QCOMPARE(outcome.shown.size(), 1u);
        QCOMPARE(outcome.shown.front().first, 2);
        QCOMPARE(outcome.shown.front().second, std::optional<QPoint>(QPoint(100, 120)));
    }

    // Beyond 32767 there are no numbers: what does not fit is left out and said.
    void noNumbersLeft() {
        TClientDataSet table;
        table.CreateDataSet();
        // With 32766 present the first note gets 32767. The other two have no number left, so
        // added is 1 and noNumber is 2.
        table.InsertRecord(message(32766, "almost"));
        const ImportOutcome outcome =
            addNotes(table, {}, {note("a", "1"), note("b", "2"), note("c", "3")});
        QCOMPARE(outcome.added, 1);
        QCOMPARE(outcome.noNumber, 2);
        QCOMPARE(numbersOf(table), (std::vector<int>{32766, 32767}));
        // The report turns outcome.noNumber into its sentence. The single source entry here has no
        // problems of its own.
        QVERIFY(importReport({{"/home/ann/notes", "xpad", 3, 0, {}}}, outcome)
                    .contains("2 notes were left out: no message numbers are left above 32767."));
    }

    void report() {
        ImportOutcome outcome;
        outcome.added = 4;
        outcome.duplicates = 1;
        // Paths in the report are shortened to "/.../" plus the last path part, as the expected
        // text shows for each source and for the broken file. Counts of one take the singular ("1
        // note was").
        const QString text =
            importReport({{"/home/ann/.config/xpad", "xpad", 3, 1, {}},
                          {"/home/ann/notes.ics",
                           "KNotes",
                           2,
                           0,
                           {{"/home/ann/broken.note", "it is not valid XML (line 1: x)"}}}},
                         outcome);
        QCOMPARE(text, QStringLiteral("4 notes came in from xpad (/.../xpad), KNotes "
                                      "(/.../notes.ics).\n"
                                      "1 note was already there.\n"
                                      "1 empty note was left out.\n"
                                      "Cannot read ‘/.../broken.note’: it is not valid XML "
                                      "(line 1: x)."));
        // With nothing added the first line becomes "No notes came in.", and the source's own
        // problem is still listed after it.
        QCOMPARE(importReport({{"/x", "", 0, 0, {{"/x", "it cannot be found"}}}}, {}),
                 QStringLiteral("No notes came in.\nCannot read ‘/.../x’: it cannot be found."));
        // Many broken files: the first ten, then how many more.
        SourceReport many{"/notes", "Gnote or Tomboy", 0, 0, {}};
        for (int i = 0; i < 12; ++i) {
            many.problems.push_back({QStringLiteral("/notes/%1.note").arg(i), "it is empty"});
        }
        // The first line, ten problem lines and one summary make 12 lines. lines[10] is the tenth
        // problem, the file numbered 9, and the last line counts the 2 left out.
        const QStringList lines = importReport({many}, {}).split('\n');
        QCOMPARE(lines.size(), 12);
        QCOMPARE(lines[10], QStringLiteral("Cannot read ‘/.../9.note’: it is empty."));
        QCOMPARE(lines[11], QStringLiteral("2 more files could not be read either."));
    }
};

QTEST_GUILESS_MAIN(TestImportRules)
#include "tst_importrules.moc"
