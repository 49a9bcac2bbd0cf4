// A finished job handed to a CUPS server that cannot take it: none listening, or one that never
// answers. The print is given up with a sentence for the user, at the time-out at the latest.
// A queue that refuses jobs, on a real CUPS, is in tests/printing/cups-print.sh.

#include "CupsJob.h"
#include "LinePrinter.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

#include <cups/cups.h>

using namespace pinleaf;
using namespace std::chrono_literals;

class TestCupsJob : public QObject {
    Q_OBJECT

  private slots:
    void serverThatCannotTakeTheJob_data() {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("told");
        QTest::newRow("no server")
            << false
            << "The print job could not be handed over: the local printing system (CUPS) could "
               "not be reached (";
        QTest::newRow("a server that never answers")
            << true
            << "The print job could not be handed over: the local printing system (CUPS) did "
               "not answer within 1 second.";
    }

    void serverThatCannotTakeTheJob() {
        QFETCH(bool, listening);
        QFETCH(QString, told);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString socket = dir.filePath(QStringLiteral("cups.sock"));
        // Listens, and never reads: the connection is made, no answer comes.
        QLocalServer server;
        if (listening) {
            QVERIFY(server.listen(socket));
        }
        cupsSetServer(socket.toLocal8Bit().constData());
        const QString pdf = dir.filePath(QStringLiteral("job.pdf"));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n%%EOF\n");
        file.close();

        QElapsedTimer clock;
        clock.start();
        QString text;
        try {
            SubmitCupsJob(QStringLiteral("Keep"), pdf, QStringLiteral("Pinleaf - Message 1"),
                          {{"media", "A4"}}, 300ms);
        } catch (const PrinterError& error) {
            text = error.text();
        }
        cupsSetServer(nullptr);
        QVERIFY2(text.startsWith(told), qPrintable(text));
        // Given up at the time-out, not at libcups' own (a minute and more).
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestCupsJob)
#include "tst_cupsjob.moc"
