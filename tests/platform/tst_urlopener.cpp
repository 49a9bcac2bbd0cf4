// The real opener hands an address to the desktop: with a stand-in xdg-open first on PATH,
// the address arrives as its argument.

#include "UrlOpener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace pinleaf;

class TestUrlOpener : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString bin = dir_.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        log_ = dir_.filePath(QStringLiteral("opened.txt"));
        QFile script(bin + QStringLiteral("/xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(log_).toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner));
        qputenv("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));
        // The desktop is told apart by these; without them Qt asks xdg-open.
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
        qunsetenv("KDE_FULL_SESSION");
    }

    void opensHttpThroughTheDesktop_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("http") << "http://example.org/a?b=c";
        QTest::newRow("https") << "https://example.org/x";
    }

    void opensHttpThroughTheDesktop() {
        QFETCH(QString, url);
        QFile::remove(log_);
        DesktopUrlOpener opener;
        QVERIFY(opener.OpenUrl(QUrl(url)));
        // xdg-open runs as a process of its own; wait for the line it writes.
        QTRY_VERIFY_WITH_TIMEOUT(readLog().endsWith(QLatin1Char('\n')), 10000);
        QCOMPARE(readLog().trimmed(), url);
    }

  private:
    QString readLog() const {
        QFile log(log_);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    QTemporaryDir dir_;
    QString log_;
};

QTEST_MAIN(TestUrlOpener)
#include "tst_urlopener.moc"
