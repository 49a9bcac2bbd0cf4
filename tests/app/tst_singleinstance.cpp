// One program per user: a second start reaches the running program, which shows its window
// only once it has answered and is done with the socket; the lock and the socket live in a
// folder that only the user can enter.

#include "SingleInstance.h"

#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <future>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace pinleaf;

namespace {

// What may stand at a path before the program looks for its folder there.
enum class Kind { Missing, Folder, Symlink, DanglingSymlink, File, ForeignFolder };

// A user other than the one running the tests.
constexpr uid_t kNobody = 65534;

struct Entry {
    bool exists = false;
    mode_t type = 0;
    mode_t permissions = 0;
    uid_t owner = 0;
    ino_t inode = 0;
    bool operator==(const Entry&) const = default;
};

Entry inspect(const QString& path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return {};
    }
    return {true, mode_t(st.st_mode & S_IFMT), mode_t(st.st_mode & 07777), st.st_uid, st.st_ino};
}

bool makeFolder(const QString& path, mode_t permissions) {
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), permissions) == 0;
}

// Puts `kind` at `path`; a folder made here, or the one a link points to, gets `permissions`.
bool make(const QString& path, Kind kind, mode_t permissions, const QString& target) {
    const QString parent = QFileInfo(path).absolutePath();
    if (kind != Kind::Missing && !QDir().mkpath(parent)) {
        return false;
    }
    switch (kind) {
        case Kind::Missing:
            return true;
        case Kind::Folder:
            return makeFolder(path, permissions);
        case Kind::Symlink:
            return makeFolder(target, permissions) && QFile::link(target, path);
        case Kind::DanglingSymlink:
            return QFile::link(target, path);
        case Kind::File: {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write("pinleaf\n") == 8;
        }
        case Kind::ForeignFolder:
            return makeFolder(path, permissions) &&
                   ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0;
    }
    return false;
}

// Sets an environment variable, or removes it for a null value, until the end of the scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QString& value)
        : name_(name),
          old_(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                               : std::nullopt) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, QFile::encodeName(value));
        }
    }
    ~ScopedEnv() {
        if (old_) {
            qputenv(name_, *old_);
        } else {
            qunsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<QByteArray> old_;
};

}  // namespace

Q_DECLARE_METATYPE(Kind)

class TestSingleInstance : public QObject {
    Q_OBJECT

  private slots:
    // The window's first showing may open a modal prompt, whose event loop runs while the
    // second program goes away and its socket is deleted. The request is answered before the
    // window is shown, and the socket is not used once it is.
    void showRequestRunsOutsideTheSocketHandler_data() {
        QTest::addColumn<bool>("clientWaits");
        QTest::addColumn<bool>("modalDialog");
        QTest::newRow("client leaves at once, event loop") << false << false;
        QTest::newRow("client leaves at once, modal dialog") << false << true;
        QTest::newRow("client waits for the answer, event loop") << true << false;
        QTest::newRow("client waits for the answer, modal dialog") << true << true;
    }

    void showRequestRunsOutsideTheSocketHandler() {
        QFETCH(bool, clientWaits);
        QFETCH(bool, modalDialog);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SingleInstance instance(dir.path());
        QVERIFY(instance.claim());

        QLocalSocket client;
        // Both ends are closed: the second program has its answer and the running program
        // has let go of its socket.
        const auto settled = [&] {
            return client.state() == QLocalSocket::UnconnectedState &&
                   instance.findChildren<QLocalSocket*>().isEmpty();
        };
        int shown = 0;
        bool settledWhileShowing = false;
        connect(&instance, &SingleInstance::showRequested, this, [&] {
            ++shown;
            QTimer poll;
            poll.setInterval(10);
            if (modalDialog) {
                QDialog prompt;
                prompt.setModal(true);
                connect(&poll, &QTimer::timeout, &prompt, [&] {
                    if (settled()) {
                        prompt.accept();
                    }
                });
                QTimer::singleShot(5000, &prompt, &QDialog::reject);
                poll.start();
                prompt.exec();
            } else {
                QEventLoop loop;
                connect(&poll, &QTimer::timeout, &loop, [&] {
                    if (settled()) {
                        loop.quit();
                    }
                });
                QTimer::singleShot(5000, &loop, &QEventLoop::quit);
                poll.start();
                loop.exec();
            }
            settledWhileShowing = settled();
        });

        client.connectToServer(dir.path() + QStringLiteral("/instance"));
        QVERIFY(client.waitForConnected(1000));
        QCOMPARE(client.write("show\n"), qint64(5));
        QVERIFY(client.waitForBytesWritten(1000));
        if (!clientWaits) {
            client.disconnectFromServer();
        }

        QTRY_COMPARE(shown, 1);
        QVERIFY2(settledWhileShowing, "the second program was not answered before the showing");
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(shown, 1);
        QVERIFY(instance.findChildren<QLocalSocket*>().isEmpty());
    }

    // A second start on the same folder does not claim; it asks the first to show its window,
    // once, and ends when answered.
    void secondClaimAsksTheFirstToShow() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SingleInstance first(dir.path());
        QVERIFY(first.claim());
        int shown = 0;
        connect(&first, &SingleInstance::showRequested, this, [&] { ++shown; });

        auto second = std::async(std::launch::async, [folder = dir.path()] {
            SingleInstance instance(folder);
            return instance.claim();
        });
        QTRY_COMPARE(shown, 1);
        QCOMPARE(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        QCOMPARE(second.get(), false);
        QCoreApplication::processEvents();
        QCOMPARE(shown, 1);
    }

    // A second start with a data file (a double-click on one) hands its whole path over.
    void secondClaimHandsTheDataFileOver() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SingleInstance first(dir.path());
        QVERIFY(first.claim());
        QStringList events;
        connect(&first, &SingleInstance::showRequested, this,
                [&] { events << QStringLiteral("show"); });
        connect(&first, &SingleInstance::openRequested, this,
                [&](const QString& path) { events << path; });
        auto second = std::async(std::launch::async, [folder = dir.path()] {
            SingleInstance instance(folder);
            return instance.claim(QStringLiteral("Zoë's notes.cds"));
        });
        QTRY_COMPARE(events.size(), 2);
        QCOMPARE(events[0], QStringLiteral("show"));
        QCOMPARE(events[1], QDir::current().absoluteFilePath(QStringLiteral("Zoë's notes.cds")));
        QCOMPARE(second.get(), false);
    }

    // The lock and the socket of a program that has ended do not keep the next one out.
    void nextStartClaimsOnceTheFirstHasEnded() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        {
            SingleInstance first(dir.path());
            QVERIFY(first.claim());
        }
        SingleInstance next(dir.path());
        QVERIFY(next.claim());
    }

    void privateFolder_data() {
        QTest::addColumn<Kind>("preferredKind");
        QTest::addColumn<int>("preferredPermissions");
        QTest::addColumn<Kind>("fallbackKind");
        QTest::addColumn<int>("fallbackPermissions");
        // "preferred", "fallback" or "none".
        QTest::addColumn<QString>("expected");

        const auto row = [](const char* name, Kind preferred, int preferredPermissions,
                            Kind fallback, int fallbackPermissions, const char* expected) {
            QTest::newRow(name) << preferred << preferredPermissions << fallback
                                << fallbackPermissions << QString::fromLatin1(expected);
        };
        row("missing: made", Kind::Missing, 0, Kind::Missing, 0, "preferred");
        row("ours, 700", Kind::Folder, 0700, Kind::Missing, 0, "preferred");
        row("ours, 755: made 700", Kind::Folder, 0755, Kind::Missing, 0, "preferred");
        row("ours, 777: made 700", Kind::Folder, 0777, Kind::Missing, 0, "preferred");
        row("ours, 1777: made 700", Kind::Folder, 01777, Kind::Missing, 0, "preferred");
        row("symlink to a folder of ours", Kind::Symlink, 0700, Kind::Missing, 0, "fallback");
        row("symlink to an open folder", Kind::Symlink, 0777, Kind::Missing, 0, "fallback");
        row("dangling symlink", Kind::DanglingSymlink, 0, Kind::Missing, 0, "fallback");
        row("regular file", Kind::File, 0, Kind::Missing, 0, "fallback");
        row("another user's folder, 700", Kind::ForeignFolder, 0700, Kind::Missing, 0, "fallback");
        row("another user's folder, 777", Kind::ForeignFolder, 0777, Kind::Missing, 0, "fallback");
        row("refused, fallback of ours with 755", Kind::File, 0, Kind::Folder, 0755, "fallback");
        row("refused, fallback a symlink", Kind::Symlink, 0700, Kind::Symlink, 0700, "none");
        row("refused, fallback a file", Kind::DanglingSymlink, 0, Kind::File, 0, "none");
        row("refused, fallback another user's", Kind::File, 0, Kind::ForeignFolder, 0755, "none");
    }

    void privateFolder() {
        QFETCH(Kind, preferredKind);
        QFETCH(int, preferredPermissions);
        QFETCH(Kind, fallbackKind);
        QFETCH(int, fallbackPermissions);
        QFETCH(QString, expected);
        if ((preferredKind == Kind::ForeignFolder || fallbackKind == Kind::ForeignFolder) &&
            ::geteuid() != 0) {
            QSKIP("making a folder of another user needs root");
        }

        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString root = scratch.path();
        const QString preferred = root + QStringLiteral("/run/pinleaf");
        const QString preferredTarget = root + QStringLiteral("/elsewhere");
        // The cache folder's parents do not exist yet where the fallback is missing.
        const QString fallback = root + QStringLiteral("/cache/pinleaf/runtime");
        const QString fallbackTarget = root + QStringLiteral("/elsewhere-too");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/run")));
        QVERIFY(make(preferred, preferredKind, mode_t(preferredPermissions), preferredTarget));
        QVERIFY(make(fallback, fallbackKind, mode_t(fallbackPermissions), fallbackTarget));

        const QStringList watched{preferred, preferredTarget, fallback, fallbackTarget};
        QList<Entry> before;
        for (const QString& path : watched) {
            before << inspect(path);
        }

        const QString chosen = SingleInstance::privateFolder(preferred, fallback);

        const QString wanted = expected == QLatin1String("preferred")  ? preferred
                               : expected == QLatin1String("fallback") ? fallback
                                                                       : QString();
        QCOMPARE(chosen, wanted);
        if (!chosen.isEmpty()) {
            const Entry used = inspect(chosen);
            QVERIFY(used.exists);
            QCOMPARE(used.type, mode_t(S_IFDIR));
            QCOMPARE(used.owner, ::geteuid());
            QCOMPARE(used.permissions, mode_t(0700));
        }
        // What was refused, what links point to, and an unneeded fallback are left as they
        // were: no mode changed through a link or on another user's folder, nothing made.
        for (int i = 0; i < watched.size(); ++i) {
            if (watched[i] != chosen) {
                QVERIFY2(inspect(watched[i]) == before[i], qPrintable(watched[i]));
            }
        }
    }

    // The default: $XDG_RUNTIME_DIR/pinleaf, or pinleaf-<uid> in the temporary folder where
    // there is no runtime folder; either one only if it is private, else the cache folder's.
    void defaultFolder_data() {
        QTest::addColumn<QString>("runtime");  // "set", "missing" or "unset"
        QTest::addColumn<Kind>("preferredKind");
        QTest::addColumn<QString>("expected");  // "runtime", "temp" or "cache"
        QTest::newRow("runtime folder") << "set" << Kind::Missing << "runtime";
        QTest::newRow("runtime folder, ours with 755") << "set" << Kind::Folder << "runtime";
        QTest::newRow("runtime folder, a symlink") << "set" << Kind::Symlink << "cache";
        QTest::newRow("runtime folder, a file") << "set" << Kind::File << "cache";
        QTest::newRow("no runtime folder") << "unset" << Kind::Missing << "temp";
        QTest::newRow("runtime folder missing") << "missing" << Kind::Missing << "temp";
        QTest::newRow("no runtime folder, ours with 755") << "unset" << Kind::Folder << "temp";
        QTest::newRow("no runtime folder, a symlink") << "unset" << Kind::Symlink << "cache";
        QTest::newRow("no runtime folder, a file") << "unset" << Kind::File << "cache";
        QTest::newRow("no runtime folder, another user's")
            << "unset" << Kind::ForeignFolder << "cache";
    }

    void defaultFolder() {
        QFETCH(QString, runtime);
        QFETCH(Kind, preferredKind);
        QFETCH(QString, expected);
        if (preferredKind == Kind::ForeignFolder && ::geteuid() != 0) {
            QSKIP("making a folder of another user needs root");
        }

        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString root = scratch.path();
        const QString runtimeFolder = root + QStringLiteral("/runtime");
        const QString tempFolder = root + QStringLiteral("/tmp");
        QVERIFY(makeFolder(runtimeFolder, 0700));
        QVERIFY(makeFolder(tempFolder, 01777));
        const ScopedEnv runtimeEnv("XDG_RUNTIME_DIR",
                                   runtime == QLatin1String("set")       ? runtimeFolder
                                   : runtime == QLatin1String("missing") ? root + "/no-such"
                                                                         : QString());
        const ScopedEnv tempEnv("TMPDIR", tempFolder);
        const ScopedEnv cacheEnv("XDG_CACHE_HOME", root + QStringLiteral("/cache"));
        QCOMPARE(QDir::tempPath(), tempFolder);

        const QString runtimePath = runtimeFolder + QStringLiteral("/pinleaf");
        const QString tempPath = tempFolder + QStringLiteral("/pinleaf-%1").arg(::getuid());
        const QString cachePath = root + QStringLiteral("/cache/pinleaf/runtime");
        const QString preferred = runtime == QLatin1String("set") ? runtimePath : tempPath;
        QVERIFY(make(preferred, preferredKind, 0755, root + QStringLiteral("/elsewhere")));
        const Entry before = inspect(preferred);

        const QString chosen = SingleInstance::defaultFolder();

        QCOMPARE(chosen, expected == QLatin1String("runtime") ? runtimePath
                         : expected == QLatin1String("temp")  ? tempPath
                                                              : cachePath);
        const Entry used = inspect(chosen);
        QCOMPARE(used.type, mode_t(S_IFDIR));
        QCOMPARE(used.owner, ::geteuid());
        QCOMPARE(used.permissions, mode_t(0700));
        if (chosen != preferred) {
            QVERIFY(inspect(preferred) == before);
        }
    }

    // A program whose usual folder is taken by another user still starts, and a second start
    // finds it in the same place.
    void claimsBesideAFolderOfAnotherUser() {
        if (::geteuid() != 0) {
            QSKIP("making a folder of another user needs root");
        }
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString root = scratch.path();
        const QString tempFolder = root + QStringLiteral("/tmp");
        QVERIFY(makeFolder(tempFolder, 01777));
        const ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", QString());
        const ScopedEnv tempEnv("TMPDIR", tempFolder);
        const ScopedEnv cacheEnv("XDG_CACHE_HOME", root + QStringLiteral("/cache"));
        const QString taken = tempFolder + QStringLiteral("/pinleaf-%1").arg(::getuid());
        QVERIFY(make(taken, Kind::ForeignFolder, 0777, QString()));

        SingleInstance first;
        QVERIFY(first.claim());
        int shown = 0;
        connect(&first, &SingleInstance::showRequested, this, [&] { ++shown; });
        QVERIFY(QDir(taken).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                    QDir::System));
        QVERIFY(QFile::exists(root + QStringLiteral("/cache/pinleaf/runtime/instance")));

        auto second = std::async(std::launch::async, [] {
            SingleInstance instance;
            return instance.claim();
        });
        QTRY_COMPARE(shown, 1);
        QCOMPARE(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        QCOMPARE(second.get(), false);
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
