// Where mail passwords are kept: the memory store, the desktop store without a secret service
// (kept for the run), and, when secret-service.sh has started one (a D-Bus session of its own
// with GNOME Keyring), the desktop store through libsecret.
#include "SecretStore.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pinleaf;

class TestSecretStore : public QObject {
    Q_OBJECT
  private slots:
    void keptPerHostPortAndUser_data();
    void keptPerHostPortAndUser();
    void withoutASecretServiceKeptForTheRun();
    void throughTheSecretService();
    void aServiceThatNeverAnswersFreezesNothing();
};

void TestSecretStore::keptPerHostPortAndUser_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("found");
    QTest::newRow("the same") << "mail.x.org" << 587 << "ann"
                              << "s3cret";
    QTest::newRow("host in capitals, blanks") << " MAIL.X.org " << 587 << "ann"
                                              << "s3cret";
    QTest::newRow("another port") << "mail.x.org" << 25 << "ann"
                                  << "";
    QTest::newRow("another user") << "mail.x.org" << 587 << "Ann"
                                  << "";
    QTest::newRow("another host") << "smtp.x.org" << 587 << "ann"
                                  << "";
}

void TestSecretStore::keptPerHostPortAndUser() {
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, found);
    MemorySecretStore store;
    QVERIFY(!store.Store({"mail.x.org", 587, "ann"}, "old"));
    store.Store({"mail.x.org", 587, "ann"}, "s3cret");  // replaces
    QCOMPARE(store.Lookup({host, port, user}).value_or(""), found);
}

void TestSecretStore::withoutASecretServiceKeptForTheRun() {
    const QString bus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!bus.isEmpty() && bus != "disabled:")
        QSKIP("a D-Bus session is running");
    DesktopSecretStore store;
    QCOMPARE(store.Lookup({"mail.x.org", 587, "ann"}), std::nullopt);
    QVERIFY(!store.Available());
    QVERIFY(!store.Store({"mail.x.org", 587, "ann"}, "Grüße"));
    QCOMPARE(store.Lookup({"mail.x.org", 587, "ann"}), std::optional<QString>("Grüße"));
    QCOMPARE(store.Lookup({"mail.x.org", 587, "bob"}), std::nullopt);
}

void TestSecretStore::throughTheSecretService() {
    if (qEnvironmentVariable("PINLEAF_SECRET_SERVICE") != "1")
        QSKIP("no secret service of the test's own (secret-service.sh starts one)");
    const SecretKey key{"mail.x.org", 587, "ann"};
    {
        DesktopSecretStore store;
        QCOMPARE(store.Lookup(key), std::nullopt);
        QVERIFY(store.Available());
        QVERIFY(store.Store(key, "first"));
        QVERIFY(store.Store(key, "Grüße <b>"));  // replaces the first
        QVERIFY(store.Store({"mail.x.org", 465, "ann"}, "other"));
    }
    // Another store (the next run) finds it in the service, not in memory.
    DesktopSecretStore next;
    QCOMPARE(next.Lookup(key), std::optional<QString>("Grüße <b>"));
    QCOMPARE(next.Lookup({"mail.x.org", 465, "ann"}), std::optional<QString>("other"));
    QCOMPARE(next.Lookup({"mail.x.org", 587, "bob"}), std::nullopt);
    QVERIFY(next.Available());
}

// A session bus that takes the connection and never answers (as an autolaunched bus with a
// dead keyring daemon did): each call ends after the time-out while events go on being
// handled, the service is not called again, the user is told once, and passwords are kept
// for the run. Runs in a process of its own (the bus connection, once stuck, stays stuck).
void TestSecretStore::aServiceThatNeverAnswersFreezesNothing() {
    if (qEnvironmentVariable("PINLEAF_SILENT_BUS") != "1")
        QSKIP("run by tst_secretstore_silent_bus, in a process of its own");
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("bus"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    QVERIFY(::listen(fd, 8) == 0);  // connections wait in the backlog, never read
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);

    DesktopSecretStore store;
    store.TimeoutMs = 700;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    QElapsedTimer t;
    t.start();
    QCOMPARE(store.Lookup({"mail.x.org", 587, "ann"}), std::nullopt);
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    QVERIFY2(ticks >= 3, "the caller's events were not handled while it waited");
    QVERIFY(!store.Available());
    QVERIFY(store.TakeNotice().has_value());
    QCOMPARE(store.TakeNotice(), std::nullopt);  // told once
    t.restart();
    QVERIFY(!store.Store({"mail.x.org", 587, "ann"}, "secret"));
    QCOMPARE(store.Lookup({"mail.x.org", 587, "ann"}), std::optional<QString>("secret"));
    QVERIFY(t.elapsed() < 500);  // not asked again
    QCOMPARE(store.TakeNotice(), std::nullopt);
    ::close(fd);
}

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
