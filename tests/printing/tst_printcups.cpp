// Print and Print All on the default printer of a real CUPS, through the program's print
// module. Run by cups-print.sh, which starts a CUPS of its own whose default queue keeps each
// job in a file, and checks the jobs.

#include "ConfirmU.h"
#include "DataFile.h"
#include "ErrorReport.h"
#include "ErrorU.h"
#include "FreshUser.h"
#include "LinePrinter.h"
#include "MainU.h"
#include "MainWindow.h"
#include "PrintBackend.h"
#include "PrintController.h"
#include "Screen.h"
#include "Settings.h"
#include "Skin.h"

#include <QAction>
#include <QLabel>
#include <QPrinterInfo>
#include <QTest>
#include <QTimer>

using namespace pinleaf;

namespace {

class YesConfirmForm : public TConfirmForm {
  public:
    void FormShow() override {
        TConfirmForm::FormShow();
        QTimer::singleShot(0, this, [this] { OkImageClick(); });
    }
};

class RecordingErrorForm : public TErrorForm {
  public:
    QStringList shown;
    void FormShow() override {
        TErrorForm::FormShow();
        shown << ErrorText->text();
        QTimer::singleShot(0, this, [this] { CloseBtnClick(); });
    }
};

}  // namespace

class TestPrintCups : public QObject {
    Q_OBJECT

  private slots:
    void printAndPrintAll() {
        if (qEnvironmentVariableIsEmpty("CUPS_SERVER")) {
            QSKIP("run by cups-print.sh, which starts a CUPS of its own");
        }
        QCOMPARE(QPrinterInfo::defaultPrinter().printerName(), QStringLiteral("Keep"));
        setScreenSizeForTesting(QSize(1024, 768));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        test::FreshUser user;
        QVERIFY(user.start());
        QStringList errors;
        setErrorHandler([&](const QString& text) { errors << text; });
        YesConfirmForm confirm;
        ConfirmForm = &confirm;
        RecordingErrorForm error;
        ErrorForm = &error;

        const QString path = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
        datafile::write(
            path, {Record{5, QStringLiteral("Groceries"), QStringLiteral("milk\nbread"),
                          QDate(2026, 5, 1), QStringLiteral("10:00:00"), QStringLiteral("http://"),
                          false, false},
                   Record{9, QString(), QStringLiteral("call the plumber"), QDate(2026, 5, 2),
                          QStringLiteral("11:30:00"), QStringLiteral("http://"), true, true}});
        TRegIniFile key(settings::kCompanyKey);
        key.WriteString(settings::kSection, settings::kFileLocation.name, path);
        {
            MainWindow window(QStringList{QStringLiteral("pinleaf")});
            // The printer the program prints on: from its print module.
            const std::unique_ptr<LinePrinter> printer =
                MakeLinePrinter(QStringLiteral(PINLEAF_PRINT_MODULE));
            new PrintController(window, *printer);
            QVERIFY(QTest::qWaitForWindowActive(&window.form()));
            QCOMPARE(window.form().ui().NumberText->text(), QStringLiteral("5"));
            window.form().ui().Print1->trigger();
            window.form().ui().PrintAll1->trigger();
            QCOMPARE(error.shown, QStringList());
            QCOMPARE(window.form().ui().NumberText->text(), QStringLiteral("5"));
        }
        ConfirmForm = nullptr;
        ErrorForm = nullptr;
        setErrorHandler({});
        QCOMPARE(errors, QStringList());
    }
};

QTEST_MAIN(TestPrintCups)
#include "tst_printcups.moc"
