// Print and Print All in the main window, through a recording printer: the questions, the
// jobs in the view's order with their titles, the printing display and the busy cursor while
// Print All runs, the message that was current made current again, and a printer that fails.

#include "BindPrinting.h"
#include "ClientDataSet.h"
#include "DataFile.h"
#include "DataFileSession.h"
#include "EditingController.h"
#include "ErrorReport.h"
#include "FrameController.h"
#include "MainU.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "PrintController.h"
#include "PrinterLinePrinter.h"
#include "PrintingDisplay.h"
#include "RecordingLinePrinter.h"
#include "Screen.h"
#include "Settings.h"
#include "Skin.h"
#include "TriggerAction.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

using namespace pinleaf;
using pinleaf::test::RecordingLinePrinter;

namespace {

// Builds a record whose day of the month equals `number` and whose time ends in the last digit of
// `number`, so number 12 gets "10:00:02". An empty `text` becomes "text N", so every message has a
// body line to print.
Record message(int number, const QString& title, const QString& text = QString()) {
    return Record{number,
                  title,
                  text.isEmpty() ? QStringLiteral("text %1").arg(number) : text,
                  QDate(2026, 5, number),
                  QStringLiteral("10:00:0%1").arg(number % 10),
                  QStringLiteral("http://"),
                  false,
                  false};
}

// What the window showed when a job opened.
struct WindowState {
    // The NUMBER field of the current row at the moment a job opened; Print All tests read these
    // in order to see which message each job belongs to.
    int number;
    // True only when the print shape, its label, the printing label and the progress bar are all
    // visible at once.
    bool panel;
    bool messageBox;
    // True only when both the form and the progress bar show the wait cursor.
    bool busy;
    // The printing label's text and the bar's range and value, captured as they stood when the job
    // opened.
    QString progress;
    int barMinimum;
    int barMaximum;
    int barValue;
};

}  // namespace

// Each test writes a data file and settings, opens the main window through start(), and binds
// printing to a recording printer. The printer's onOpen hook fills states_ with a WindowState for
// each job, so the tests can check what the user saw during printing as well as afterwards.
class TestPrintCommands : public test::MainWindowFixture {
    Q_OBJECT

  private slots:
    // A fixed screen size and a US English locale keep the layout and the short date in the
    // questions equal to the expected strings.
    void initTestCase() {
        setScreenSizeForTesting(QSize(1024, 768));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init() {
        MainWindowFixture::init();
        leftoverErrorsFail_ = true;
        // A new printer for each test, so jobs, failure settings and the onOpen hook never carry
        // over from one test to the next.
        printer_ = std::make_unique<RecordingLinePrinter>();
        states_.clear();
        // Runs each time a job opens and takes a snapshot of the window into states_. One entry
        // per opened job lets a test compare the job order with the rows that were current.
        printer_->onOpen = [this] {
            const MainFormUi& u = form_->ui();
            states_.append({u.ClientDataSet1->FieldByName("NUMBER").AsInteger(),
                            u.PrintShape->isVisible() && u.Label5->isVisible() &&
                                u.PrintingLabel->isVisible() && u.PrintingProgressBar->isVisible(),
                            u.MessageMemo->isVisible(),
                            form_->cursor().shape() == Qt::WaitCursor &&
                                u.PrintingProgressBar->cursor().shape() == Qt::WaitCursor,
                            u.PrintingLabel->text(), u.PrintingProgressBar->minimum(),
                            u.PrintingProgressBar->maximum(), u.PrintingProgressBar->value()});
        };
    }

    void cleanup() {
        MainWindowFixture::cleanup();
        // The printer is dropped only after the fixture's cleanup, so the window that was bound to
        // *printer_ is torn down while that printer still exists.
        printer_.reset();
    }

    void printAsksWithTheShortDate_data() {
        QTest::addColumn<bool>("yes");
        // Each row gives the answer to the single confirm question: yes prints one job, no prints
        // nothing.
        QTest::newRow("yes prints") << true;
        QTest::newRow("no prints nothing") << false;
    }

    void printAsksWithTheShortDate() {
        QFETCH(bool, yes);
        start({message(1, "one"), message(2, "two")});
        // Makes message 2 current, so the question, the job title and the page all refer to
        // message 2 and not to the first row.
        form_->ui().ClientDataSet1->Last();
        confirm_->answers = {yes};
        QTest::keyClick(form_, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(confirm_->asked,
                 QStringList{"Do you really want to print message 2 made on 5/2/26 at 10:00:02?"});
        // The window shows the long date form meanwhile.
        QVERIFY(form_->ui().DateText->text().contains(QStringLiteral("May")));
        if (!yes) {
            QVERIFY(printer_->jobs.isEmpty());
            return;
        }
        QCOMPARE(printer_->jobs.size(), 1);
        QCOMPARE(printer_->jobs[0].title, QStringLiteral("Pinleaf - Message 2"));
        QVERIFY(printer_->jobs[0].closed);
        // The page indices follow the fixed layout: 3 and 4 are the Number label and value, 6 and
        // 7 the Title, 9 and 10 the Date, 12 and 13 the Time, and 15 the "Message:" label, with
        // the text lines after it.
        QCOMPARE(printer_->marked(0).at(4), QStringLiteral("[12]  2"));
        QCOMPARE(printer_->marked(0).at(13), QStringLiteral("[12]  10:00:02"));
        // No panel and no busy cursor for one message.
        QCOMPARE(states_.size(), 1);
        QVERIFY(!states_[0].panel);
        // A single Print leaves the message box showing while the job runs; only Print All swaps
        // it for the printing panel.
        QVERIFY(states_[0].messageBox);
        QVERIFY(!states_[0].busy);
    }

    void printStoresTypedTextAndPrintsTheBoxLines() {
        start({message(1, "one")});
        form_->ui().MessageMemo->setFocus();
        form_->ui().MessageMemo->selectAll();
        QTest::keyClicks(form_->ui().MessageMemo, QStringLiteral("typed"));
        // Return ends the typed text with a newline. The stored MESSAGE, checked below, is
        // therefore "typed\n", which shows that triggering Print stores the box's text before
        // printing.
        QTest::keyClick(form_->ui().MessageMemo, Qt::Key_Return);
        confirm_->answers = {true};
        test::triggerAction(form_->ui().Print1);
        QCOMPARE(form_->ui().ClientDataSet1->FieldByName("MESSAGE").AsString(),
                 QStringLiteral("typed\n"));
        const QStringList page = printer_->marked(0);
        // The trailing empty line of the box is left out.
        QCOMPARE(page.mid(15, 3), (QStringList{"[12b]  Message:", "[12]  typed", QString()}));
        // "Locked:" at index 18 shows that only one empty line, the page's own separator, comes
        // after "typed".
        QCOMPARE(page.at(18), QStringLiteral("[12b]  Locked:"));
    }

    void printAllInTitleOrder() {
        // Sorted by title: 3 "alpha", 1 "beta", 2 "gamma"; 1 is current.
        TRegIniFile key(settings::kCompanyKey);
        key.WriteInteger(settings::kSection, settings::kSortOn.name, 1);
        // The rows are given out of title order, so a job order of 3, 1, 2 can only come from the
        // view's order and not from the file's.
        start({message(1, "beta"), message(2, "gamma"), message(3, "alpha")});
        TClientDataSet& table = *form_->ui().ClientDataSet1;
        // Next() moves from the first row in the view (3 "alpha") to 1 "beta", which must be
        // current again after the run.
        table.Next();
        QCOMPARE(table.FieldByName("NUMBER").AsInteger(), 1);
        // The view's index name is saved so expectWindowBack() can check that Print All leaves the
        // same index in place.
        const QString index = table.IndexName();
        confirm_->answers = {true};
        test::triggerAction(form_->ui().PrintAll1);

        // The question counts one page per message, so a view of 3 messages gives "3 pages". "\r"
        // separates the two lines of the question.
        QCOMPARE(confirm_->asked, QStringList{"Do you really want to print all messages?\rYour "
                                              "printer will print 3 pages!"});
        QCOMPARE(printer_->jobs.size(), 3);
        QStringList titles;
        QList<int> numbers;
        // During each job of the run, the panel replaces the message box, the cursor is busy, and
        // the label reads "Message i of 3". The page's number line shows the place "i of 3"
        // instead of the message number.
        for (int i = 0; i < 3; ++i) {
            titles << printer_->jobs[i].title;
            numbers << states_[i].number;
            QVERIFY(printer_->jobs[i].closed);
            QVERIFY(states_[i].panel);
            QVERIFY(!states_[i].messageBox);
            QVERIFY(states_[i].busy);
            QCOMPARE(states_[i].progress, QStringLiteral("Message %1 of 3").arg(i + 1));
            QCOMPARE(printer_->marked(i).at(4), QStringLiteral("[12]  %1 of 3").arg(i + 1));
        }
        QCOMPARE(titles, (QStringList{"Pinleaf - Message 1 of 3", "Pinleaf - Message 2 of 3",
                                      "Pinleaf - Message 3 of 3"}));
        // Title order alpha, beta, gamma gives messages 3, 1, 2.
        QCOMPARE(numbers, (QList<int>{3, 1, 2}));
        QCOMPARE(printer_->marked(0).at(7), QStringLiteral("[12]  alpha"));
        expectWindowBack(1, index);
        // The bar keeps the range of the finished run even though expectWindowBack() has found it
        // hidden.
        QCOMPARE(form_->ui().PrintingProgressBar->maximum(), 3);
    }

    void printAllOfOneMessageIsPrint() {
        start({message(4, "four"), message(5, "five")});
        // The undocked number together with the filter leaves only message 4 in the view. With one
        // message, Print All asks the single-message question and prints without a place in the
        // title and without the panel.
        window_->session().UndockedNumbers().insert(5);
        form_->ui().ClientDataSet1->SetFilter(QStringLiteral("(NUMBER <> 5)"));
        confirm_->answers = {true};
        test::triggerAction(form_->ui().PrintAll1);
        QCOMPARE(confirm_->asked,
                 QStringList{"Do you really want to print message 4 made on 5/4/26 at 10:00:04?"});
        QCOMPARE(printer_->jobs.size(), 1);
        QCOMPARE(printer_->jobs[0].title, QStringLiteral("Pinleaf - Message 4"));
        QVERIFY(!states_[0].panel);
    }

    void printAllLeavesUndockedMessagesOut() {
        start({message(1, "a"), message(2, "b"), message(3, "c")});
        window_->session().UndockedNumbers().insert(2);
        // With message 2 left out, the run covers messages 1 and 3. The count and the "of 2"
        // places follow the view, so the second job is message 3.
        form_->ui().ClientDataSet1->SetFilter(QStringLiteral("(NUMBER <> 2)"));
        confirm_->answers = {true};
        test::triggerAction(form_->ui().PrintAll1);
        QVERIFY(confirm_->asked.at(0).endsWith(QStringLiteral("will print 2 pages!")));
        QCOMPARE(printer_->jobs.size(), 2);
        QCOMPARE(printer_->jobs[1].title, QStringLiteral("Pinleaf - Message 2 of 2"));
        QCOMPARE(states_[1].number, 3);
    }

    void printAllNoPrintsNothing() {
        start({message(1, "a"), message(2, "b")});
        confirm_->answers = {false};
        test::triggerAction(form_->ui().PrintAll1);
        QVERIFY(printer_->jobs.isEmpty());
        // Answering no ends the command before the printing display is ever shown.
        QVERIFY(!form_->ui().PrintShape->isVisible());
    }

    void emptyViewPrintsNothing() {
        start({});
        // With no rows, neither Ctrl+P nor Print All asks a question or opens a job.
        QTest::keyClick(form_, Qt::Key_P, Qt::ControlModifier);
        test::triggerAction(form_->ui().PrintAll1);
        QVERIFY(confirm_->asked.isEmpty());
        QVERIFY(printer_->jobs.isEmpty());
    }

    void printerFailingInPrintAll_data() {
        // failJob is the 1-based job that fails. A failLine of 0 makes that job fail when it
        // opens; any other value makes the write of that line fail after the job opened.
        QTest::addColumn<int>("failJob");
        QTest::addColumn<int>("failLine");
        QTest::addColumn<QString>("told");
        // In title order the jobs are messages 3, 1, 2. Job 2 is therefore message 1 "(2 of 3)",
        // and only the first job was printed.
        QTest::newRow("the second job cannot start")
            << 2 << 0
            << "The printer is out of paper.\rPrinting stopped at message 1 (2 of 3), which was "
               "not printed. 1 of the 3 messages was printed.";
        QTest::newRow("a write of the third job fails")
            << 3 << 12
            << "The printer is out of paper.\rPrinting stopped at message 2 (3 of 3), which was "
               "not printed. 2 of the 3 messages were printed.";
        // Message 3 "alpha" is first in title order, so a failure at job 1 stops there and leaves
        // no message printed.
        QTest::newRow("the first job cannot start")
            << 1 << 0
            << "The printer is out of paper.\rPrinting stopped at message 3 (1 of 3), which was "
               "not printed. No message was printed.";
    }

    void printerFailingInPrintAll() {
        // The run ends, the window is put back as it was (display, cursor, current message),
        // and then the user is told what failed.
        QFETCH(int, failJob);
        QFETCH(int, failLine);
        TRegIniFile key(settings::kCompanyKey);
        key.WriteInteger(settings::kSection, settings::kSortOn.name, 1);
        // With extracted set to true, the window shows the calendar and the web address, and both
        // are checked after the failure.
        start({message(1, "beta"), message(2, "gamma"), message(3, "alpha")}, true);
        TClientDataSet& table = *form_->ui().ClientDataSet1;
        // In title order the last row is message 2 "gamma", which is the number whileShown and
        // expectWindowBack() expect.
        table.Last();
        const QString index = table.IndexName();
        printer_->failJob = failJob;
        printer_->failLine = failLine;
        bool backBeforeTold = false;
        error_->shown.clear();
        confirm_->answers = {true};
        // Runs while the error is on screen. It records whether the window was already restored by
        // then: panel hidden, message box shown, normal cursor and message 2 current.
        error_->whileShown = [&] {
            backBeforeTold = !form_->ui().PrintShape->isVisible() &&
                             form_->ui().MessageMemo->isVisible() &&
                             form_->cursor().shape() != Qt::WaitCursor &&
                             table.FieldByName("NUMBER").AsInteger() == 2;
        };
        test::triggerAction(form_->ui().PrintAll1);
        // Cleared before the locals captured by the lambda go out of scope.
        error_->whileShown = nullptr;
        QTEST(error_->shown.value(0), "told");
        QVERIFY(backBeforeTold);
        // No job opens after the failing one, so the job count equals failJob.
        QCOMPARE(printer_->jobs.size(), failJob);
        // A job that opened and then failed is aborted; a job that could not open is not. Neither
        // kind is closed.
        QCOMPARE(printer_->jobs.last().aborted, failLine > 0);
        QVERIFY(!printer_->jobs.last().closed);
        expectWindowBack(2, index);
        QVERIFY(form_->ui().MonthCalendarPanel->isVisible());
        QVERIFY(form_->ui().UrlEdit->isVisible());
    }

    void notePrintShowsItsProgress_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("printed") << false;
        QTest::newRow("the printer fails") << true;
    }

    void notePrintShowsItsProgress() {
        // The note's message, made current for the moment, prints with the panel telling
        // "Message 5", the bar from 0 to 1 at 1 and the busy cursor, whatever an earlier run
        // left there; a failure is told once the window is back.
        QFETCH(bool, fails);
        start({message(4, "four"), message(5, "five")}, true);
        TClientDataSet& table = *form_->ui().ClientDataSet1;
        table.Last();
        const QString index = table.IndexName();
        // A label and a bar range left by an earlier run are planted here, so the states_ check
        // shows that a note print resets them to "Message 5", 0 to 1, value 1.
        form_->ui().PrintingLabel->setText(QStringLiteral("Message 2 of 2"));
        form_->ui().PrintingProgressBar->setRange(0, 2);
        form_->ui().PrintingProgressBar->setValue(2);
        if (fails) {
            // The only job opens and then fails on its third line.
            printer_->failJob = 1;
            printer_->failLine = 3;
        }
        bool backBeforeTold = false;
        error_->whileShown = [&] {
            backBeforeTold =
                !form_->ui().PrintShape->isVisible() && form_->cursor().shape() != Qt::WaitCursor;
        };
        controller_->PrintNoteMessage(5);
        error_->whileShown = nullptr;

        QCOMPARE(printer_->jobs.size(), 1);
        QCOMPARE(printer_->jobs[0].title, QStringLiteral("Pinleaf - Message 5"));
        QCOMPARE(states_.size(), 1);
        QVERIFY(states_[0].panel);
        QVERIFY(!states_[0].messageBox);
        QVERIFY(states_[0].busy);
        QCOMPARE(states_[0].progress, QStringLiteral("Message 5"));
        QCOMPARE(states_[0].barMinimum, 0);
        QCOMPARE(states_[0].barMaximum, 1);
        QCOMPARE(states_[0].barValue, 1);
        // The printer's failure text is shown as it is, once, with none of Print All's "stopped
        // at" ending. When the print succeeds, nothing is shown.
        QCOMPARE(error_->shown, fails ? QStringList{printer_->failText} : QStringList());
        // whileShown only runs when an error is displayed, so backBeforeTold can be true only in
        // the failing row.
        QCOMPARE(backBeforeTold, fails);
        QCOMPARE(printer_->jobs[0].closed, !fails);
        expectWindowBack(5, index);
    }

    void noDefaultPrinterIsToldPlainly() {
        // The test needs a machine without a default printer, because it goes through the real
        // PrinterLinePrinter.
        if (!QPrinterInfo::defaultPrinter().isNull()) {
            QSKIP("this machine has a default printer");
        }
        PrinterLinePrinter real;
        // The third argument replaces the recording printer, so printer_ is never used here.
        start({message(1, "a"), message(2, "b")}, false, &real);
        confirm_->answers = {true};
        test::triggerAction(form_->ui().Print1);
        QCOMPARE(error_->shown.size(), 1);
        QVERIFY2(error_->shown[0].startsWith(QStringLiteral("No default printer is set up. ")),
                 qPrintable(error_->shown[0]));
        confirm_->answers = {true};
        test::triggerAction(form_->ui().PrintAll1);
        QCOMPARE(error_->shown.size(), 2);
        QVERIFY(error_->shown[1].startsWith(QStringLiteral("No default printer is set up. ")));
        // Print All fails before any job, so its message ends with the "no message printed"
        // wording.
        QVERIFY(error_->shown[1].endsWith(QStringLiteral("No message was printed.")));
        expectWindowBack(1, form_->ui().ClientDataSet1->IndexName());
        // The compact layout: the web address stays out of it.
        QVERIFY(form_->ui().DateText->isVisible());
        QVERIFY(!form_->ui().MonthCalendarPanel->isVisible());
        QVERIFY(!form_->ui().UrlEdit->isVisible());
    }

  private:
    // Writes `records` to Pinleaf.cds in the current directory and stores its path and the
    // extracted flag in the settings. It then makes the window, binds printing to `printer` (or to
    // the recording printer when none is given) and waits until the form is active.
    void start(const std::vector<Record>& records, bool extracted = false,
               LinePrinter* printer = nullptr) {
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
        datafile::write(path, records);
        TRegIniFile key(settings::kCompanyKey);
        key.WriteString(settings::kSection, settings::kFileLocation.name, path);
        key.WriteBool(settings::kSection, settings::kExtracted.name, extracted);
        makeWindow();
        controller_ = test::bindPrinting(*window_, printer ? *printer : *printer_, dialogs_);
        QVERIFY(form_->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(form_));
    }

    // Checks that the window is back as it was: message `number` current in the table and in
    // NumberText, the same index, the printing panel and bar hidden, the message widgets shown,
    // and no wait cursor on either the form or the bar.
    void expectWindowBack(int number, const QString& index) {
        const MainFormUi& u = form_->ui();
        QCOMPARE(u.ClientDataSet1->FieldByName("NUMBER").AsInteger(), number);
        QCOMPARE(u.NumberText->text(), QString::number(number));
        QCOMPARE(u.ClientDataSet1->IndexName(), index);
        QVERIFY(!u.PrintShape->isVisible());
        QVERIFY(!u.PrintingProgressBar->isVisible());
        QVERIFY(u.MessageMemo->isVisible());
        QVERIFY(u.TitleEdit->isVisible());
        QVERIFY(u.Label1->isVisible());
        QVERIFY(form_->cursor().shape() != Qt::WaitCursor);
        QVERIFY(u.PrintingProgressBar->cursor().shape() != Qt::WaitCursor);
        QVERIFY(!window_->printingDisplay().Showing());
    }

    // Returned by bindPrinting() in start(); notePrintShowsItsProgress calls it directly.
    PrintController* controller_ = nullptr;
    std::unique_ptr<RecordingLinePrinter> printer_;
    QList<WindowState> states_;
};

QTEST_MAIN(TestPrintCommands)
#include "tst_printcommands.moc"
