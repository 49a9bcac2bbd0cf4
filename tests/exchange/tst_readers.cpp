// The readers of other notes programs' files, over files those programs wrote
// (fixtures/README.md), and the edge cases of any source.

#include "ImportRules.h"
#include "Readers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace pinleaf;
using namespace pinleaf::exchange;

namespace {

// FIXTURES is a string-literal macro joined to "/" by literal concatenation.
QString fixture(const QString& name) {
    return QStringLiteral(FIXTURES "/") + name;
}

// Every file under `folder` with its bytes and time: what a reader must not change.
QByteArray fingerprint(const QString& folder) {
    // Each file adds its path, its bytes and its modification time in milliseconds. A changed
    // byte, a rename, an added file or a touched time therefore all change the result.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        files << it.next();
    }
    // QDirIterator promises no order, so sorting makes two fingerprints of an unchanged folder
    // equal.
    files.sort();
    for (const QString& file : files) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        hash.addData(file.toUtf8());
        hash.addData(f.readAll());
        hash.addData(QByteArray::number(QFileInfo(file).lastModified().toMSecsSinceEpoch()));
    }
    return hash.result();
}

// Makes missing parent folders first, so nested paths such as maildir/cur/... can be written into
// a fresh temporary folder. Returns true only if every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The fixtures give times in UTC. The date and hh:mm:ss checked in programsFiles come from this
// local time, so the expectations hold in any time zone.
QDateTime utc(const QString& iso) {
    return QDateTime::fromString(iso, Qt::ISODateWithMs).toLocalTime();
}

}  // namespace

class TestReaders : public QObject {
    Q_OBJECT

  private slots:
    // What comes over from each program's files, as titles and texts of messages.
    void programsFiles_data() {
        // path is relative to the fixture folder and may name one file in it. titles and texts are
        // what titleAndText makes of each note, in reading order. An empty texts list skips the
        // text check, and an invalid firstDate skips the date check.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QDateTime>("firstDate");

        // info-OHD8Z3, info-UQF7Z3, info-Z9U2Z3; the texts' first lines are the titles.
        QTest::newRow("xpad folder")
            << "xpad"
            << "xpad"
            << QStringList{"Shopping", "Call the dentist before Friday",
                           "Grüße an Jürgen – €5 für den Kaffee"}
            << QStringList{"Milk, bread and eggs", "", "Zweite Zeile"} << QDateTime();
        // A single content file as the source still yields its one pad, and the program is still
        // recognised.
        QTest::newRow("one xpad pad by its content file")
            << "xpad/content-NUF7Z3"
            << "xpad" << QStringList{"Call the dentist before Friday"} << QStringList{""}
            << QDateTime();
        QTest::newRow("Gnote folder")
            << "gnote"
            << "Gnote or Tomboy"
            << QStringList{"Dentist & doctor <Friday>", "Shopping", "Start Here",
                           "Using Links in Gnote"}
            << QStringList{"Ring first, bring the card.", "Milk, bread and eggs\napples\npears",
                           "Welcome to Gnote!\n\nUse this \"Start Here\" note to begin organizing "
                           "your ideas and thoughts.\n\nYou can create new notes to hold your "
                           "ideas by selecting the \"Create New Note\" item from the Gnote menu "
                           "in your GNOME Panel. Your note will be saved automatically.\n\nThen "
                           "organize the notes you create by linking related notes and ideas "
                           "together!\n\nWe've created a note called Using Links in Gnote.  "
                           "Notice how each time we type Using Links in Gnote it automatically "
                           "gets underlined?  Click on the link to open the note.",
                           "Notes in Gnote can be linked together by highlighting text in the "
                           "current note and clicking the Link button above in the toolbar.  "
                           "Doing so will create a new note and also underline the note's title "
                           "in the current note.\n\nChanging the title of a note will update "
                           "links present in other notes.  This prevents broken links from "
                           "occurring when a note is renamed.\n\nAlso, if you type the name of "
                           "another note in your current note, it will automatically be linked "
                           "for you."}
            << utc("2026-12-13T07:54:32.647Z");
        QTest::newRow("tomboy-ng folder")
            << "tomboy-ng"
            << "Gnote or Tomboy" << QStringList{"Garden", "Packing list"}
            << QStringList{"Water the tomatoes every evening.\nCut the hedge.",
                           "- passport\n- charger"}
            << utc("2026-12-13T07:57:21.463Z");
        QTest::newRow("KNotes Maildir")
            << "knotes/maildir" << "KNotes" << QStringList{"Grüße an Jürgen", "Dentist"}
            << QStringList{"Danke für den Kaffee – €5 bekommst du morgen.\nZweite Zeile, die "
                           "sehr lang ist und deshalb mit einem weichen Umbruch geschrieben "
                           "wurde.",
                           "Bring the card & ring first.\nRoom 3"}
            << utc("2026-12-12T09:15:00Z");
        QTest::newRow("KNotes notes.ics")
            << "knotes/notes.ics"
            << "KNotes" << QStringList{"Books to return", "A note whose description is folded"}
            << QStringList{"The Hobbit\nDune, both by Friday; ask at the desk",
                           "First part of a long line that the writer folded after seventy-four "
                           "octets as the standard says."}
            << utc("2009-11-04T08:15:00Z");
        // A folder holding both kinds yields the calendar file's notes first, then the Maildir
        // ones. The texts are left empty, so only titles are checked.
        QTest::newRow("KNotes folder with both")
            << "knotes"
            << "KNotes"
            << QStringList{"Books to return", "A note whose description is folded",
                           "Grüße an Jürgen", "Dentist"}
            << QStringList{} << utc("2009-11-04T08:15:00Z");
        QTest::newRow("Sticky notes.json")
            << "sticky/notes.json"
            << "Sticky" << QStringList{"Shopping", "Water the tomatoes", "Report"}
            << QStringList{"Milk\nBread\nEggs", "", "Send the report before Friday"} << QDateTime();
    }

    void programsFiles() {
        QFETCH(QString, path);
        QFETCH(QString, program);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, texts);
        QFETCH(QDateTime, firstDate);
        // The fingerprint covers the top fixture folder even when path names one file, so a reader
        // that touches a sibling is caught too. section keeps the part before the first '/':
        // "knotes/notes.ics" gives "knotes".
        const QString folder = fixture(path.section(QLatin1Char('/'), 0, 0));
        const QByteArray before = fingerprint(folder);

        const SourceContents contents = readSource(fixture(path));

        QCOMPARE(contents.program, program);
        // These well-formed fixtures must give no problem at all.
        QCOMPARE(contents.problems, std::vector<SourceProblem>{});
        QStringList readTitles;
        QStringList readTexts;
        for (const SourceNote& note : contents.notes) {
            const TitleAndText parts = titleAndText(note);
            readTitles << parts.title;
            readTexts << parts.text;
        }
        QCOMPARE(readTitles, titles);
        if (!texts.isEmpty()) {
            QCOMPARE(readTexts, texts);
        }
        if (firstDate.isValid()) {
            // Only the first note's date and time are checked, the time as the hh:mm:ss string the
            // note stores.
            QCOMPARE(contents.notes.front().date, firstDate.date());
            QCOMPARE(contents.notes.front().time, firstDate.time().toString("hh:mm:ss"));
        }
        // Reading changes nothing of the source.
        QCOMPARE(fingerprint(folder), before);
    }

    // xpad tells which pads were shown, and where; Sticky where its notes stand.
    void shownNotesAndPlaces() {
        const SourceContents xpad = readSource(fixture("xpad"));
        // notes[0] and notes[2] were shown and carry saved positions; notes[1] is hidden and has
        // no place checked.
        QCOMPARE(xpad.notes.size(), 3u);
        QCOMPARE(xpad.notes[0].shown, true);
        QCOMPARE(xpad.notes[0].place, std::optional<QPoint>(QPoint(100, 120)));
        QCOMPARE(xpad.notes[1].shown, false);
        QCOMPARE(xpad.notes[2].shown, true);
        QCOMPARE(xpad.notes[2].place, std::optional<QPoint>(QPoint(490, 362)));
        // The content file's time is the pad's date.
        const QDateTime changed = QFileInfo(fixture("xpad/content-E4I8Z3")).lastModified();
        QCOMPARE(xpad.notes[0].date, changed.date());

        const SourceContents gnote = readSource(fixture("gnote"));
        for (const SourceNote& note : gnote.notes) {
            QVERIFY(!note.shown);
        }
        const SourceContents sticky = readSource(fixture("sticky/notes.json"));
        // Only the third note's place is checked.
        QCOMPARE(sticky.notes[2].place, std::optional<QPoint>(QPoint(700, 300)));
    }

    // The edge cases of any source: what a message gets from it.
    void edgeCases_data() {
        // Columns: the file name to write (with %1 when there are many copies), its bytes, how
        // many copies, the expected note count, and the first note's title and text after
        // titleAndText.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("notes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");

        // A minimal note document in the XML shape the note-file reader accepts. The %T and %C
        // placeholders are filled in by the lambda below.
        const QByteArray note =
            "<?xml version=\"1.0\"?><note version=\"0.3\" "
            "xmlns:link=\"http://beatniksoftware.com/tomboy/link\" "
            "xmlns:size=\"http://beatniksoftware.com/tomboy/size\" "
            "xmlns=\"http://beatniksoftware.com/tomboy\"><title>%T</title><text "
            "xml:space=\"preserve\"><note-content version=\"0.1\">%C</note-content></text>"
            "<create-date>2026-01-02T03:04:05.0000000+00:00</create-date></note>";
        auto gnote = [&](const QByteArray& title, const QByteArray& content) {
            QByteArray b = note;
            // replace works on the local copy b, so the shared template stays intact for the next
            // row.
            return b.replace("%T", title).replace("%C", content);
        };
        // An 80-character first line: 30 'w', a space, 49 'z'. Cut at 50 it keeps 30 'w', the
        // space and 19 'z', ending inside the second word with no blank to drop.
        const QString longLine =
            QString(30, QLatin1Char('w')) + " " + QString(49, QLatin1Char('z'));
        // 100,000 'a' on one line checks that a long line is neither cut nor dropped.
        const QByteArray hundredThousand(100000, 'a');

        // Empty and blank sources give no note, only one emptyNotes count, as the test checks
        // whenever notes is 0.
        QTest::newRow("empty text file") << "a.txt" << QByteArray() << 1 << 0 << ""
                                         << "";
        QTest::newRow("empty Gnote note") << "a.note" << gnote("", "") << 1 << 0 << ""
                                          << "";
        QTest::newRow("blank xpad-like text") << "a.txt" << QByteArray("\n  \n\n") << 1 << 0 << ""
                                              << "";
        QTest::newRow("100,000 characters")
            << "big.txt"
            << "Big\n" + hundredThousand << 1 << 1 << "Big" << QString::fromLatin1(hundredThousand);
        QTest::newRow("100,000 characters in one Gnote line")
            << "big.note" << gnote("Big", "Big\n" + hundredThousand) << 1 << 1 << "Big"
            << QString::fromLatin1(hundredThousand);
        // The bytes are not valid UTF-8; the expected title and text show them read as Latin-1.
        QTest::newRow("not UTF-8: Latin-1 text") << "latin.txt"
                                                 << QByteArray(
                                                        "Gr\xfc\xdf"
                                                        "e\nS\xfc\xdf")
                                                 << 1 << 1 << "Grüße"
                                                 << "Süß";
        // The name puts the file under maildir/cur, and the test reads the maildir folder. The
        // header's charset decides the decoding, and the Subject line becomes the title.
        QTest::newRow("not UTF-8: a KNotes note in ISO-8859-15")
            << "maildir/cur/1.R1.x:2,S"
            << QByteArray(
                   "Subject: Kosten\nContent-Type: text/plain; charset=iso-8859-15\n"
                   "Content-Transfer-Encoding: 8bit\n\n\xa4 5 f\xfcr Kaffee\n")
            << 1 << 1 << "Kosten"
            << "€ 5 für Kaffee";
        // Markup tags are dropped and their text kept, entities are decoded, and the content's
        // first line, which repeats the title, leaves the text.
        QTest::newRow("markup of Gnote")
            << "m.note"
            << gnote("Plan",
                     "Plan\n<bold>Bold</bold> <size:large>big</size:large> "
                     "<link:url>http://example.org</link:url> &lt;tag&gt;")
            << 1 << 1 << "Plan"
            << "Bold big http://example.org <tag>";
        // The heading marks around the first line are stripped for the title, while the emphasis
        // marks in the text stay.
        QTest::newRow("Markdown heading as title")
            << "m.md" << QByteArray("## Trip ##\n\n- **passport**\n") << 1 << 1 << "Trip"
            << "- **passport**";
        QTest::newRow("title over the field's length")
            << "long.txt" << longLine.toUtf8() + "\nsecond line" << 1 << 1
            << QString(30, QLatin1Char('w')) + " " + QString(19, QLatin1Char('z'))
            << longLine + "\nsecond line";
        QTest::newRow("Gnote title over the field's length")
            << "long.note" << gnote(longLine.toUtf8(), longLine.toUtf8() + "\nbody") << 1 << 1
            << QString(30, QLatin1Char('w')) + " " + QString(19, QLatin1Char('z'))
            << longLine + "\nbody";
        // Because copies is above 1, the name is filled with each index, giving n0.txt to
        // n999.txt, and the folder is read as one source.
        QTest::newRow("1,000 notes")
            << "n%1.txt" << QByteArray("Note\ntext") << 1000 << 1000 << "Note"
            << "text";
    }

    void edgeCases() {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(int, copies);
        QFETCH(int, notes);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // Each row writes into its own temporary folder, which is removed when dir goes out of
        // scope.
        QTemporaryDir dir;
        for (int i = 0; i < copies; ++i) {
            QVERIFY(writeFile(dir.filePath(copies > 1 ? file.arg(i) : file), bytes));
        }
        const QString source =
            copies > 1 || file.startsWith("maildir") ? dir.path() : dir.filePath(file);
        // For the maildir row the reader is given the maildir folder itself, the parent of cur.
        const SourceContents contents =
            readSource(file.startsWith("maildir") ? dir.filePath("maildir") : source);

        QCOMPARE(contents.problems, std::vector<SourceProblem>{});
        QCOMPARE(int(contents.notes.size()), notes);
        // A row with no note expects exactly one empty note reported; a row with notes expects
        // none.
        QCOMPARE(contents.emptyNotes, notes == 0 ? 1 : 0);
        if (notes > 0) {
            const TitleAndText parts = titleAndText(contents.notes.front());
            QCOMPARE(parts.title, title);
            // The sizes are compared first, so a failure on the 100,000-character texts shows the
            // length difference rather than two huge strings.
            QCOMPARE(parts.text.size(), text.size());
            QCOMPARE(parts.text, text);
        }
    }

    // A file that cannot be read is named with its reason; the rest is read all the same.
    void unreadableFilesAreNamed() {
        QTemporaryDir dir;
        // One good file and six files each unreadable in its own way. Every failure must be named
        // with its reason while the good file still comes in.
        QVERIFY(writeFile(dir.filePath("good.txt"), "Good\nstill comes in"));
        QVERIFY(writeFile(dir.filePath("broken.note"), "<note><title>x</ti"));
        QVERIFY(writeFile(dir.filePath("other.note"), "<html/>"));
        QVERIFY(writeFile(dir.filePath("picture.txt"), QByteArray("PNG\0\0\0", 6)));
        QVERIFY(writeFile(dir.filePath("bad.json"), "{\"Home\": 3}"));
        // A named pipe would block a reader opened on it with no writer, so it has to be refused
        // as not a regular file before any read.
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("pipe.txt")).constData(), 0600) == 0);
        // Sparse: larger than the limit without taking the room.
        QFile huge(dir.filePath("huge.md"));
        // resize on a new file leaves it sparse, so the check needs no real disk room. The limit
        // plus 1 MiB shows as 65.0 MB against 64.0 MB in the reason.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(kMaxSourceFileBytes + 1024 * 1024));
        huge.close();

        const SourceContents contents = readSource(dir.path());

        // Only good.txt yields a note. Its title field stays empty and its text keeps the first
        // line, since titleAndText is not applied here.
        QCOMPARE(contents.notes.size(), 1u);
        QCOMPARE(contents.notes.front().title, QString());
        QCOMPARE(contents.notes.front().text, QStringLiteral("Good\nstill comes in"));
        QStringList problems;
        for (const SourceProblem& problem : contents.problems) {
            problems << QFileInfo(problem.file).fileName() + ": " + problem.reason;
        }
        // The problems come back ordered by file name, each with the exact sentence the report
        // shows.
        QCOMPARE(problems,
                 (QStringList{
                     "bad.json: it is not a Sticky notes file (‘Home’ is no list of notes)",
                     "broken.note: it is not valid XML (line 1: Premature end of "
                     "document.)",
                     "huge.md: it is too large (65.0 MB; at most 64.0 MB can be "
                     "imported)",
                     "other.note: it is not a Gnote or Tomboy note",
                     "picture.txt: it is not a text file", "pipe.txt: it is not a regular file"}));
    }

    void nothingToReadIsSaid() {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("photo.jpg"), "x"));
        // A folder with files of no known kind gives no notes and one problem naming the folder
        // itself.
        const SourceContents empty = readSource(dir.path());
        QCOMPARE(empty.notes.size(), 0u);
        QCOMPARE(empty.problems,
                 (std::vector<SourceProblem>{{dir.path(), "it holds no notes of a known kind"}}));
        // A missing path gives one problem naming that path.
        const SourceContents missing = readSource(dir.filePath("gone.txt"));
        QCOMPARE(missing.problems,
                 (std::vector<SourceProblem>{{dir.filePath("gone.txt"), "it cannot be found"}}));
    }

    // A reading that is called off stops between files.
    void cancelledReadingStops() {
        QTemporaryDir dir;
        for (int i = 0; i < 5; ++i) {
            QVERIFY(writeFile(dir.filePath(QString("n%1.txt").arg(i)), "x"));
        }
        // The flag is already set when reading starts, so the reader stops before the first file
        // and returns no notes.
        std::atomic_bool cancelled{true};
        QCOMPARE(readSource(dir.path(), &cancelled).notes.size(), 0u);
    }
};

QTEST_GUILESS_MAIN(TestReaders)
#include "tst_readers.moc"
