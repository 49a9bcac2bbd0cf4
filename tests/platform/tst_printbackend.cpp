// The print module loaded at the first print: Qt's print support is not loaded before it, the
// printer from the module prints, and a missing module is told plainly at each Open.

#include "Fonts.h"
#include "PrintBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

using namespace pinleaf;

namespace {

bool printSupportLoaded() {
    return dlopen("libQt6PrintSupport.so.6", RTLD_NOW | RTLD_NOLOAD) != nullptr;
}

// The message of the PrinterError `call` throws; "" when it throws none.
template <typename Call>
QString errorOf(Call call) {
    try {
        call();
    } catch (const PrinterError& error) {
        return error.text();
    }
    return QString();
}

}  // namespace

class TestPrintBackend : public QObject {
    Q_OBJECT

  private slots:
    // Runs first: nothing has loaded the module yet.
    void moduleIsLoadedAtTheFirstOpen() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pdf = dir.filePath(QStringLiteral("job.pdf"));
        const std::unique_ptr<LinePrinter> printer =
            MakeLinePrinter(QStringLiteral(PINLEAF_PRINT_MODULE), pdf);
        printer->SetFont(SkinFont(12));
        QVERIFY(!printSupportLoaded());

        printer->Open(QStringLiteral("Pinleaf - Message 1"));
        QVERIFY(printSupportLoaded());
        printer->Write(QStringLiteral("Groceries: "));
        printer->WriteLine(QStringLiteral("milk"));
        printer->WriteLine(QStringLiteral("bread"));
        printer->Close();

        // The job went to the module's printer, which wrote the PDF.
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(5) == "%PDF-");
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            QSKIP("pdftotext (poppler-utils) is missing");
        }
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        const QStringList lines =
            QString::fromUtf8(text.readAllStandardOutput()).split(QLatin1Char('\n'));
        QCOMPARE(lines.mid(0, 2),
                 (QStringList{QStringLiteral("Groceries: milk"), QStringLiteral("bread")}));
    }

    void jobEndedByClose() {
        // After Close the module's printer has no job: its own failure comes through as it is.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::unique_ptr<LinePrinter> printer = MakeLinePrinter(
            QStringLiteral(PINLEAF_PRINT_MODULE), dir.filePath(QStringLiteral("job.pdf")));
        printer->Open(QStringLiteral("Pinleaf"));
        printer->WriteLine(QStringLiteral("one line"));
        printer->Close();
        QCOMPARE(errorOf([&] { printer->Write(QStringLiteral("a")); }),
                 QStringLiteral("No print job is open."));
        printer->Abort();
    }

    void missingModuleIsToldAtOpen() {
        const QString missing = QCoreApplication::applicationDirPath() + QStringLiteral("/none.so");
        const std::unique_ptr<LinePrinter> printer = MakeLinePrinter(missing);
        printer->SetFont(QFont());
        // Each Open says it, and why.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QString text = errorOf([&] { printer->Open(QStringLiteral("Pinleaf")); });
            QVERIFY2(text.startsWith(QStringLiteral("Printing is not available: Pinleaf's print "
                                                    "module could not be loaded (")),
                     qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("none.so")), qPrintable(text));
        }
        // With no job open, writing fails as on a printer without a job; ending does nothing.
        QCOMPARE(errorOf([&] { printer->WriteLine(QStringLiteral("a")); }),
                 QStringLiteral("No print job is open."));
        QCOMPARE(errorOf([&] { printer->Flush(); }), QStringLiteral("No print job is open."));
        QCOMPARE(errorOf([&] { printer->Close(); }), QString());
        printer->Abort();
    }

    void moduleWithoutTheMaker() {
        // A library that is not the print module: it lacks the maker.
        const std::unique_ptr<LinePrinter> printer = MakeLinePrinter(QStringLiteral("libm.so.6"));
        const QString text = errorOf([&] { printer->Open(QStringLiteral("Pinleaf")); });
        QVERIFY2(text.startsWith(QStringLiteral("Printing is not available: ")), qPrintable(text));
        QVERIFY2(
            text.contains(QStringLiteral("libm.so.6 has no function pinleaf_make_line_printer")),
            qPrintable(text));
    }
};

QTEST_MAIN(TestPrintBackend)
#include "tst_printbackend.moc"
