// Where mail passwords are kept: the memory store, the desktop store without a secret service
// (kept for the run), and, when secret-service.sh has started one (a D-Bus session of its own
// with GNOME Keyring), the desktop store through libsecret.
#include "SecretStore.h"

#include <QtTest>

using namespace pinleaf;

class TestSecretStore : public QObject {
    Q_OBJECT
  private slots:
    void keptPerHostPortAndUser_data();
    void keptPerHostPortAndUser();
    void withoutASecretServiceKeptForTheRun();
    void throughTheSecretService();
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
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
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

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
