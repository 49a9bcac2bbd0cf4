// The data file changed by a sync tool while the program runs: the version from another
// computer is merged with the messages here, message by message, and written back; what
// belongs to a message (the current message, an edit in progress, a note window) follows it;
// conflict copies left beside the file are merged and moved aside.

#include "ClientDataSet.h"
#include "Clock.h"
#include "DataFile.h"
#include "DataFileSession.h"
#include "MainU.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "Merge.h"
#include "MessageFiles.h"
#include "NoteU.h"
#include "NotesController.h"
#include "OutsideChangeWatcher.h"
#include "Screen.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>
#include <functional>

#include <sqlite3.h>

using namespace pinleaf;
using namespace pinleaf::test;

// Each test starts from a data file holding messages 1 to 3 and builds the window. It then
// imitates another computer by changing a copy of that file in a second table that has its own
// installation id and, optionally, a fixed clock. The session's CheckOutsideChange or
// MergeConflictCopies is called directly, and the table, the file, notices_ and errors_ are
// compared afterwards.
class TestOutsideMerge : public MainWindowFixture {
    Q_OBJECT

  private slots:
    // Every test here assumes a 1024 by 768 screen.
    void initTestCase() { setScreenSizeForTesting(QSize(1024, 768)); }

    void init() {
        MainWindowFixture::init();
        // file_ is the absolute path of the data file that the window opens and the helpers copy.
        // It is rewritten after the fixture's own init, before every test.
        file_ = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
        datafile::write(file_, {message(1, "one"), message(2, "two"), message(3, "three")});
    }

    void cleanup() {
        // The clock is given a null QDateTime before the fixture's cleanup, so a test that moved
        // it leaves no fixed time behind.
        setNowForTesting(QDateTime());
        MainWindowFixture::cleanup();
    }

    // --- The data file changed on another computer ---

    void changesOfBothSidesAreMerged_data() {
        QTest::addColumn<QString>("theirTitle");  // message 1 elsewhere ("" unchanged)
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("notice");
        // Here message 1 is retitled. There, 3 is retitled, 2 is deleted and 7 is added: three
        // changes, none overlapping, all merged.
        QTest::newRow("different messages")
            << QString() << QStringList{"one, here", "three, there", "seven"}
            << "3 messages changed on another computer.";
        // When message 1 is also retitled there, both versions stay. This side's version keeps the
        // message, the other becomes a new message with the Conflict prefix, and the count rises
        // to 4, one of them changed on both sides.
        QTest::newRow("one message on both sides")
            << "one, there"
            << QStringList{"one, here", "three, there", "seven", "Conflict: one, there"}
            << "4 messages changed on another computer (1 of them was changed here too: both "
               "versions are kept, the other one as a message titled \u201cConflict: "
               "\u2026\u201d).";
    }

    void changesOfBothSidesAreMerged() {
        QFETCH(QString, theirTitle);
        QFETCH(QStringList, titles);
        QFETCH(QString, notice);
        makeWindow();
        TClientDataSet& table = ours();
        setTitle(table, 1, QStringLiteral("one, here"));
        // The other side's clock reads 1000 ms, so its stamps come before this side's.
        changeElsewhere(
            [&](TClientDataSet& there) {
                if (!theirTitle.isEmpty()) {
                    setTitle(there, 1, theirTitle);
                }
                setTitle(there, 3, QStringLiteral("three, there"));
                QVERIFY(there.FindKey(2));
                there.Delete();
                there.InsertRecord(message(7, "seven"));
            },
            /*created*/ 1000);

        window_->session().CheckOutsideChange();
        QCOMPARE(titlesOf(table), titles);
        QCOMPARE(titlesIn(file_), titles);
        QCOMPARE(notices_, QStringList{notice});
        QVERIFY(errors_.isEmpty());
        // No conflict file is left in the folder: the conflict lives on only as a message.
        QVERIFY(QDir::current().entryList({QStringLiteral("*conflict*")}).isEmpty());
        // The merge is written with its stamps: the next merge knows what happened here.
        const merge::Side written = merge::readSide(file_);
        // The written side equals the table's posted side and holds one deletion, that of message
        // 2.
        QCOMPARE(written, table.PostedSide());
        QCOMPARE(written.deletions.size(), std::size_t(1));
        // This installation's changes carry its identity, made once.
        const QString installation =
            TRegIniFile(settings::kCompanyKey)
                .ReadString(settings::kSection, settings::kInstallationId.name, QString());
        // The installation id is 32 lowercase hex digits stored in the settings, and it stamps
        // message 1, which was changed here.
        QVERIFY(
            QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(installation).hasMatch());
        QCOMPARE(written.messages[0].stamp.changedBy, installation);

        // Saved on as usual afterwards.
        setTitle(table, 7, QStringLiteral("seven, later"));
        // An ordinary save after the merge still reaches the merged file.
        table.SaveChanges();
        QVERIFY(titlesIn(file_).contains(QStringLiteral("seven, later")));
    }

    void nothingNewIsNeitherToldNorWritten() {
        makeWindow();
        TClientDataSet& table = ours();
        // Another computer writes the same version again.
        changeElsewhere([](TClientDataSet& there) { there.SaveAs(there.FileName()); });
        const QByteArray before = bytesOf(file_);
        window_->session().CheckOutsideChange();
        QCOMPARE(bytesOf(file_), before);
        QVERIFY(errors_.isEmpty());
        QVERIFY(notices_.isEmpty());
        // The table works on that file from now on.
        setTitle(table, 2, QStringLiteral("two, here"));
        table.SaveChanges();
        // That save lands in the file that replaced the old one, with all three messages.
        QCOMPARE(titlesIn(file_), (QStringList{"one", "two, here", "three"}));
    }

    // Both computers made a message 3; the one made elsewhere came first and keeps the number,
    // this side's becomes message 4, and what showed it follows.
    void currentMessageAndEditFollowTheirMessage_data() {
        // renumber only adds their message 3; delete also removes this side's copy there; change
        // also retitles that copy there.
        QTest::addColumn<QString>("elsewhere");
        // When true, an edit to the shown message is still being typed while the merge runs.
        QTest::addColumn<bool>("typing");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("number");  // of the message shown after the merge
        QTest::newRow("renumbered, shown")
            << "renumber" << false << QStringList{"one", "two", "their three", "ours"} << "4";
        QTest::newRow("renumbered, typed into")
            << "renumber" << true << QStringList{"one", "two", "their three", "ours"} << "4";
        QTest::newRow("deleted, typed into")
            << "delete" << true << QStringList{"one", "two", "their three"} << "4";
        QTest::newRow("changed, typed into")
            << "change" << true
            << QStringList{"one", "two", "their three", "ours", "Conflict: ours, there"} << "4";
    }

    void currentMessageAndEditFollowTheirMessage() {
        QFETCH(QString, elsewhere);
        QFETCH(bool, typing);
        QFETCH(QStringList, titles);
        QFETCH(QString, number);
        QFile::remove(file_);
        // The file is reset to two messages, so message 3 is the one both sides make.
        datafile::write(file_, {message(1, "one"), message(2, "two")});
        makeWindow();
        TClientDataSet& table = ours();
        // This side's message 3 is saved before the copy is taken, so the other side holds it as
        // well.
        table.InsertRecord(message(3, "ours"));
        table.SaveChanges();
        changeElsewhere(
            [&](TClientDataSet& there) {
                // Added with a clock of 1000 ms, earlier than here, so theirs keeps number 3.
                there.InsertRecord(message(3, "their three"));
                if (elsewhere == QLatin1String("change")) {
                    // setTitle takes the first message 3 in file order, which is this side's, so
                    // both sides changed it and a Conflict message results.
                    setTitle(there, 3, QStringLiteral("ours, there"));
                } else if (elsewhere == QLatin1String("delete")) {
                    // With no index the table follows file order: Last is their new message and
                    // Prior is this side's, which is checked by title before it is deleted.
                    there.SetIndexName(QString());
                    there.Last();
                    there.Prior();
                    QCOMPARE(there.FieldByName(fields::kTitle).AsString(), QStringLiteral("ours"));
                    there.Delete();
                }
            },
            /*created*/ 1000);

        const MainFormUi& ui = form_->ui();
        QCOMPARE(ui.TitleEdit->text(), QStringLiteral("ours"));
        QString typed;
        int caret = 0;
        if (typing) {
            ui.MessageMemo->setFocus();
            ui.MessageMemo->moveCursor(QTextCursor::End);
            QTest::keyClicks(ui.MessageMemo, QStringLiteral(" typed"));
            // Moving one character left puts the caret off the text's end, so the check after the
            // merge shows the caret was kept.
            ui.MessageMemo->moveCursor(QTextCursor::Left);
            typed = ui.MessageMemo->toPlainText();
            caret = ui.MessageMemo->textCursor().position();
        }
        window_->session().CheckOutsideChange();
        if (typing) {
            // Still being typed, as it was.
            QCOMPARE(ui.MessageMemo->toPlainText(), typed);
            QCOMPARE(ui.MessageMemo->textCursor().position(), caret);
            // The edit is still unposted after the merge and is posted here.
            QVERIFY(table.Modified());
            table.Post();
        }
        QCOMPARE(ui.TitleEdit->text(), QStringLiteral("ours"));
        // In every row, the shown message now carries number 4.
        QCOMPARE(table.FieldByName(fields::kNumber).AsString(), number);
        if (typing) {
            QCOMPARE(table.FieldByName(fields::kMessage).AsString(), typed);
            // A typed-into message survives with its title even when deleted there, so the list
            // gets exactly one ours, at index 3. Below, only the count and membership are checked.
            titles.removeAll(QStringLiteral("ours"));
            titles.insert(3, QStringLiteral("ours"));
        }
        table.SaveChanges();
        QCOMPARE(titlesIn(file_).size(), titles.size());
        for (const QString& title : titles) {
            QVERIFY2(titlesIn(file_).contains(title), qPrintable(title));
        }
    }

    // A note window shows its message by number: it follows the message through the hook the
    // program fills.
    void undockedNoteFollowsItsMessage_data() {
        QTest::addColumn<QString>("elsewhere");
        QTest::addColumn<bool>("typedInNote");
        QTest::addColumn<int>("noteNumber");  // 0: the note closed
        // The message's text and flags: "text" as message() makes them, "empty" no text and
        // no flags set (as a new message has them), "lines" a text of two lines.
        QTest::addColumn<QString>("content");
        // The note closes only when its message is deleted there and nothing was typed into the
        // note. Text typed into the note keeps the message alive as number 4.
        QTest::newRow("renumbered") << "renumber" << false << 4 << "text";
        QTest::newRow("deleted") << "delete" << false << 0 << "text";
        QTest::newRow("deleted, typed into the note") << "delete" << true << 4 << "text";
        QTest::newRow("deleted, an empty message") << "delete" << false << 0 << "empty";
        QTest::newRow("deleted, a text of two lines") << "delete" << false << 0 << "lines";
    }

    void undockedNoteFollowsItsMessage() {
        QFETCH(QString, elsewhere);
        QFETCH(bool, typedInNote);
        QFETCH(int, noteNumber);
        QFETCH(QString, content);
        QFile::remove(file_);
        datafile::write(file_, {message(1, "one"), message(2, "two")});
        makeWindow();
        const MainFormUi& u = form_->ui();
        // The controller gets the form's undock actions, memo and calendar panel, plus the
        // window's session, editing, commands, settings key and the fixture's dialogs, with form_
        // as its parent.
        auto* notes =
            new NotesController({.MainForm = form_,
                                 .Undock1 = u.Undock1,
                                 .Undock2 = u.Undock2,
                                 .MessageMemo = u.MessageMemo,
                                 .MonthCalendarPanel = u.MonthCalendarPanel},
                                window_->session(), window_->editing(), window_->commands(),
                                window_->SettingsKey(), dialogs_, form_);
        // The hook receives a map from old to new numbers and the removed records; forwarding both
        // is how the notes follow their messages.
        window_->session().SetMessagesMovedHook(
            [notes](const std::map<int, int>& renumbered, const std::map<int, Record>& removed) {
                notes->FollowMessages(renumbered, removed);
            });
        TClientDataSet& table = ours();
        Record ours3 = message(3, "ours");
        if (content == QLatin1String("empty")) {
            // An empty message has no text, and its locked and finished values are left empty.
            ours3[MESSAGE] = ours3[LOCKED] = ours3[FINISHED] = FieldValue{};
        } else if (content == QLatin1String("lines")) {
            // The two lines are separated by CRLF.
            ours3[MESSAGE] = QStringLiteral("line one\r\nline two");
        }
        table.InsertRecord(ours3);
        table.SaveChanges();
        // Undocking takes the current message, the newly inserted 3, into a note window.
        notes->Undock1Click();
        TNoteForm* note = notes->NoteOf(3);
        QVERIFY(note);
        if (typedInNote) {
            // The text goes only into the note's memo, not into its message.
            note->MessageMemo->setPlainText(QStringLiteral("typed in the note"));
        }
        changeElsewhere(
            [&](TClientDataSet& there) {
                there.InsertRecord(message(3, "their three"));
                if (elsewhere == QLatin1String("delete")) {
                    there.SetIndexName(QString());
                    there.Last();
                    there.Prior();
                    there.Delete();
                }
            },
            1000);

        // The QPointer turns null if the note is deleted during the merge, so the checks below can
        // test that it still exists.
        QPointer<TNoteForm> shown(note);
        window_->session().CheckOutsideChange();
        if (noteNumber == 0) {
            // A closed note leaves no notes and no undocked numbers, and this side's message is
            // gone from the table.
            QVERIFY(notes->Notes().empty());
            QVERIFY(window_->session().UndockedNumbers().empty());
            QCOMPARE(titlesOf(table), (QStringList{"one", "two", "their three"}));
            return;
        }
        QVERIFY(shown && !shown->Docked());
        QCOMPARE(shown->NoteNumber, noteNumber);
        QVERIFY(window_->session().UndockedNumbers().contains(noteNumber));
        QCOMPARE(shown->IconLabel->text(), QString::number(noteNumber));
        // Message 3 is theirs now, and shows; the note's message is hidden.
        QCOMPARE(table.Filter(), QStringLiteral("(NUMBER <> %1)").arg(noteNumber));
        table.SetIndexName(QStringLiteral("NumberAs"));
        QVERIFY(table.FindKey(3));
        QCOMPARE(table.FieldByName(fields::kTitle).AsString(), QStringLiteral("their three"));
        // Docked, its text goes into its message.
        shown->close();
        table.SetFilter(QString());
        table.SetIndexName(QStringLiteral("NumberAs"));
        // With the filter cleared, the docked message is found under its new number. It holds the
        // note's text if any was typed there, otherwise the text message() gives number 3.
        QVERIFY(table.FindKey(noteNumber));
        QCOMPARE(table.FieldByName(fields::kTitle).AsString(), QStringLiteral("ours"));
        QCOMPARE(table.FieldByName(fields::kMessage).AsString(),
                 typedInNote ? QStringLiteral("typed in the note") : QStringLiteral("text 3"));
    }

    // --- Conflict copies beside the data file ---

    void conflictCopyNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("copy");
        // Names in the patterns of several sync tools, and in the program's own pattern, count as
        // copies of Pinleaf.cds.
        QTest::newRow("Syncthing") << "Pinleaf.sync-conflict-20261213-081502-ABCDEF7.cds" << true;
        QTest::newRow("Nextcloud") << "Pinleaf (conflicted copy 2026-12-13 081502).cds" << true;
        QTest::newRow("Dropbox") << "Pinleaf (Ann's conflicted copy 2026-12-13).cds" << true;
        QTest::newRow("own") << "Pinleaf (conflict 2026-12-13 08-15-02).cds" << true;
        // The data file itself, another base name, a longer base name, another suffix and a backup
        // name are not copies.
        QTest::newRow("the data file") << "Pinleaf.cds" << false;
        QTest::newRow("another data file's copy")
            << "Work.sync-conflict-20261213-081502-ABCDEF7.cds" << false;
        QTest::newRow("a longer name")
            << "Pinleaf2.sync-conflict-20261213-081502-ABCDEF7.cds" << false;
        QTest::newRow("another suffix")
            << "Pinleaf (conflicted copy 2026-12-13 081502).txt" << false;
        QTest::newRow("a backup") << "Pinleaf.cds.damaged" << false;
    }

    void conflictCopyNames() {
        QFETCH(QString, name);
        QFETCH(bool, copy);
        // isConflictCopyName compares a bare file name with the data file's name.
        QCOMPARE(isConflictCopyName(name, QStringLiteral("Pinleaf.cds")), copy);
    }

    void conflictCopiesAreMergedAndMovedAside() {
        const QString syncthing =
            QStringLiteral("Pinleaf.sync-conflict-20261213-081502-ABCDEF7.cds");
        const QString other = QStringLiteral("Work.sync-conflict-20261213-081502-ABCDEF7.cds");
        makeWindow();
        TClientDataSet& table = ours();
        // Another computer's version set aside by the sync tool, and a copy of another file.
        copyElsewhere(syncthing,
                      [](TClientDataSet& there) { there.InsertRecord(message(8, "eight")); });
        // The same bytes under another data file's copy name must be left where they are.
        QVERIFY(QFile::copy(QDir::current().filePath(syncthing), other));
        // Its name taken in the folder the copies go to: the copy gets a name of its own.
        const QDir merged(mergedCopiesFolder());
        QVERIFY(QDir().mkpath(merged.path()));
        // A file already holding the copy's name in the destination folder forces the moved copy
        // to take a numbered name.
        QFile taken(merged.filePath(syncthing));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.write("earlier");
        taken.close();

        // One call adds message 8 to the table and the file, gives one notice naming the copy, and
        // moves the copy aside.
        window_->session().MergeConflictCopies();
        QCOMPARE(titlesOf(table), (QStringList{"one", "two", "three", "eight"}));
        QCOMPARE(titlesIn(file_), (QStringList{"one", "two", "three", "eight"}));
        QCOMPARE(notices_.size(), 1);
        QVERIFY2(notices_[0].startsWith(QStringLiteral(
                     "1 message changed on another computer, from the conflict copy")) &&
                     notices_[0].contains(syncthing),
                 qPrintable(notices_[0]));
        QVERIFY(!QFileInfo::exists(syncthing));
        QVERIFY(QFileInfo::exists(other));
        // The existing file keeps its bytes, and the moved copy gets " (2)" before its suffix.
        QCOMPARE(bytesOf(merged.filePath(syncthing)), QByteArray("earlier"));
        const QString moved = merged.filePath(
            QStringLiteral("Pinleaf.sync-conflict-20261213-081502-ABCDEF7 (2).cds"));
        QCOMPARE(titlesIn(moved), (QStringList{"one", "two", "three", "eight"}));
        // Only the owner may use the moved copy (0600) and the folder (0700).
        QCOMPARE(modeOf(moved), 0600);
        QCOMPARE(modeOf(merged.path()), 0700);
    }

    void unmergeableCopyStaysAndIsToldOnce_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("why");
        QTest::newRow("damaged") << "damaged"
                                 << "not a Pinleaf data file";
        QTest::newRow("newer format") << "newer"
                                      << "newer";
    }

    void unmergeableCopyStaysAndIsToldOnce() {
        QFETCH(QString, how);
        QFETCH(QString, why);
        const QString copy = QStringLiteral("Pinleaf (conflicted copy 2026-12-13 081502).cds");
        makeWindow();
        copyElsewhere(copy, [](TClientDataSet& there) { there.InsertRecord(message(8, "eight")); });
        if (how == QLatin1String("damaged")) {
            QFile file(copy);
            // The damaged copy is cut down to bytes that do not form a data file.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("the first bytes of a file on its way");
        } else {
            // The newer copy is opened as an SQLite database and gets user_version 3, which the
            // merge is expected to report as newer.
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(copy).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "PRAGMA user_version = 3", nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        // The bytes of both files are taken, so any write by either merge call would show.
        const QByteArray before = bytesOf(copy);
        const QByteArray data = bytesOf(file_);

        window_->session().MergeConflictCopies();
        // Two calls check that the report is not repeated: still one error, naming the copy, the
        // reason and that the copy stays, with nothing moved aside.
        window_->session().MergeConflictCopies();
        QCOMPARE(bytesOf(copy), before);
        QCOMPARE(bytesOf(file_), data);
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains(copy) && errors_[0].contains(why, Qt::CaseInsensitive) &&
                     errors_[0].contains(QStringLiteral("stays")),
                 qPrintable(errors_[0]));
        QVERIFY(QDir(mergedCopiesFolder()).isEmpty());
    }

    void mergedCopiesGoAfterThirtyDays() {
        // The fixed clock stamps the move; pruning is then asked at two later times.
        setNowForTesting(QDateTime(QDate(2026, 12, 1), QTime(12, 0)));
        const QString copy = QStringLiteral("Pinleaf (conflict 2026-12-01 11-00-00).cds");
        makeWindow();
        copyElsewhere(copy, [](TClientDataSet&) {});
        window_->session().MergeConflictCopies();
        const QString moved = QDir(mergedCopiesFolder()).filePath(copy);
        QVERIFY(QFileInfo::exists(moved));
        // 29 days after the move the copy stays; a minute past 30 days it is deleted.
        pruneMergedCopies(QDateTime(QDate(2026, 12, 30), QTime(12, 0)));
        QVERIFY(QFileInfo::exists(moved));
        pruneMergedCopies(QDateTime(QDate(2026, 12, 31), QTime(12, 1)));
        QVERIFY(!QFileInfo::exists(moved));
    }

    // --- Whole-file writes keep what the merge needs ---

    void wholeFileWritesKeepTheStamps_data() {
        // Each row is one way a whole file gets written: the recovery file, the daily backup, and
        // the conflict copy made when the data file cannot be read.
        QTest::addColumn<QString>("write");
        QTest::newRow("recovery file") << "recovery";
        QTest::newRow("daily backup") << "backup";
        QTest::newRow("conflict copy of an unreadable data file") << "conflict";
    }

    void wholeFileWritesKeepTheStamps() {
        QFETCH(QString, write);
        makeWindow();
        TClientDataSet& table = ours();
        table.SetIndexName(QStringLiteral("NumberAs"));
        QVERIFY(table.FindKey(2));
        // Deleting 2 and adding 5 give the posted side a deletion and a new stamp, and each
        // written file must carry both.
        table.Delete();
        table.InsertRecord(message(5, "five"));
        // side is taken before any write, so every path is compared with the same stamps.
        const merge::Side side = table.PostedSide();
        QString path;
        if (write == QLatin1String("recovery")) {
            path = window_->session().SaveRecoveryFile();
        } else if (write == QLatin1String("backup")) {
            // Tomorrow's first opening keeps a backup of the file as it was read.
            table.SaveChanges();
            // The window is destroyed and the clock moved one day on, so the next opening is the
            // first of a new day and keeps a backup.
            window_.reset();
            setNowForTesting(Now().addDays(1));
            makeWindow();
            const QDir backups(user_.filePath(QStringLiteral("data/pinleaf/backups")));
            const QStringList kept =
                backups.entryList({QStringLiteral("Pinleaf.*.cds")}, QDir::Files, QDir::Name);
            QVERIFY(!kept.isEmpty());
            // Backups are listed by name, and the last one is taken.
            path = backups.filePath(kept.last());
        } else {
            QFile file(file_);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // With the data file unreadable, the check keeps this side's table as a conflict copy
            // in the current folder.
            file.write("the first bytes of a file on its way");
            file.close();
            window_->session().CheckOutsideChange();
            const QStringList copies = QDir::current().entryList({QStringLiteral("*conflict*")});
            QCOMPARE(copies.size(), 1);
            path = copies[0];
            // The report about the unreadable file is expected here and is dropped from the
            // collected errors.
            errors_.clear();
        }
        QVERIFY(!path.isEmpty());
        // The stamps read back from the written file must equal the table's posted side.
        QCOMPARE(merge::readSide(path), side);
    }

  private:
    // This is the window's own table, the one the tests change and compare.
    TClientDataSet& ours() const { return *form_->ui().ClientDataSet1; }

    // The result lists the titles of the posted records, in the order PostedRecords gives them.
    static QStringList titlesOf(TClientDataSet& table) {
        QStringList titles;
        for (const Record& r : table.PostedRecords()) {
            titles << std::get<QString>(r[TITLE]);
        }
        return titles;
    }

    // Gives the `which`-th message numbered `number` (in file order) the title `title`; the
    // number order is in force afterwards.
    static void setTitle(TClientDataSet& table, int number, const QString& title, int which = 0) {
        // Without an index the walk follows file order, so which counts duplicate numbers in that
        // order. The post-decrement makes which 0 match the first one.
        table.SetIndexName(QString());
        table.First();
        while (!table.Eof()) {
            if (table.FieldByName(fields::kNumber).AsInteger() == number && which-- == 0) {
                table.Edit();
                table.FieldByName(fields::kTitle).SetAsString(title);
                table.Post();
                table.SetIndexName(QStringLiteral("NumberAs"));
                return;
            }
            table.Next();
        }
        // Reaching the end without a match fails the test.
        QFAIL("no such message");
    }

    // Another computer's version of the data file at `path` (in the current folder): the data
    // file as it is now, changed by `change` in a table of another installation whose clock
    // reads `created` ms (unless 0).
    void copyElsewhere(const QString& path, const std::function<void(TClientDataSet&)>& change,
                       qint64 created = 0) {
        // Any earlier file at path is removed first, because QFile::copy does not overwrite.
        QFile::remove(path);
        QVERIFY(QFile::copy(file_, path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        TClientDataSet there;
        // A fixed installation id marks the other side's changes; a nonzero created fixes that
        // side's clock, and so its stamps, to that many ms.
        there.SetInstallationId(QStringLiteral("there"));
        if (created != 0) {
            there.SetClockForTesting([created] { return created; });
        }
        there.SetFileName(path);
        there.Open();
        // The NumberAs index on the number field lets change find messages with FindKey by number.
        there.AddIndex(QStringLiteral("NumberAs"), fields::kNumber, false);
        there.SetIndexName(QStringLiteral("NumberAs"));
        change(there);
        there.Close();
    }

    // The same, put in the data file's place as a sync tool does: a new file renamed over it.
    void changeElsewhere(const std::function<void(TClientDataSet&)>& change, qint64 created = 0) {
        // The copy is built under user_ and then std::rename puts it in the data file's place, so
        // the data file is replaced rather than written in place.
        const QString there = user_.filePath(QStringLiteral("there.cds"));
        copyElsewhere(there, change, created);
        QCOMPARE(
            std::rename(QFile::encodeName(there).constData(), QFile::encodeName(file_).constData()),
            0);
    }

    // The absolute path of the data file, set in init.
    QString file_;
};

QTEST_MAIN(TestOutsideMerge)
#include "tst_outsidemerge.moc"
