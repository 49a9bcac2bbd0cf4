// One program per user: a second start reaches the running program, which shows its window
// only once it has answered and is done with the socket; the lock and the socket live in a
// folder that only the user can enter.

#include "Clock.h"
#include "LocalSocket.h"
#include "SingleInstance.h"

#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <future>
#include <optional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>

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

// Connections the running program holds open.
int openClients(const SingleInstance& instance) {
    const auto* server = instance.findChild<LocalServer*>();
    return server ? server->clientCount() : -1;
}

// Records in `events` what the running program is asked: "show", and each path to open.
void recordRequests(SingleInstance& instance, QStringList& events) {
    QObject::connect(&instance, &SingleInstance::showRequested, &instance,
                     [&events] { events << QStringLiteral("show"); });
    QObject::connect(&instance, &SingleInstance::openRequested, &instance,
                     [&events](const QString& path) { events << path; });
}

// What `run` writes on stderr.
template <typename Run>
QByteArray stderrOf(Run run) {
    std::fflush(stderr);
    QTemporaryFile capture;
    if (!capture.open()) {
        return "(no capture)";
    }
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    run();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    capture.seek(0);
    return capture.readAll();
}

}  // namespace

Q_DECLARE_METATYPE(Kind)

class TestSingleInstance : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { setNowForTesting(QDateTime()); }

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
            return client.state() == QLocalSocket::UnconnectedState && openClients(instance) == 0;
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
        QCOMPARE(openClients(instance), 0);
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
        recordRequests(first, events);
        auto second = std::async(std::launch::async, [folder = dir.path()] {
            SingleInstance instance(folder);
            return instance.claim(QStringLiteral("Zoë's notes.cds"));
        });
        QTRY_COMPARE(events.size(), 2);
        QCOMPARE(events[0], QStringLiteral("show"));
        QCOMPARE(events[1], QDir::current().absoluteFilePath(QStringLiteral("Zoë's notes.cds")));
        QCOMPARE(second.get(), false);
    }

    // pinleaf --import while Pinleaf runs: the running one imports, and a name holding a line
    // feed (which would end the request's line) is not passed on.
    void secondClaimHandsImportsOver() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SingleInstance first(dir.path());
        QVERIFY(first.claim());
        QStringList events;
        recordRequests(first, events);
        QObject::connect(&first, &SingleInstance::importRequested, &first,
                         [&events](const QStringList& paths) { events << paths; });
        auto second = std::async(std::launch::async, [folder = dir.path()] {
            SingleInstance instance(folder);
            return instance.claim(QString(),
                                  {QStringLiteral("xpad"), QStringLiteral("/home/zoë/notes.json"),
                                   QStringLiteral("bad\nname.txt")});
        });
        QTRY_COMPARE(events.size(), 3);
        QCOMPARE(events, (QStringList{"show", QDir::current().absoluteFilePath("xpad"),
                                      "/home/zoë/notes.json"}));
        QCOMPARE(second.get(), false);
    }

    // The lock and the socket of a program that has ended do not keep the next one out.
    void nextStartClaimsOnceTheFirstHasEnded() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString socket = dir.path() + QStringLiteral("/instance");
        {
            SingleInstance first(dir.path());
            QVERIFY(first.claim());
            const Entry made = inspect(socket);
            QCOMPARE(made.type, mode_t(S_IFSOCK));
            QCOMPARE(made.permissions, mode_t(0700));
        }
        QVERIFY(!inspect(socket).exists);
        SingleInstance next(dir.path());
        QVERIFY(next.claim());
    }

    // A program that was killed leaves its socket behind; the next start puts its own in its
    // place and a later start reaches it.
    void staleSocketIsReplaced() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray socketName = QFile::encodeName(dir.path() + QStringLiteral("/instance"));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketName.constData());
        const int killed = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QCOMPARE(::bind(killed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(killed, 1), 0);
        ::close(killed);
        QCOMPARE(inspect(QFile::decodeName(socketName)).type, mode_t(S_IFSOCK));

        SingleInstance next(dir.path());
        QVERIFY(next.claim());
        int shown = 0;
        connect(&next, &SingleInstance::showRequested, this, [&] { ++shown; });
        auto later = std::async(std::launch::async, [folder = dir.path()] {
            SingleInstance instance(folder);
            return instance.claim();
        });
        QTRY_COMPARE(shown, 1);
        QCOMPARE(later.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        QCOMPARE(later.get(), false);
    }

    // A start of an older Pinleaf reaches this one, and this start reaches an older running
    // Pinleaf: the socket, its place and its requests are the same (Qt's local socket stands
    // for the older program).
    void olderStartHandsTheDataFileOver() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SingleInstance first(dir.path());
        QVERIFY(first.claim());
        QStringList events;
        recordRequests(first, events);

        QLocalSocket older;
        older.connectToServer(dir.path() + QStringLiteral("/instance"));
        QVERIFY(older.waitForConnected(1000));
        older.write("show\nopen /home/zoë/Zoë's notes.cds\n");
        QVERIFY(older.waitForBytesWritten(1000));
        // Its answer: the running program closes the connection.
        QTRY_COMPARE(older.state(), QLocalSocket::UnconnectedState);
        QTRY_COMPARE(events.size(), 2);
        QCOMPARE(events, QStringList({QStringLiteral("show"),
                                      QStringLiteral("/home/zoë/Zoë's notes.cds")}));
        QCOMPARE(openClients(first), 0);
    }

    void startReachesAnOlderRunningProgram() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QLockFile lock(dir.path() + QStringLiteral("/instance.lock"));
        QVERIFY(lock.tryLock(0));
        QLocalServer older;
        older.setSocketOptions(QLocalServer::UserAccessOption);
        QVERIFY(older.listen(dir.path() + QStringLiteral("/instance")));
        QByteArray received;
        connect(&older, &QLocalServer::newConnection, this, [&] {
            QLocalSocket* client = older.nextPendingConnection();
            connect(client, &QLocalSocket::readyRead, this, [&received, client] {
                received += client->readAll();
                client->disconnectFromServer();
            });
        });

        auto second = std::async(std::launch::async, [folder = dir.path()] {
            SingleInstance instance(folder);
            return instance.claim(QStringLiteral("notes.cds"));
        });
        QTRY_VERIFY(second.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        QCOMPARE(second.get(), false);
        QCOMPARE(received,
                 "show\nopen " +
                     QDir::current().absoluteFilePath(QStringLiteral("notes.cds")).toUtf8() + '\n');
    }

    // A client that sends garbage, sends nothing, stops halfway or leaves at once neither
    // holds up the program nor keeps a later start from being answered; one that never sends
    // a whole request is let go after its time.
    void strayClients_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<bool>("keptUntilTimeout");
        // What the stray client made the program do: "show", "show <path>", or nothing.
        QTest::addColumn<QString>("effect");
        QTest::newRow("never sends") << QByteArray() << false << true << QString();
        QTest::newRow("garbage without a line feed")
            << QByteArray("\x01\x02\xff garbage") << false << true << QString();
        QTest::newRow("garbage lines")
            << QByteArray("hello\nshowme\n\0\n", 15) << false << false << QString();
        QTest::newRow("more than a request may be")
            << QByteArray(LocalServer::kMaxRequestBytes + 1, 'x') << false << false << QString();
        QTest::newRow("a path ending in show, without the show line")
            << QByteArray("open /home/zo/show\n") << false << false << QString();
        QTest::newRow("leaves at once") << QByteArray() << true << false << QString();
        QTest::newRow("leaves with half a line") << QByteArray("sho") << true << false << QString();
        QTest::newRow("leaves halfway through the path")
            << QByteArray("show\nopen /home/zo") << true << false << QStringLiteral("show");
        QTest::newRow("whole request, then leaves")
            << QByteArray("show\nopen /n.cds\n") << true << false << QStringLiteral("show /n.cds");
    }

    void strayClients() {
        QFETCH(QByteArray, sent);
        QFETCH(bool, leaves);
        QFETCH(bool, keptUntilTimeout);
        QFETCH(QString, effect);
        const QDateTime start(QDate(2030, 1, 1), QTime(8, 0));
        setNowForTesting(start);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SingleInstance first(dir.path());
        QVERIFY(first.claim());
        QStringList events;
        connect(&first, &SingleInstance::showRequested, this,
                [&] { events << QStringLiteral("show"); });
        connect(&first, &SingleInstance::openRequested, this,
                [&](const QString& path) { events.last() += u' ' + path; });

        QLocalSocket stray;
        stray.connectToServer(dir.path() + QStringLiteral("/instance"));
        QVERIFY(stray.waitForConnected(1000));
        if (!sent.isEmpty()) {
            stray.write(sent);
            stray.flush();
        }
        if (leaves) {
            stray.disconnectFromServer();
        }
        if (keptUntilTimeout) {
            QTRY_COMPARE(openClients(first), 1);
        } else {
            QTRY_COMPARE(openClients(first), 0);
            QTRY_COMPARE(stray.state(), QLocalSocket::UnconnectedState);
        }
        if (effect.isEmpty()) {
            QCoreApplication::processEvents();
            QCOMPARE(events, QStringList());
        } else {
            QTRY_COMPARE(events, QStringList{effect});
        }

        // A later start is answered meanwhile.
        auto second = std::async(std::launch::async, [folder = dir.path()] {
            SingleInstance instance(folder);
            return instance.claim();
        });
        QTRY_COMPARE(events.size(), effect.isEmpty() ? 1 : 2);
        QCOMPARE(events.last(), QStringLiteral("show"));
        QCOMPARE(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        QCOMPARE(second.get(), false);
        QCOMPARE(openClients(first), keptUntilTimeout ? 1 : 0);

        auto* server = first.findChild<LocalServer*>();
        QVERIFY(server);
        setNowForTesting(start.addMSecs(LocalServer::kClientTimeoutMs - 1));
        server->closeStalledClients();
        QCOMPARE(openClients(first), keptUntilTimeout ? 1 : 0);
        setNowForTesting(start.addMSecs(LocalServer::kClientTimeoutMs));
        server->closeStalledClients();
        QCOMPARE(openClients(first), 0);
        QTRY_COMPARE(stray.state(), QLocalSocket::UnconnectedState);
        QCoreApplication::processEvents();
        QCOMPARE(events.size(), effect.isEmpty() ? 1 : 2);
    }

    // A program with as many clients as it takes lets a new one go unread: that start tries
    // again rather than take its request for delivered.
    void fullProgramIsNotTakenForAnAnswer() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SingleInstance first(dir.path());
        QVERIFY(first.claim());
        const QString path = dir.path() + QStringLiteral("/instance");
        std::vector<std::unique_ptr<QLocalSocket>> strays;
        for (int i = 0; i < LocalServer::kMaxClients; ++i) {
            strays.push_back(std::make_unique<QLocalSocket>());
            strays.back()->connectToServer(path);
            QVERIFY(strays.back()->waitForConnected(1000));
        }
        QTRY_COMPARE(openClients(first), LocalServer::kMaxClients);

        auto refused = std::async(std::launch::async,
                                  [path] { return sendLocalRequest(path, "show\n", 1000); });
        QTRY_COMPARE(refused.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        QCOMPARE(refused.get(), false);

        strays.pop_back();
        QTRY_COMPARE(openClients(first), LocalServer::kMaxClients - 1);
        auto taken = std::async(std::launch::async,
                                [path] { return sendLocalRequest(path, "show\n", 1000); });
        QTRY_COMPARE(taken.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        QCOMPARE(taken.get(), true);
    }

    // A folder whose socket's path is too long for a local socket's address: the program runs
    // without the guard, as with no private folder, instead of holding a lock that later starts
    // wait on in vain. A path that just fits keeps the guard.
    void socketPathTooLong_data() {
        QTest::addColumn<int>("length");  // of the socket's path, in bytes
        QTest::addColumn<bool>("guarded");
        QTest::newRow("fits just") << 107 << true;
        QTest::newRow("one byte too long") << 108 << false;
        QTest::newRow("far too long") << 300 << false;
    }

    void socketPathTooLong() {
        QFETCH(int, length);
        QFETCH(bool, guarded);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString socketName = QStringLiteral("/instance");
        // In parts: a folder's name may be no longer than 255 bytes.
        QString folder = dir.path();
        int missing = length - int(QFile::encodeName(folder).size()) - socketName.size();
        QVERIFY(missing >= 2);
        while (missing > 0) {
            const int part = qMin(missing, 200);
            folder += u'/' + QString(part - 1, u'd');
            missing -= part;
        }
        QCOMPARE(QFile::encodeName(folder + socketName).size(), length);
        QVERIFY(QDir().mkpath(folder));

        SingleInstance first(folder);
        bool firstClaimed = false;
        const QByteArray said = stderrOf([&] { firstClaimed = first.claim(); });
        QVERIFY(firstClaimed);
        QCOMPARE(QFile::exists(folder + QStringLiteral("/instance.lock")), guarded);
        QCOMPARE(QFile::exists(folder + socketName), guarded);
        if (guarded) {
            QVERIFY2(said.isEmpty(), said.constData());
        } else {
            QVERIFY2(said.contains("not checking for another Pinleaf of yours"), said.constData());
        }

        int shown = 0;
        connect(&first, &SingleInstance::showRequested, this, [&] { ++shown; });
        auto second = std::async(std::launch::async, [folder] {
            SingleInstance instance(folder);
            return instance.claim();
        });
        if (guarded) {
            QTRY_COMPARE(shown, 1);
        }
        // Well before the 5 seconds a start waits for a program that does not answer.
        QCOMPARE(second.wait_for(std::chrono::seconds(3)), std::future_status::ready);
        QCOMPARE(second.get(), !guarded);
        QCOMPARE(shown, guarded ? 1 : 0);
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
