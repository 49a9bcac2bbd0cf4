// Print and Print All on the default printer of a real CUPS, through the program's print
// module. Run by cups-print.sh, which starts a CUPS of its own, runs one test function at a
// time with the queues set up for it, and checks the jobs that arrive:
//   printAndPrintAll      the default queue keeps each job in a file;
//   refusedJobsAreTold    the same queue, refusing jobs (cupsreject);
//   pagesKeepTheirMargin  a queue with the cups-pdf printer's description, which reports no
//                         unprintable margin.

#include "AnsweringDialogs.h"
#include "BindPrinting.h"
#include "DataFile.h"
#include "ErrorReport.h"
#include "FreshUser.h"
#include "LinePrinter.h"
#include "MainU.h"
#include "MainWindow.h"
#include "PrintBackend.h"
#include "PrintController.h"
#include "Screen.h"
#include "Settings.h"
#include "Skin.h"
#include "TriggerAction.h"

#include <QAction>
#include <QLabel>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace pinleaf;

namespace {

const QList<Record> kMessages{
    Record{5, QStringLiteral("Groceries"), QStringLiteral("milk\nbread"), QDate(2026, 5, 1),
           QStringLiteral("10:00:00"), QStringLiteral("http://"), false, false},
    Record{9, QString(), QStringLiteral("call the plumber"), QDate(2026, 5, 2),
           QStringLiteral("11:30:00"), QStringLiteral("http://"), true, true}};

}  // namespace

class TestPrintCups : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        if (qEnvironmentVariableIsEmpty("CUPS_SERVER")) {
            QSKIP("run by cups-print.sh, which starts a CUPS of its own");
        }
        setScreenSizeForTesting(QSize(1024, 768));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void printAndPrintAll() {
        QCOMPARE(QPrinterInfo::defaultPrinter().printerName(), QStringLiteral("Keep"));
        const QStringList told = run(kMessages, [](MainWindow& window) {
            test::triggerAction(window.form().ui().Print1);
            test::triggerAction(window.form().ui().PrintAll1);
        });
        QCOMPARE(told, QStringList());
    }

    void refusedJobsAreTold() {
        // The queue refuses every job: Print says so, Print All stops at its first message.
        const QStringList told = run(kMessages, [](MainWindow& window) {
            test::triggerAction(window.form().ui().Print1);
            test::triggerAction(window.form().ui().PrintAll1);
        });
        QCOMPARE(told.size(), 2);
        const QString refused = QStringLiteral("The printer ‘Keep’ did not accept the print job: ");
        QVERIFY2(told[0].startsWith(refused), qPrintable(told[0]));
        QVERIFY2(told[1].startsWith(refused), qPrintable(told[1]));
        QVERIFY2(told[1].endsWith(QStringLiteral(
                     "\rPrinting stopped at message 5 (1 of 2), which was not printed. No "
                     "message was printed.")),
                 qPrintable(told[1]));
    }

    void pagesKeepTheirMargin() {
        // The printer reports no unprintable margin; a long message fills more than a page, and
        // its title runs past the right edge.
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        QCOMPARE(info.printerName(), QStringLiteral("Edge"));
        QCOMPARE(QPrinter(info).pageLayout().minimumMargins(), QMarginsF());
        QStringList lines;
        for (int i = 1; i <= 70; ++i) {
            lines << QStringLiteral("line %1 of a long message").arg(i);
        }
        const QStringList told =
            run({Record{3, QString(70, QLatin1Char('W')), lines.join('\n'), QDate(2026, 5, 3),
                        QStringLiteral("09:00:00"), QStringLiteral("http://"), false, false}},
                [](MainWindow& window) { test::triggerAction(window.form().ui().Print1); });
        QCOMPARE(told, QStringList());
    }

  private:
    // Starts the main window on `records` with the printer of the print module, runs `act`
    // with every question answered yes, and returns the errors shown.
    QStringList run(const QList<Record>& records, const std::function<void(MainWindow&)>& act) {
        test::FreshUser user;
        if (!user.start()) {
            return {QStringLiteral("no fresh user")};
        }
        QStringList reported;
        setErrorHandler([&](const QString& text) { reported << text; });
        test::AnsweringConfirmForm confirm;
        confirm.otherwise = true;
        test::DismissingErrorForm error;
        const Dialogs dialogs{&confirm, &error};

        const QString path = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
        datafile::write(path, std::vector<Record>(records.begin(), records.end()));
        TRegIniFile key(settings::kCompanyKey);
        key.WriteString(settings::kSection, settings::kFileLocation.name, path);
        {
            MainWindow window(QStringList{QStringLiteral("pinleaf")}, {}, dialogs);
            const std::unique_ptr<LinePrinter> printer =
                MakeLinePrinter(QStringLiteral(PINLEAF_PRINT_MODULE));
            test::bindPrinting(window, *printer, dialogs);
            if (QTest::qWaitForWindowActive(&window.form())) {
                const QString first = window.form().ui().NumberText->text();
                act(window);
                // The message that was current is current again.
                if (window.form().ui().NumberText->text() != first) {
                    error.shown << QStringLiteral("current message changed");
                }
            } else {
                error.shown << QStringLiteral("the window did not show");
            }
        }
        setErrorHandler({});
        return error.shown + reported;
    }
};

QTEST_MAIN(TestPrintCups)
#include "tst_printcups.moc"
