// The data-file session as a user meets it when things go wrong: a crash while typing, a file
// that cannot be written, another program changing the file, paths and the message shown at
// start-up.

#include "ClientDataSet.h"
#include "DataFile.h"
#include "DataFileSession.h"
#include "ErrorReport.h"
#include "MainU.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "MessageFiles.h"
#include "RegIniFile.h"
#include "Screen.h"
#include "Settings.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace pinleaf;
using namespace pinleaf::test;

namespace {

// Registry key path built from the company key plus "\Pinleaf". remembered() reads under it, and
// the damaged-settings test writes it as the section header of the settings text.
const QString kMain = settings::kCompanyKey + QStringLiteral("\\Pinleaf");

// Reads a value back through RegistryStore from the current user's settings file under kMain, so a
// check looks at what reached stored settings rather than at the window's state.
QString remembered(const QString& name) {
    return RegistryStore(RegistryStore::currentUserFile()).value(kMain, name);
}

// Writes a string setting through TRegIniFile under settings::kSection, keyed by the entry's name.
// It is used to seed a setting before a window starts.
void remember(const settings::Entry<QString>& entry, const QString& value) {
    TRegIniFile(settings::kCompanyKey).WriteString(settings::kSection, entry.name, value);
}

}  // namespace

// Each test writes its data file, starts one or more MainWindow objects and inspects the file
// afterwards. errors_, confirm_, dialogs_, user_, message() and titlesIn() come from the fixture.
// A window block that ends without form().close() is treated as a killed program with no exit
// save.
class TestDataSession : public test::MainWindowFixture {
    Q_OBJECT

  private slots:
    // Runs once before all tests and fixes the screen at 1024x768, so every window starts with the
    // same geometry.
    void initTestCase() { setScreenSizeForTesting(QSize(1024, 768)); }

    // The fixture's init runs first. file_ then becomes the absolute path of Pinleaf.cds in the
    // current directory, which later tests compare whole against DataFilePath() and the remembered
    // location.
    void init() {
        MainWindowFixture::init();
        file_ = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
    }

    // Clears any write-failure hook installed by failSavesTo() before the fixture's cleanup, so a
    // failing disk does not carry into the next test.
    void cleanup() {
        datafile::setWriteFailureForTesting({});
        MainWindowFixture::cleanup();
    }

    // --- The message being typed survives a crash ---

    void editInProgressSurvivesCrash() {
        // message(1, ...) gives a record whose MESSAGE is "text 1", as the load below shows.
        // Typing " and more" at the end therefore yields "text 1 and more".
        datafile::write(file_, {message(1, "one"), message(2, "two")});
        {
            // This window is never closed. Leaving the block is the kill, with no exit save.
            MainWindow window({QStringLiteral("pinleaf")});
            const MainFormUi& ui = window.form().ui();
            // The timer is found by object name. It must exist and must be idle before any key is
            // pressed, so the check below proves that typing started it.
            QTimer* editTimer = window.form().findChild<QTimer*>(QStringLiteral("EditTimer"));
            QVERIFY(editTimer);
            QVERIFY(!editTimer->isActive());
            ui.MessageMemo->setFocus();
            ui.MessageMemo->moveCursor(QTextCursor::End);
            QTest::keyClicks(ui.MessageMemo, QStringLiteral(" and more"));
            // Typing starts the timer; it runs out within two seconds of the last key.
            QVERIFY(editTimer->isActive());
            QVERIFY(editTimer->interval() <= 2000);
            // The typed text is still an unposted edit: the table stays in Edit state, and nothing
            // has yet reached the records.
            QCOMPARE(ui.ClientDataSet1->State(), DataSetState::Edit);
            // Writes the unposted edit into the file's unsaved part. records[0] still holds "text
            // 1", while unsaved holds the one edited record.
            window.session().KeepEditInProgress();
            // Kept beside the messages, which are not touched.
            const datafile::Contents contents = datafile::load(file_);
            QCOMPARE(contents.records[0][MESSAGE], FieldValue(QStringLiteral("text 1")));
            QCOMPARE(contents.unsaved.size(), std::size_t(1));
            QCOMPARE(std::get<QString>(contents.unsaved[0].record[MESSAGE]),
                     QStringLiteral("text 1 and more"));
            // The program is killed here: no exit save.
        }
        {
            // The second start restores the kept text into the memo. The table is in Browse, so
            // the restored text is not an open edit.
            MainWindow window({QStringLiteral("pinleaf")});
            const MainFormUi& ui = window.form().ui();
            QCOMPARE(ui.MessageMemo->toPlainText(), QStringLiteral("text 1 and more"));
            QCOMPARE(ui.ClientDataSet1->State(), DataSetState::Browse);
            // A save-timer tick followed by WaitForSaves moves the kept text into the records.
            // After that the unsaved part must be empty.
            window.session().SaveTimerTimer();
            window.form().ui().ClientDataSet1->WaitForSaves();
            const datafile::Contents contents = datafile::load(file_);
            QCOMPARE(contents.records[0][MESSAGE], FieldValue(QStringLiteral("text 1 and more")));
            QVERIFY(contents.unsaved.empty());
            // This start ends cleanly, so the unsaved part stays empty. errors_ must hold nothing
            // from either start.
            window.form().close();
        }
        QVERIFY(errors_.isEmpty());
    }

    void cleanExitLeavesNothingBehind() {
        datafile::write(file_, {message(1, "one")});
        {
            MainWindow window({QStringLiteral("pinleaf")});
            const MainFormUi& ui = window.form().ui();
            // end(false) moves the cursor to the end without selecting, so "!" is appended and
            // "one" becomes "one!".
            ui.TitleEdit->setFocus();
            ui.TitleEdit->end(false);
            QTest::keyClicks(ui.TitleEdit, QStringLiteral("!"));
            window.session().KeepEditInProgress();
            // Before the close, the kept edit is in the file's unsaved part.
            QCOMPARE(datafile::load(file_).unsaved.size(), std::size_t(1));
            // A clean close saves the edit into the records and clears the unsaved part.
            window.form().close();
        }
        const datafile::Contents contents = datafile::load(file_);
        QVERIFY(contents.unsaved.empty());
        QCOMPARE(contents.records[0][TITLE], FieldValue(QStringLiteral("one!")));
    }

    // --- The window first, then the file ---

    void fileOpensAfterTheWindowIsPainted() {
        datafile::write(file_, {message(1, "one"), message(2, "two")});
        // openAfterFirstPaint defers reading the data file until the window has painted. Until
        // then DataFilePending() is true and the table is inactive.
        MainWindow window({QStringLiteral("pinleaf")}, StartOptions{.openAfterFirstPaint = true});
        const MainFormUi& ui = window.form().ui();
        // Shown, but nothing read yet: the window paints before the file is read.
        QVERIFY(window.form().isVisible());
        QVERIFY(!ui.ClientDataSet1->Active());
        QVERIFY(window.session().DataFilePending());
        // paints counts paint events on TitleEdit. openBeforePaint records whether the table was
        // already active at the first one.
        int paints = 0;
        bool openBeforePaint = false;
        struct PaintSpy : QObject {
            std::function<void()> onPaint;
            // Returns false so every paint still reaches the widget. The filter only observes.
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) {
                    onPaint();
                }
                return false;
            }
        } spy;
        spy.onPaint = [&] {
            if (paints++ == 0) {
                openBeforePaint = ui.ClientDataSet1->Active();
            }
        };
        // The filter goes on TitleEdit, a child shown with the form, so its first paint happens
        // during the form's first paint.
        ui.TitleEdit->installEventFilter(&spy);
        QVERIFY(QTest::qWaitForWindowExposed(&window.form()));
        // QTRY_VERIFY keeps processing events until the deferred open has run, or until it times
        // out.
        QTRY_VERIFY(ui.ClientDataSet1->Active());
        QVERIFY(paints > 0);
        QVERIFY(!openBeforePaint);
        // Then as at any opening: the message of the last exit, or the first.
        QCOMPARE(ui.TitleEdit->text(), QStringLiteral("one"));
        QVERIFY(!window.session().DataFilePending());
        window.form().close();
        QVERIFY(errors_.isEmpty());
    }

    void hiddenBeforeThePaintOpensAtTheNextShowing() {
        datafile::write(file_, {message(1, "one")});
        MainWindow window({QStringLiteral("pinleaf")}, StartOptions{.openAfterFirstPaint = true});
        const MainFormUi& ui = window.form().ui();
        // The window is hidden before any paint. processEvents lets queued work run, and the file
        // must still not be opened.
        window.form().hide();
        QCoreApplication::processEvents();
        QVERIFY(!ui.ClientDataSet1->Active());
        // Showing the window again gives the first paint, and that paint opens the file.
        window.form().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.form()));
        QTRY_VERIFY(ui.ClientDataSet1->Active());
        QCOMPARE(ui.TitleEdit->text(), QStringLiteral("one"));
        window.form().close();
    }

    // --- The file's structure is checked after a use that did not end well ---

    void structureCheckedOnlyAfterUncleanEnd() {
        datafile::write(file_, {message(1, "one")});
        // The counter is read as a baseline so that only the checks made by this test are counted.
        const int checks = datafile::structureChecksForTesting();
        {
            // The first use: checked. It ends cleanly.
            MainWindow window({QStringLiteral("pinleaf")});
            QCOMPARE(datafile::structureChecksForTesting(), checks + 1);
            window.form().close();
        }
        {
            // Not checked again; this use is killed (no exit save).
            MainWindow window({QStringLiteral("pinleaf")});
            QCOMPARE(window.form().ui().ClientDataSet1->RecordCount(), 1);
            QCOMPARE(datafile::structureChecksForTesting(), checks + 1);
        }
        {
            MainWindow window({QStringLiteral("pinleaf")});
            QCOMPARE(datafile::structureChecksForTesting(), checks + 2);
            window.form().close();
        }
        QVERIFY(errors_.isEmpty());
    }

    // --- Only changes are written ---

    void openingAndClosingWriteNothing() {
        // The whole file is compared byte for byte before and after. Any rewrite, even one with
        // equal content, changes nothing in the messages but would show up if the bytes differ.
        datafile::write(file_, {message(1, "one"), message(2, QString(70, u'x'))});
        const QByteArray before = bytesOf(file_);
        {
            MainWindow window({QStringLiteral("pinleaf")});
            QCOMPARE(window.form().ui().ClientDataSet1->RecordCount(), 2);
            // Browsing and a post that changes nothing are no changes.
            window.form().ui().ClientDataSet1->Last();
            window.form().ui().ClientDataSet1->Edit();
            window.form().ui().ClientDataSet1->Post();
            window.session().SaveTimerTimer();
            window.form().ui().ClientDataSet1->WaitForSaves();
            window.form().close();
        }
        QCOMPARE(bytesOf(file_), before);
        QVERIFY(errors_.isEmpty());
    }

    // --- A file that cannot be written ---

    void failedSavesAreToldOnceAndRecoveredAtExit() {
        // Saves to file_ fail from here on. The table was already loaded, so opening was
        // unaffected.
        datafile::write(file_, {message(1, "one")});
        MainWindow window({QStringLiteral("pinleaf")});
        TClientDataSet& table = *window.form().ui().ClientDataSet1;
        failSavesTo(file_);
        table.InsertRecord(message(2, "two"));
        window.session().SaveTimerTimer();
        window.form().ui().ClientDataSet1->WaitForSaves();
        // The first failed save is reported once. The message shows the path as "/.../Pinleaf.cds"
        // and carries the hook's reason text.
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains(QStringLiteral("/.../Pinleaf.cds")), qPrintable(errors_[0]));
        QVERIFY2(errors_[0].contains(QStringLiteral("the disk is full")), qPrintable(errors_[0]));
        table.InsertRecord(message(3, "three"));
        window.session().SaveTimerTimer();
        window.form().ui().ClientDataSet1->WaitForSaves();
        // A second failed save adds no second message.
        QCOMPARE(errors_.size(), 1);  // once

        // At exit the messages go to a recovery file, and the user is told its name.
        window.form().close();
        // At close file_ still holds only "one". All three messages went to exactly one recovery
        // file under the user's data folder, readable only by the owner (0600). A second message
        // names that file.
        QCOMPARE(titlesIn(file_), QStringList{"one"});
        const QStringList recovered = recoveryFiles();
        QCOMPARE(recovered.size(), 1);
        QCOMPARE(titlesIn(recovered[0]), (QStringList{"one", "two", "three"}));
        QCOMPARE(modeOf(recovered[0]), 0600);
        QCOMPARE(errors_.size(), 2);
        QVERIFY2(errors_[1].contains(QFileInfo(recovered[0]).fileName()), qPrintable(errors_[1]));
    }

    // A later save writes everything pending, including "two" from the failed save. Only the first
    // failure was reported, and a clean exit needs no recovery file.
    void laterSaveSucceeds() {
        datafile::write(file_, {message(1, "one")});
        MainWindow window({QStringLiteral("pinleaf")});
        TClientDataSet& table = *window.form().ui().ClientDataSet1;
        failSavesTo(file_);
        table.InsertRecord(message(2, "two"));
        window.session().SaveTimerTimer();
        window.form().ui().ClientDataSet1->WaitForSaves();
        // Removing the hook lets the next save reach file_.
        datafile::setWriteFailureForTesting({});
        table.InsertRecord(message(3, "three"));
        window.session().SaveTimerTimer();
        window.form().ui().ClientDataSet1->WaitForSaves();
        QCOMPARE(titlesIn(file_), (QStringList{"one", "two", "three"}));
        QCOMPARE(errors_.size(), 1);
        window.form().close();
        QVERIFY(recoveryFiles().isEmpty());
    }

    void terminationIsNeverHeldByADialog() {
        datafile::write(file_, {message(1, "one")});
        MainWindow window({QStringLiteral("pinleaf")});
        failSavesTo(file_);
        window.form().ui().ClientDataSet1->InsertRecord(message(2, "two"));
        // Termination writes the unsaved "two" to a recovery file without showing a message to the
        // user. ExitSaved() is then true.
        window.TerminationRequested();
        QVERIFY(window.ExitSaved());
        QVERIFY(errors_.isEmpty());  // on stderr only
        QCOMPARE(recoveryFiles().size(), 1);
    }

    void readOnlyFileIsToldAtOpening() {
        // A process with effective user id 0 can write the file despite its permissions, so the
        // read-only case cannot be produced.
        if (::geteuid() == 0) {
            QSKIP("file permissions do not bind root");
        }
        datafile::write(file_, {message(1, "one")});
        // Only read permission for the owner. The window must report this once as it opens.
        QVERIFY(QFile::setPermissions(file_, QFile::ReadOwner));
        MainWindow window({QStringLiteral("pinleaf")});
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains(QStringLiteral("read-only")), qPrintable(errors_[0]));
        window.form().close();
    }

    // --- Another program changes the file ---

    void outsideChangeIsReadAgain() {
        // Record number 2 is stored before the start, so the window opens on message 2, "two".
        datafile::write(file_, {message(1, "one"), message(2, "two"), message(3, "three")});
        TRegIniFile(settings::kCompanyKey)
            .WriteInteger(settings::kSection, settings::kRecordNumber.name, 2);
        MainWindow window({QStringLiteral("pinleaf")});
        const MainFormUi& ui = window.form().ui();
        QCOMPARE(ui.TitleEdit->text(), QStringLiteral("two"));

        // Another computer changes message 2 and deletes message 3; a sync tool puts its
        // version in place.
        const QString there = QDir::current().absoluteFilePath(QStringLiteral("there.cds"));
        QVERIFY(QFile::copy(file_, there));
        {
            TClientDataSet other;
            other.SetInstallationId(QStringLiteral("there"));
            other.SetFileName(there);
            other.Open();
            // An index on the number field lets FindKey(2) and FindKey(3) locate messages by
            // number.
            other.AddIndex(QStringLiteral("NumberAs"), fields::kNumber, false);
            other.SetIndexName(QStringLiteral("NumberAs"));
            QVERIFY(other.FindKey(2));
            other.Edit();
            other.FieldByName(fields::kTitle).SetAsString(QStringLiteral("two, changed elsewhere"));
            other.Post();
            QVERIFY(other.FindKey(3));
            other.Delete();
            other.Close();
        }
        // Removing file_ and renaming the copy over it puts the other version in place, as a sync
        // tool would.
        QVERIFY(QFile::remove(file_) && QFile::rename(there, file_));
        // The reload shows the other version: two records, and the changed title of the current
        // message. One message names another computer.
        window.session().CheckOutsideChange();
        QCOMPARE(ui.ClientDataSet1->RecordCount(), 2);
        QCOMPARE(ui.TitleEdit->text(), QStringLiteral("two, changed elsewhere"));
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains(QStringLiteral("another computer")), qPrintable(errors_[0]));

        // Nothing was written over it, at once or at exit.
        window.form().close();
        // After close, file_ still holds the other version, so the exit save did not overwrite it.
        QCOMPARE(titlesIn(file_), (QStringList{"one", "two, changed elsewhere"}));
    }

    void bothSidesChangedAreMerged_data() {
        // "when" picks the moment the outside change meets the unsaved local insert: an explicit
        // check, a save-timer save, or the exit.
        QTest::addColumn<QString>("when");
        QTest::newRow("noticed by the watch") << "watch";
        QTest::newRow("at the prompt save") << "save";
        QTest::newRow("at exit") << "exit";
    }

    void bothSidesChangedAreMerged() {
        QFETCH(QString, when);
        datafile::write(file_, {message(1, "one")});
        MainWindow window({QStringLiteral("pinleaf")});
        TClientDataSet& table = *window.form().ui().ClientDataSet1;
        table.InsertRecord(message(2, "ours"));
        // The file is rewritten outside the window while the local insert of message 2 is still
        // unsaved. Each side then holds a message the other lacks.
        datafile::write(file_, {message(1, "one"), message(5, "theirs")});

        if (when == QLatin1String("watch")) {
            window.session().CheckOutsideChange();
        } else if (when == QLatin1String("save")) {
            window.session().SaveTimerTimer();
            window.form().ui().ClientDataSet1->WaitForSaves();
        } else {
            window.form().close();
        }
        // Each path ends with both sides merged: no conflict copy, file mode 0600, and exactly one
        // message.
        QCOMPARE(titlesIn(file_), (QStringList{"one", "ours", "theirs"}));
        QVERIFY(conflictCopies().isEmpty());
        QCOMPARE(modeOf(file_), 0600);
        QCOMPARE(errors_, QStringList{QStringLiteral("1 message changed on another computer.")});
        // At exit nothing is left to work on. The other two paths must keep working on the merged
        // table, and a later insert must be saved into the merged file.
        if (when != QLatin1String("exit")) {
            // Working on the merged file now.
            QCOMPARE(table.RecordCount(), 3);
            table.InsertRecord(message(6, "later"));
            window.form().close();
            QCOMPARE(titlesIn(file_), (QStringList{"one", "ours", "theirs", "later"}));
        }
    }

    // Another program leaves a data file that cannot be read (a sync tool part-way through,
    // a value out of range): the messages stay, and go on being saved beside it.
    void failedReloadKeepsTheMessages_data() {
        // "left" selects how leaveUnreadable() spoils the file. "changedHere" adds an unsaved
        // local insert before the file is spoiled.
        QTest::addColumn<QString>("left");
        QTest::addColumn<bool>("changedHere");
        QTest::newRow("a value out of range") << "value" << false;
        QTest::newRow("a value out of range, changed here") << "value" << true;
        QTest::newRow("no data file, changed here") << "text" << true;
    }

    void failedReloadKeepsTheMessages() {
        QFETCH(QString, left);
        QFETCH(bool, changedHere);
        datafile::write(file_, {message(1, "one"), message(2, "two")});
        MainWindow window({QStringLiteral("pinleaf")});
        TClientDataSet& table = *window.form().ui().ClientDataSet1;
        // Counts aboutToWrite from the session. The test expects exactly one emission by its end.
        QSignalSpy exitSave(&window.session(), &DataFileSession::aboutToWrite);
        // ours holds the titles that must survive: "one", "two", plus "ours" when changedHere is
        // set.
        QStringList ours{"one", "two"};
        if (changedHere) {
            table.InsertRecord(message(3, "ours"));
            ours << "ours";
        }
        leaveUnreadable(left);
        // The unreadable file's bytes are kept so the end of the test can show it was never
        // written over.
        const QByteArray theirs = bytesOf(file_);

        // The failed reload keeps the table active with the local records. Exactly one conflict
        // copy holds them, and the single message names that copy.
        window.session().CheckOutsideChange();
        QVERIFY(table.Active());
        QCOMPARE(table.RecordCount(), ours.size());
        const QStringList copies = conflictCopies();
        QCOMPARE(copies.size(), 1);
        QCOMPARE(titlesIn(copies[0]), ours);
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(
            errors_[0].contains(QStringLiteral("cannot be read")) && errors_[0].contains(copies[0]),
            qPrintable(errors_[0]));

        // What is typed afterwards reaches the copy, at once and at exit.
        table.Last();
        table.Edit();
        table.FieldByName(fields::kTitle).SetAsString(QStringLiteral("typed later"));
        table.Post();
        window.session().SaveTimerTimer();
        table.WaitForSaves();
        ours.last() = QStringLiteral("typed later");
        QCOMPARE(titlesIn(copies[0]), ours);
        // The edit is left open when the window closes, so the exit save must post it into the
        // copy as well.
        table.Edit();
        table.FieldByName(fields::kTitle).SetAsString(QStringLiteral("typed at exit"));
        window.form().close();
        ours.last() = QStringLiteral("typed at exit");
        QCOMPARE(titlesIn(copies[0]), ours);
        QCOMPARE(exitSave.size(), 1);  // the notes are saved as at every exit
        // The data file keeps the other program's bytes, no second copy appears, and no further
        // message is added.
        QCOMPARE(bytesOf(file_), theirs);
        QCOMPARE(conflictCopies(), copies);
        QCOMPARE(errors_.size(), 1);
    }

    void dataFileReadableAgainIsShown() {
        datafile::write(file_, {message(1, "one")});
        MainWindow window({QStringLiteral("pinleaf")});
        TClientDataSet& table = *window.form().ui().ClientDataSet1;
        table.InsertRecord(message(2, "ours"));
        // The data file becomes plain text while the local insert of "ours" is unsaved.
        leaveUnreadable(QStringLiteral("text"));
        window.session().CheckOutsideChange();
        // Nothing new to read: nothing happens.
        window.session().CheckOutsideChange();
        QCOMPARE(errors_.size(), 1);

        // A readable file with "one" and "theirs" replaces the spoiled one.
        datafile::write(file_, {message(1, "one"), message(5, "theirs")});
        // The table now shows the file's two records. The copy keeps "one" and "ours", and a
        // second message names the copy.
        window.session().CheckOutsideChange();
        QCOMPARE(window.form().ui().TitleEdit->text(), QStringLiteral("one"));
        QCOMPARE(table.RecordCount(), 2);
        const QStringList copies = conflictCopies();
        QCOMPARE(copies.size(), 1);
        QCOMPARE(titlesIn(copies[0]), (QStringList{"one", "ours"}));
        QCOMPARE(errors_.size(), 2);
        QVERIFY2(errors_[1].contains(QStringLiteral("can be read again")) &&
                     errors_[1].contains(copies[0]),
                 qPrintable(errors_[1]));

        // Saved to the data file again.
        table.InsertRecord(message(6, "new"));
        // After the file is readable again, new inserts go to the data file. The copy is left as
        // it was.
        window.form().close();
        QCOMPARE(titlesIn(file_), (QStringList{"one", "theirs", "new"}));
        QCOMPARE(titlesIn(copies[0]), (QStringList{"one", "ours"}));
    }

    // --- The messages of an exit that could not save ---

    void failedExitIsOfferedAtTheNextStart_data() {
        // "accept" is the answer given to the offer at the next start.
        QTest::addColumn<bool>("accept");
        QTest::newRow("brought back") << true;
        QTest::newRow("left aside") << false;
    }

    void failedExitIsOfferedAtTheNextStart() {
        QFETCH(bool, accept);
        datafile::write(file_, {message(1, "one"), message(2, "two"), message(4, "four")});
        {
            MainWindow window({QStringLiteral("pinleaf")});
            TClientDataSet& table = *window.form().ui().ClientDataSet1;
            // All saves to file_ fail here. The edit of 2, the delete of 4 and the insert of 3 can
            // reach only the recovery file written at close.
            failSavesTo(file_);
            table.SetIndexName(QStringLiteral("NumberAs"));
            QVERIFY(table.FindKey(2));
            table.Edit();
            table.FieldByName(fields::kTitle).SetAsString(QStringLiteral("two, changed"));
            table.Post();
            QVERIFY(table.FindKey(4));
            table.Delete();
            table.InsertRecord(message(3, "three"));
            window.form().close();
        }
        // The hook is removed so later starts can write file_. errors_ is cleared so only messages
        // from the next start are counted.
        datafile::setWriteFailureForTesting({});
        const QStringList recovered = recoveryFiles();
        QCOMPARE(recovered.size(), 1);
        errors_.clear();

        // The queued answer is consumed by the one confirmation shown at the next start.
        confirm_->answers << accept;
        {
            MainWindow window({QStringLiteral("pinleaf")}, {}, dialogs_);
            QCOMPARE(confirm_->asked.size(), 1);
            // Told where the file is; it is kept aside, not removed.
            const QString kept = user_.filePath(QStringLiteral("data/pinleaf/recovered/")) +
                                 QFileInfo(recovered[0]).fileName();
            // Whatever the answer, the recovery file moves into data/pinleaf/recovered/ under
            // user_. It keeps its name and content, and the one message gives the new path.
            QVERIFY(!QFile::exists(recovered[0]));
            QCOMPARE(titlesIn(kept), (QStringList{"one", "two, changed", "three"}));
            QCOMPARE(errors_.size(), 1);
            QVERIFY2(errors_[0].contains(kept), qPrintable(errors_[0]));
            window.form().close();
        }
        // The newer version of each message; messages only in one file kept.
        QCOMPARE(titlesIn(file_), accept ? (QStringList{"one", "two, changed", "four", "three"})
                                         : (QStringList{"one", "two", "four"}));
        {
            // Offered once.
            MainWindow window({QStringLiteral("pinleaf")}, {}, dialogs_);
            // The third start asks nothing and reports nothing. The counts stay at one from the
            // second start.
            window.form().close();
        }
        QCOMPARE(confirm_->asked.size(), 1);
        QCOMPARE(errors_.size(), 1);
    }

    // --- Paths and the message shown ---

    void pathsAreRememberedWhole_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("first start makes the file") << false;
        QTest::newRow("first start finds the file") << true;
    }

    void pathsAreRememberedWhole() {
        QFETCH(bool, existing);
        if (existing) {
            // The file is written by a relative name, but the session must report and remember the
            // absolute file_.
            datafile::write(QStringLiteral("Pinleaf.cds"), {message(1, "one")});
        }
        {
            MainWindow window({QStringLiteral("pinleaf")});
            QCOMPARE(window.session().DataFilePath(), file_);
            window.form().close();
        }
        QCOMPARE(remembered(settings::kFileLocation.name), file_);
        if (!existing) {
            // A file created by the first start is made with mode 0600.
            QCOMPARE(modeOf(file_), 0600);
        }
    }

    void refusedArgumentIsNotRemembered() {
        datafile::write(file_, {message(1, "one")});
        remember(settings::kFileLocation, file_);
        // junk.cds holds plain text, so opening it as a data file must fail.
        QFile junk(QStringLiteral("junk.cds"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a data file");
        junk.close();
        {
            // The junk argument is refused with one message. At close the previously remembered
            // location must stay in place.
            MainWindow window({QStringLiteral("pinleaf"), QStringLiteral("junk.cds")});
            QCOMPARE(errors_.size(), 1);
            window.form().close();
        }
        QCOMPARE(remembered(settings::kFileLocation.name), file_);
    }

    void messageShownAtStart_data() {
        // recordNumber is stored as text. title is the expected title of the message shown at
        // start.
        QTest::addColumn<QString>("recordNumber");
        QTest::addColumn<QString>("title");
        QTest::newRow("remembered number") << "3"
                                           << "c";
        QTest::newRow("no number") << "0"
                                   << "a";
        QTest::newRow("number no message has") << "9"
                                               << "a";
        QTest::newRow("number beyond the field") << "40000"
                                                 << "a";
        QTest::newRow("negative beyond the field") << "-40000"
                                                   << "a";
    }

    void messageShownAtStart() {
        QFETCH(QString, recordNumber);
        QFETCH(QString, title);
        // File order: b, c, a; the chosen order is by title.
        datafile::write(file_, {message(2, "b"), message(3, "c"), message(1, "a")});
        TRegIniFile key(settings::kCompanyKey);
        // The location is stored so the start opens file_.
        key.WriteString(settings::kSection, settings::kFileLocation.name, file_);
        key.WriteString(settings::kSection, settings::kRecordNumber.name, recordNumber);
        key.WriteInteger(settings::kSection, settings::kSortOn.name, 1);
        MainWindow window({QStringLiteral("pinleaf")});
        QCOMPARE(window.form().ui().TitleEdit->text(), title);
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(u'\n')));
        window.form().close();
    }

    // --- A data file named by another start (a double-click on it) ---

    void fileNamedByAnotherStartIsOpened() {
        datafile::write(file_, {message(1, "one")});
        // A second data file with message 7 stands in for a file named by a later start.
        const QString other = QDir::current().absoluteFilePath(QStringLiteral("other.cds"));
        datafile::write(other, {message(7, "seven")});
        MainWindow window({QStringLiteral("pinleaf")});
        window.form().ui().ClientDataSet1->InsertRecord(message(2, "two"));
        // The unsaved insert of "two" is written to file_ before the switch. The window then shows
        // "seven" from the other file.
        window.session().OpenRequested(other);
        QCOMPARE(window.session().DataFilePath(), other);
        QCOMPARE(window.form().ui().TitleEdit->text(), QStringLiteral("seven"));
        // The change made before went into the first file.
        QCOMPARE(titlesIn(file_), (QStringList{"one", "two"}));
        window.form().close();
        // At close the remembered location is the newly opened file.
        QCOMPARE(remembered(settings::kFileLocation.name), other);
        QVERIFY(errors_.isEmpty());
    }

    // --- A damaged settings file ---

    void damagedSettingsKeepWhatCanBeRead_data() {
        // "locationReadable" picks whether the FileLocation line survives the damage.
        QTest::addColumn<bool>("locationReadable");
        QTest::newRow("the data file's place is read") << true;
        QTest::newRow("the data file's place is lost") << false;
    }

    void damagedSettingsKeepWhatCanBeRead() {
        QFETCH(bool, locationReadable);
        // The data file lives in a subfolder, so a readable location is shown by the path being
        // used rather than by the default file_.
        const QString notes = QDir::current().absoluteFilePath(QStringLiteral("notes/mine.cds"));
        QVERIFY(QDir().mkpath(QStringLiteral("notes")));
        datafile::write(notes, {message(1, "mine")});
        // The broken variant leaves the value's quote unclosed. Both variants are followed by a
        // line that is not a setting and by a valid SortOn of "1".
        const QString location = QStringLiteral("\"FileLocation\"=\"%1\"\n").arg(notes);
        QString text =
            QStringLiteral("; Pinleaf settings\n\n[") + kMain + QStringLiteral("]\n") +
            (locationReadable ? location : QStringLiteral("\"FileLocation\"=\"broken\n")) +
            QStringLiteral("this line is damaged\n\"SortOn\"=\"1\"\n");
        // The settings folder may not exist yet. The text replaces the current user's settings
        // file before the start.
        QVERIFY(QDir().mkpath(QFileInfo(RegistryStore::currentUserFile()).absolutePath()));
        QFile file(RegistryStore::currentUserFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();

        MainWindow window({QStringLiteral("pinleaf")});
        // One message names registry.txt.damaged. SortOn still applies, which the checked Title1
        // shows.
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains(QStringLiteral("registry.txt.damaged")),
                 qPrintable(errors_[0]));
        // The entries that could be read are in force.
        QVERIFY(window.form().ui().Title1->isChecked());
        if (locationReadable) {
            QCOMPARE(window.session().DataFilePath(), notes);
            QCOMPARE(window.form().ui().TitleEdit->text(), QStringLiteral("mine"));
        } else {
            // Not taken for a new user: no new, empty data file.
            QVERIFY(!QFile::exists(file_));
            QVERIFY(window.session().DataFilePending());
        }
        window.form().close();
        // The close also creates no data file at the default place.
        QVERIFY(!QFile::exists(file_));
    }

  private:
    // Saves to `path` fail as on a full disk; other files are written.
    static void failSavesTo(const QString& path) {
        // The hook returns a reason for a failed write, or an empty string to let the write
        // happen. The comparison uses absolute paths, so `path` must be absolute, as file_ is.
        datafile::setWriteFailureForTesting([path](const QString& target) {
            return QFileInfo(target).absoluteFilePath() == path ? QStringLiteral("the disk is full")
                                                                : QString();
        });
    }

    // Another program leaves the data file unreadable: a value out of range in it ("value"),
    // or text that is no data file at all ("text").
    void leaveUnreadable(const QString& how) const {
        // "value" edits the SQLite file directly, setting NUMBER to 70000 in the row with seq 1.
        // Any other value truncates the file and writes a few bytes of plain text.
        if (how == QLatin1String("value")) {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(file_).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "UPDATE messages SET NUMBER = 70000 WHERE seq = 1", nullptr,
                                  nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        } else {
            QFile file(file_);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("the first bytes of a file on its way");
        }
    }

    static QStringList conflictCopies() {
        return QDir::current().entryList(
            {QStringLiteral("Pinleaf (conflict ?\?\?\?-?\?-?\? ?\?-?\?-?\?).cds")});
    }

    // Unlike conflictCopies(), this returns full paths in the user's data/pinleaf folder.
    QStringList recoveryFiles() const {
        const QDir folder(user_.filePath(QStringLiteral("data/pinleaf")));
        QStringList paths;
        for (const QString& name : folder.entryList({QStringLiteral("Pinleaf-recovered-*.cds")})) {
            paths << folder.filePath(name);
        }
        return paths;
    }

    // Absolute path of Pinleaf.cds in the current directory. It is set before every test by
    // init().
    QString file_;
};

// Creates the application and runs each private slot as a test, each _data function giving the
// rows of the test with the same name.
QTEST_MAIN(TestDataSession)
#include "tst_datasession.moc"
