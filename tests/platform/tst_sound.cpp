// The desktop sound through libcanberra, played by a child process with a HOME of its own:
// with ALSA pointed at a file the sound is recorded there, and without a sound device (or
// without libcanberra) the program goes on at once, silently. libcanberra is loaded only at
// the first sound.

#include "Sound.h"
#include "TimeScale.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

#include <dlfcn.h>

using namespace pinleaf;

class TestSound : public QObject {
    Q_OBJECT

  private slots:
    void playAndWait_data() {
        QTest::addColumn<bool>("device");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("library");  // "" for libcanberra itself
        QTest::addColumn<bool>("recorded");

        QTest::newRow("warning sound on a device") << true << "dialog-warning"
                                                   << "" << true;
        QTest::newRow("unknown sound") << true << "pinleaf-no-such-sound"
                                       << "" << false;
        QTest::newRow("no sound device") << false << "dialog-warning"
                                         << "" << false;
        // Without libcanberra the program goes on as without a sound device, silently.
        QTest::newRow("libcanberra missing") << true << "dialog-warning"
                                             << "libpinleaf-no-such-library.so.0" << false;
        QTest::newRow("library without libcanberra's functions") << true << "dialog-warning"
                                                                 << "libm.so.6" << false;
    }

    void playAndWait() {
        QFETCH(bool, device);
        QFETCH(QString, event);
        QFETCH(QString, library);
        QFETCH(bool, recorded);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString wav = home.filePath(QStringLiteral("out.wav"));
        if (device) {
            QFile rc(home.filePath(QStringLiteral(".asoundrc")));
            QVERIFY(rc.open(QIODevice::WriteOnly));
            rc.write(
                QStringLiteral(
                    "pcm.!default { type file; slave.pcm \"null\"; file \"%1\"; format \"wav\" }\n")
                    .arg(wav)
                    .toUtf8());
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        // No sound server of the session: ALSA alone decides.
        env.remove(QStringLiteral("PULSE_SERVER"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);

        QElapsedTimer clock;
        clock.start();
        QStringList arguments{QStringLiteral("--play"), event};
        if (!library.isEmpty()) {
            arguments << library;
        }
        child.start(QCoreApplication::applicationFilePath(), arguments);
        QVERIFY(child.waitForFinished(20000));
        const qint64 took = clock.elapsed();
        QCOMPARE(child.exitCode(), 0);
        // Never more than the two seconds of waiting (and the start of a process).
        QVERIFY2(took < (2000 + 1500) * test::timeScale(), qPrintable(QString::number(took)));
        // When the wait is over the sound has been played to its end: the file is complete.
        // (The warning sound is half a second long: 88 kB of 16-bit stereo at 44.1 kHz.)
        QCOMPARE(QFileInfo(wav).size() > 44100, recorded);
    }

    void playFile_data() {
        QTest::addColumn<QString>("file");  // "shipped", "missing", "empty", "not a sound"
        QTest::addColumn<qint64>("atLeast");

        // The shipped chime: 1.6 s of 16-bit mono at 44.1 kHz.
        QTest::newRow("the shipped Pinleaf.wav") << "shipped" << qint64(141120);
        // The desktop's "alarm-clock-elapsed" plays instead: anything heard at all.
        QTest::newRow("missing file") << "missing" << qint64(44100);
        QTest::newRow("empty file") << "empty" << qint64(44100);
        QTest::newRow("not a sound") << "not a sound" << qint64(44100);
    }

    void playFile() {
        QFETCH(QString, file);
        QFETCH(qint64, atLeast);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QString path = QStringLiteral(PINLEAF_SHIPPED_WAV);
        if (file != QLatin1String("shipped")) {
            path = home.filePath(QStringLiteral("alarm.wav"));
            if (file != QLatin1String("missing")) {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                if (file == QLatin1String("not a sound")) {
                    f.write("RIFF this is no sound at all, just text in a file named .wav\n");
                }
            }
        }
        const QString wav = home.filePath(QStringLiteral("out.wav"));
        QFile rc(home.filePath(QStringLiteral(".asoundrc")));
        QVERIFY(rc.open(QIODevice::WriteOnly));
        rc.write(
            QStringLiteral(
                "pcm.!default { type file; slave.pcm \"null\"; file \"%1\"; format \"wav\" }\n")
                .arg(wav)
                .toUtf8());
        rc.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("PULSE_SERVER"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // The child plays without waiting and then stays until its input closes: the sound
        // plays on in libcanberra's own thread meanwhile.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--play-file"), path});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(wav).size() >= atLeast, 10000);
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--play") == 0) {
        // libcanberra is loaded by the first sound, not before.
        if (dlopen("libcanberra.so.0", RTLD_NOW | RTLD_NOLOAD)) {
            std::fprintf(stderr, "libcanberra was loaded before the first sound\n");
            return 2;
        }
        if (argc == 4) {
            setSoundLibraryForTesting(QString::fromUtf8(argv[3]));
        }
        Sound().playEventAndWait(QString::fromUtf8(argv[2]), std::chrono::milliseconds(2000));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--play-file") == 0) {
        Sound().playFile(QString::fromUtf8(argv[2]));
        while (std::getchar() != EOF) {
        }
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestSound test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sound.moc"
