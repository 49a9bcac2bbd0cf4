// Start-up and the exit save of the main window: where it stands, which data file it opens,
// which message it shows, and what it writes back.

#include "DataFile.h"
#include "DataFileSession.h"
#include "EditingController.h"
#include "ErrorReport.h"
#include "FrameController.h"
#include "MainU.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "MessageCommands.h"
#include "MessageFiles.h"
#include "Placement.h"
#include "Screen.h"
#include "Settings.h"
#include "TrayController.h"
#include "TriggerAction.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace pinleaf;
using namespace pinleaf::test;

namespace {

// Section name expected in the current-user settings file. The first-start test looks for it in
// brackets, and the other tests read their values under it.
const QString kMain = QStringLiteral("Software\\Corvane Software\u2122\\Pinleaf");

}  // namespace

// Each test builds a MainWindow from an argument list whose first entry is the program name. Most
// close the form inside a block, so the window is destroyed and its exit save has run before the
// data file and the settings file are read back. user_ and errors_ come from the fixture.
class TestMainForm : public test::MainWindowFixture {
    Q_OBJECT

  private slots:
    // Every test here assumes a 1024 by 768 screen, so the default place 807,10 that firstStart
    // expects follows from this size.
    void initTestCase() { setScreenSizeForTesting(QSize(1024, 768)); }

    // --- Placement ---

    void placement_data() {
        QTest::addColumn<QSize>("screen");
        // An empty string means the value is never written, so the key is missing rather than
        // stored as empty.
        QTest::addColumn<QString>("left");  // "" = missing
        QTest::addColumn<QString>("top");
        QTest::addColumn<QPoint>("place");
        // A null QRect stands for the whole screen; placement() widens it to the screen's size
        // before the call.
        QTest::addColumn<QRect>("workArea");  // empty = the whole screen

        // The default place keeps 10 pixels from the free area's right and top edges. 1024 − 10 −
        // 807 = 207 and 1280 − 10 − 1063 = 207, so every default row implies the same window
        // width.
        QTest::newRow("missing: default place") << QSize(1024, 768) << ""
                                                << "" << QPoint(807, 10) << QRect();
        QTest::newRow("stored place") << QSize(1280, 1024) << "100"
                                      << "200" << QPoint(100, 200) << QRect();
        // A stored value that is off screen, negative, missing or not a number drops both values
        // and yields the default place, not a clamped one.
        QTest::newRow("left beyond screen") << QSize(1280, 1024) << "2000"
                                            << "200" << QPoint(1063, 10) << QRect();
        // A left equal to the screen width is still kept as stored, while 2000 is not, so this row
        // pins the edge of the accepted range.
        QTest::newRow("left equal to screen width") << QSize(1280, 1024) << "1280"
                                                    << "5" << QPoint(1280, 5) << QRect();
        // A top one pixel past the 1024 height already falls back to the default place.
        QTest::newRow("top beyond screen") << QSize(1280, 1024) << "100"
                                           << "1025" << QPoint(1063, 10) << QRect();
        QTest::newRow("negative left") << QSize(1280, 1024) << "-1"
                                       << "200" << QPoint(1063, 10) << QRect();
        QTest::newRow("negative top") << QSize(1280, 1024) << "100"
                                      << "-3" << QPoint(1063, 10) << QRect();
        QTest::newRow("top missing") << QSize(1280, 1024) << "100"
                                     << "" << QPoint(1063, 10) << QRect();
        QTest::newRow("not a number") << QSize(1280, 1024) << "abc"
                                      << "20" << QPoint(1063, 10) << QRect();
        // Panels: the default place keeps its 10 pixels from the free area's edges; a stored
        // place stays where it is.
        QTest::newRow("panel at the top") << QSize(1280, 1024) << ""
                                          << "" << QPoint(1063, 40) << QRect(0, 30, 1280, 994);
        // This panel takes 48 pixels on the right: 1232 − 10 − 207 = 1015. With a left of -1 and
        // no top, the default place applies.
        QTest::newRow("panel at the right") << QSize(1280, 1024) << "-1"
                                            << "" << QPoint(1015, 10) << QRect(0, 0, 1232, 1024);
        // A stored place inside the panel's strip (top 5, while the free area starts at 30) is
        // kept unchanged.
        QTest::newRow("stored place under a panel")
            << QSize(1280, 1024) << "100"
            << "5" << QPoint(100, 5) << QRect(0, 30, 1280, 994);
    }

    void placement() {
        QFETCH(QSize, screen);
        QFETCH(QString, left);
        QFETCH(QString, top);
        QFETCH(QPoint, place);
        QFETCH(QRect, workArea);
        // The values go to their own store file under user_ rather than the current-user file, and
        // only the non-empty columns are written.
        auto store =
            std::make_shared<RegistryStore>(user_.filePath(QStringLiteral("placement.txt")));
        TRegIniFile key(store, settings::kCompanyKey);
        if (!left.isEmpty()) {
            key.WriteString(settings::kSection, settings::kLeft.name, left);
        }
        if (!top.isEmpty()) {
            key.WriteString(settings::kSection, settings::kTop.name, top);
        }
        // Among the rows, only QRect() is null, so only rows without a panel get the whole screen.
        const QRect area = workArea.isNull() ? QRect(QPoint(0, 0), screen) : workArea;
        // startupWindowPlace gets the stored key, the screen size, the free area and the form's
        // width, and must return the expected top-left corner.
        QCOMPARE(startupWindowPlace(key, screen, area, TMainForm::kWidth), place);
    }

    // --- Start-up and exit ---

    void firstStartCreatesDataFileAndWritesSettings() {
        {
            // With no stored settings and no data file, the window shows at the default place. It
            // creates and opens an empty Pinleaf.cds in the current folder, and the session
            // reports that file's absolute path.
            MainWindow window({QStringLiteral("pinleaf")});
            TMainForm& form = window.form();
            QVERIFY(form.isVisible());
            QCOMPARE(form.pos(), QPoint(807, 10));
            QVERIFY(form.ui().ClientDataSet1->Active());
            QCOMPARE(form.ui().ClientDataSet1->RecordCount(), 0);
            QCOMPARE(window.session().DataFilePath(),
                     QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds")));
            form.close();
        }
        // The block's end destroys the window; errors_ must still be empty after its exit save.
        QVERIFY(errors_.isEmpty());

        // Exit with an empty table changes nothing: the new file stays empty.
        QVERIFY(datafile::read(QStringLiteral("Pinleaf.cds")).empty());

        // The exit save writes each listed value as a quoted string: the default place, number
        // order (SortOn 2), ascending, showing, no alarm, not on top, and RecordNumber 0 for the
        // empty table.
        const QString text = QString::fromUtf8(bytesOf(RegistryStore::currentUserFile()));
        QVERIFY2(text.contains("[" + kMain + "]"), qPrintable(text));
        for (const char* line :
             {"\"Left\"=\"807\"", "\"Top\"=\"10\"", "\"SortOn\"=\"2\"", "\"Ascending\"=\"1\"",
              "\"Showing\"=\"1\"", "\"AnimatedIcon\"=\"1\"", "\"Alarm\"=\"0\"",
              "\"AlwaysOnTop\"=\"0\"", "\"Sliced\"=\"0\"", "\"Extracted\"=\"0\"",
              "\"RecordNumber\"=\"0\""}) {
            QVERIFY2(text.contains(QLatin1String(line)), line);
        }
        // A fresh RegistryStore rereads the file, so the location must parse back as the absolute
        // path, not just appear in the text.
        RegistryStore reread(RegistryStore::currentUserFile());
        QCOMPARE(reread.value(kMain, settings::kFileLocation.name),
                 QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds")));
        QVERIFY(reread.keyExists(settings::kSoundSchemeKey));
    }

    // Unlike the first start, a setting is already stored here. With Pinleaf.cds missing, the
    // window stays hidden and the data file is left pending instead of being created.
    void missingFileLaterStaysHidden() {
        TRegIniFile(settings::kCompanyKey)
            .WriteBool(settings::kSection, settings::kShowing.name, true);
        {
            MainWindow window({QStringLiteral("pinleaf")});
            TMainForm& form = window.form();
            QVERIFY(!form.isVisible());
            QVERIFY(!form.ui().ClientDataSet1->Active());
            QVERIFY(window.session().DataFilePending());
            form.close();
        }
        // On exit no file is made, Showing is written as 0 although it was stored as true, and
        // neither the location nor the record number is written.
        QVERIFY(!QFile::exists(QStringLiteral("Pinleaf.cds")));
        RegistryStore reread(RegistryStore::currentUserFile());
        QCOMPARE(reread.value(kMain, settings::kShowing.name), QStringLiteral("0"));
        QVERIFY(!reread.hasValue(kMain, settings::kFileLocation.name));
        QVERIFY(!reread.hasValue(kMain, settings::kRecordNumber.name));
    }

    void restoresCurrentMessageAndOrder() {
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("notes.cds"));
        // Message 2 has the latest date, message 3 the middle one and message 1 the earliest.
        datafile::write(path,
                        {message(1, "one", QDate(2026, 1, 1)), message(2, "two", QDate(2026, 3, 1)),
                         message(3, "three", QDate(2026, 2, 1))});
        TRegIniFile key(settings::kCompanyKey);
        key.WriteString(settings::kSection, settings::kFileLocation.name, path);
        // RecordNumber picks the message that shows. SortOn 3 is the date order, as Date1 being
        // checked confirms, and Ascending false selects the descending index DateDe.
        key.WriteInteger(settings::kSection, settings::kRecordNumber.name, 2);
        key.WriteInteger(settings::kSection, settings::kSortOn.name, 3);
        key.WriteBool(settings::kSection, settings::kAscending.name, false);

        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QVERIFY(form.isVisible());
        QCOMPARE(form.ui().NumberText->text(), QStringLiteral("2"));
        QCOMPARE(form.ui().TitleEdit->text(), QStringLiteral("two"));
        QVERIFY(form.ui().Date1->isChecked() && form.ui().Descending1->isChecked());
        QCOMPARE(form.ui().ClientDataSet1->IndexName(), QStringLiteral("DateDe"));
        // In DateDe the order is 2, 3, 1, so Next from message 2 lands on message 3.
        form.ui().ClientDataSet1->Next();
        QCOMPARE(form.ui().NumberText->text(), QStringLiteral("3"));
        form.close();
    }

    void unknownRecordNumberShowsFirstMessage() {
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("notes.cds"));
        // The numbers are stored in the order 5, 4, and the stored RecordNumber 7 matches neither.
        datafile::write(path, {message(5, "five"), message(4, "four")});
        TRegIniFile key(settings::kCompanyKey);
        key.WriteString(settings::kSection, settings::kFileLocation.name, path);
        key.WriteInteger(settings::kSection, settings::kRecordNumber.name, 7);

        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QVERIFY(errors_.isEmpty());
        // The first message of the chosen order (by number) shows.
        QCOMPARE(form.ui().NumberText->text(), QStringLiteral("4"));
        // With no SortOn stored, number order applies, so message 4 comes first although 5 is
        // first in the file. The unmatched record number reports nothing.
        QCOMPARE(form.ui().ClientDataSet1->IndexName(), QStringLiteral("NumberAs"));
        form.close();
    }

    void showingOffOpensOnFirstShowing() {
        // With Showing off, the window starts hidden and leaves the data file closed. The tray's
        // Open1Click both shows the form and opens the file, which ends the pending state.
        datafile::write(QStringLiteral("Pinleaf.cds"), {message(1, "one")});
        TRegIniFile(settings::kCompanyKey)
            .WriteBool(settings::kSection, settings::kShowing.name, false);

        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QVERIFY(!form.isVisible());
        QVERIFY(!form.ui().ClientDataSet1->Active());
        window.tray().Open1Click();
        QVERIFY(form.isVisible());
        QVERIFY(form.ui().ClientDataSet1->Active());
        QVERIFY(!window.session().DataFilePending());
        QCOMPARE(form.ui().TitleEdit->text(), QStringLiteral("one"));

        // Exit while hidden: "Showing" is written as off.
        form.hide();
        form.close();
        QCOMPARE(
            RegistryStore(RegistryStore::currentUserFile()).value(kMain, settings::kShowing.name),
            QStringLiteral("0"));
    }

    void exitLeavesUnchangedTableAlone() {
        datafile::write(QStringLiteral("Pinleaf.cds"), {message(1, "one"), message(2, "two")});
        // The old modification time is set in its own block, so the handle is closed before the
        // window opens. An unchanged time after exit proves the file was not rewritten.
        const QDateTime old(QDate(2001, 1, 1), QTime(0, 0));
        {
            QFile f(QStringLiteral("Pinleaf.cds"));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        {
            MainWindow window({QStringLiteral("pinleaf")});
            TMainForm& form = window.form();
            form.close();
        }
        // Nothing changed, nothing written.
        QCOMPARE(QFileInfo(QStringLiteral("Pinleaf.cds")).lastModified(), old);
        const auto records = datafile::read(QStringLiteral("Pinleaf.cds"));
        QCOMPARE(records.size(), std::size_t(2));
        // read() keeps file order, so the second record is still message 2.
        QCOMPARE(std::get<QString>(records[1][TITLE]), QStringLiteral("two"));
    }

    void argumentChoosesDataFile_data() {
        QTest::addColumn<bool>("exists");
        QTest::newRow("existing file") << true;
        QTest::newRow("missing file is ignored") << false;
    }

    void argumentChoosesDataFile() {
        QFETCH(bool, exists);
        // The stored location is a bare file name, while the argument is an absolute path.
        datafile::write(QStringLiteral("Pinleaf.cds"), {message(1, "default")});
        TRegIniFile(settings::kCompanyKey)
            .WriteString(settings::kSection, settings::kFileLocation.name,
                         QStringLiteral("Pinleaf.cds"));
        const QString other = QDir::current().absoluteFilePath(QStringLiteral("other.cds"));
        if (exists) {
            datafile::write(other, {message(9, "other")});
        }
        {
            // The second argument names the data file. When that file exists, it wins over the
            // stored location and becomes the saved one. When it is missing, the stored
            // Pinleaf.cds opens and is saved back as an absolute path.
            MainWindow window({QStringLiteral("pinleaf"), other});
            TMainForm& form = window.form();
            QCOMPARE(form.ui().TitleEdit->text(),
                     exists ? QStringLiteral("other") : QStringLiteral("default"));
            form.close();
        }
        QCOMPARE(RegistryStore(RegistryStore::currentUserFile())
                     .value(kMain, settings::kFileLocation.name),
                 exists ? other : QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds")));
    }

    void unknownSortOnMeansNumber() {
        datafile::write(QStringLiteral("Pinleaf.cds"), {});
        // 9 is no known order: the Number item is checked, and on exit 2, the number order's
        // value, replaces it.
        TRegIniFile(settings::kCompanyKey)
            .WriteString(settings::kSection, settings::kSortOn.name, QStringLiteral("9"));
        {
            MainWindow window({QStringLiteral("pinleaf")});
            TMainForm& form = window.form();
            QVERIFY(form.ui().Number1->isChecked());
            form.close();
        }
        QCOMPARE(
            RegistryStore(RegistryStore::currentUserFile()).value(kMain, settings::kSortOn.name),
            QStringLiteral("2"));
    }

    void sortChoiceIsAppliedAndKept() {
        datafile::write(QStringLiteral("Pinleaf.cds"), {message(1, "b"), message(2, "a")});
        {
            MainWindow window({QStringLiteral("pinleaf")});
            TMainForm& form = window.form();
            // The title order, ascending, is set by field name TITLE; switching to Descending1
            // moves to the named index TitleDe.
            test::triggerAction(form.ui().Title1);
            QCOMPARE(form.ui().ClientDataSet1->IndexFieldNames(), QStringLiteral("TITLE"));
            test::triggerAction(form.ui().Descending1);
            QCOMPARE(form.ui().ClientDataSet1->IndexName(), QStringLiteral("TitleDe"));
            // Clicking the marked item keeps it marked and puts the order in force again.
            test::triggerAction(form.ui().Descending1);
            QVERIFY(form.ui().Descending1->isChecked() && !form.ui().Ascending1->isChecked());
            form.close();
        }
        RegistryStore reread(RegistryStore::currentUserFile());
        // The title order is saved as SortOn 1, and descending as Ascending 0.
        QCOMPARE(reread.value(kMain, settings::kSortOn.name), QStringLiteral("1"));
        QCOMPARE(reread.value(kMain, settings::kAscending.name), QStringLiteral("0"));
    }

    void unreadableDataFileIsReportedAndKept() {
        QFile f(QStringLiteral("Pinleaf.cds"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a data file\n");
        f.close();
        // The bytes are taken before the window opens, so the check after exit shows the
        // unreadable file was neither replaced nor overwritten.
        const QByteArray before = bytesOf(QStringLiteral("Pinleaf.cds"));
        {
            MainWindow window({QStringLiteral("pinleaf")});
            TMainForm& form = window.form();
            // Exactly one error is expected, and it names the file; the table stays closed and the
            // file pending.
            QCOMPARE(errors_.size(), 1);
            QVERIFY2(errors_[0].contains(QStringLiteral("Pinleaf.cds")), qPrintable(errors_[0]));
            QVERIFY(!form.ui().ClientDataSet1->Active());
            QVERIFY(window.session().DataFilePending());
            form.close();
        }
        QCOMPARE(bytesOf(QStringLiteral("Pinleaf.cds")), before);
    }

    void postedChangeIsWrittenPromptly() {
        datafile::write(QStringLiteral("Pinleaf.cds"), {message(1, "one")});
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        form.ui().TitleEdit->setFocus();
        form.ui().TitleEdit->selectAll();
        // Typing into the title only puts the table in Edit state; the save timer is not started
        // until the record is posted.
        QTest::keyClicks(form.ui().TitleEdit, QStringLiteral("changed"));
        QCOMPARE(form.ui().ClientDataSet1->State(), DataSetState::Edit);
        QVERIFY(!form.ui().SaveTimer->isActive());

        form.ui().ClientDataSet1->Post();
        QVERIFY(form.ui().SaveTimer->isActive());
        // Once posted, the change is due in the file after a timer interval of at most 2000 ms.
        QVERIFY(form.ui().SaveTimer->interval() <= 2000);
        // Run the timer's handler instead of waiting for it.
        form.ui().SaveTimer->stop();
        window.session().SaveTimerTimer();
        // WaitForSaves waits for the write the handler started, so the file is read only after
        // that write.
        window.form().ui().ClientDataSet1->WaitForSaves();
        QCOMPARE(std::get<QString>(datafile::read(QStringLiteral("Pinleaf.cds"))[0][TITLE]),
                 QStringLiteral("changed"));
        form.close();
    }

    void exitSaveRunsOnce() {
        datafile::write(QStringLiteral("Pinleaf.cds"), {message(1, "one")});
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        // close() runs the exit save, which closes the data set and sets ExitSaved.
        form.close();
        QVERIFY(window.ExitSaved());
        QVERIFY(!form.ui().ClientDataSet1->Active());
        // A later request (the end of the session after a signal) finds nothing left to do.
        window.SaveOnExit();
        // The second SaveOnExit must not report anything.
        QVERIFY(errors_.isEmpty());
    }

  private:
};

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
