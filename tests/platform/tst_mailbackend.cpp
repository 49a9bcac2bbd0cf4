// The mail module loaded at the first use: the real client and store from the module file,
// and a plain sentence (and passwords in memory) when the module is missing.

#include "MailBackend.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTest>

using namespace pinleaf;

namespace {

class Recorder : public SmtpEvents {
  public:
    QStringList log;
    void OnConnectionFailed() override { log << QStringLiteral("connection failed"); }
    void OnError(const QString& text) override { log << text; }
};

int closedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost)) {
        return 0;
    }
    const int port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace

class TestMailBackend : public QObject {
    Q_OBJECT

  private slots:
    void moduleGivesTheRealClient() {
        const std::unique_ptr<SmtpClient> client =
            MakeSmtpClient(QStringLiteral(PINLEAF_MAIL_MODULE));
        Recorder rec;
        client->setEvents(&rec);
        client->Host = QStringLiteral("127.0.0.1");
        client->Port = closedPort();
        client->Connect();
        // A real connection was tried, and refused.
        QCOMPARE(rec.log, QStringList{QStringLiteral("connection failed")});
        QVERIFY(MakeSecretStore(QStringLiteral(PINLEAF_MAIL_MODULE)));
    }

    void missingModuleIsToldAtConnect() {
        const QString missing = QCoreApplication::applicationDirPath() + QStringLiteral("/none.so");
        const std::unique_ptr<SmtpClient> client = MakeSmtpClient(missing);
        Recorder rec;
        client->setEvents(&rec);
        client->Connect();
        QCOMPARE(rec.log.size(), 1);
        QVERIFY2(rec.log[0].startsWith(QStringLiteral("E-mail cannot be sent: Pinleaf's mail "
                                                      "module could not be loaded (")),
                 qPrintable(rec.log[0]));
        QVERIFY(rec.log[0].contains(QStringLiteral("none.so")));
        QVERIFY(!client->Connected());

        // Passwords are kept for the run all the same.
        const std::unique_ptr<SecretStore> store = MakeSecretStore(missing);
        const SecretKey key{QStringLiteral("mail.example.org"), 587, QStringLiteral("ann")};
        QVERIFY(!store->Store(key, QStringLiteral("secret")));
        QCOMPARE(store->Lookup(key), std::optional<QString>(QStringLiteral("secret")));
    }

    void moduleWithoutTheMakers() {
        // A library that is not the mail module: it lacks the makers, and the sentence says so.
        const std::unique_ptr<SmtpClient> client = MakeSmtpClient(QStringLiteral("libm.so.6"));
        Recorder rec;
        client->setEvents(&rec);
        client->Connect();
        QCOMPARE(rec.log.size(), 1);
        QVERIFY2(rec.log[0].contains(QStringLiteral("libm.so.6 has no function "
                                                    "pinleaf_make_smtp_client")),
                 qPrintable(rec.log[0]));
    }
};

QTEST_GUILESS_MAIN(TestMailBackend)
#include "tst_mailbackend.moc"
