// The e-mail window through a recording SMTP client.
#include "EmailU.h"
#include "ErrorU.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

using namespace pinleaf;

namespace {
// Plays back one outcome and records what the window asked of it.
class FakeClient : public SmtpClient {
  public:
    QStringList log;
    QString outcome = "success";
    bool connected = false;
    MailMessage sent;
    bool Connected() const override { return connected; }
    void Connect() override {
        log << "connect " + Host + ":" + QString::number(Port) + " " + UserID;
        if (outcome == "connection failed")
            return events_->OnConnectionFailed();
        connected = true;
        events_->OnConnect();
    }
    void SendMail(const MailMessage& m) override {
        sent = m;
        log << "send " + m.ToAddress.join('|');
        events_->OnPacketSent(10, 10);
        if (outcome == "recipient")
            return events_->OnRecipientNotFound(m.ToAddress.value(1));
        events_->OnSuccess();
    }
    void Disconnect() override {
        connected = false;
        log << "disconnect";
        events_->OnDisconnect();
    }
    void Abort() override { log << "abort"; }
};
}  // namespace

class TestEmailForm : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ErrorForm = nullptr; }
    void emptyFieldsAreCheckedInOrder();
    void refusedRecipientRestoresAndKeepsFields();
    void successRemembersRecipients();
    void hiddenKeys();
};

void TestEmailForm::emptyFieldsAreCheckedInOrder() {
    FakeClient client;
    int begun = 0;
    TEmailForm form(client, SendingHost{[&] { ++begun; }, {}, {}, {}});
    form.ToEdit->clear();
    form.NameEdit->clear();
    form.EmailAddressEdit->clear();
    form.HostEdit->clear();
    form.SendImageClick();  // without an error dialog the text goes to standard error
    QCOMPARE(begun, 0);
    QVERIFY(client.log.isEmpty());
    form.ToEdit->setText("a@x.org");
    form.NameEdit->setText("Ann");
    form.EmailAddressEdit->setText("Ann@X.org");
    form.HostEdit->setText("mail.x.org");
    form.PortMaskEdit->clear();
    QCOMPARE(form.PortMaskEdit->text().trimmed(), QString());
    form.SendImageClick();
    QCOMPARE(begun, 0);  // the port's first place is blank: refused before hiding
}

void TestEmailForm::refusedRecipientRestoresAndKeepsFields() {
    FakeClient client;
    client.outcome = "recipient";
    int restored = 0;
    TEmailForm form(client, SendingHost{[] {}, {}, {}, [&] { ++restored; }});
    form.show();
    form.ToEdit->setText("a@x.org; bad@x.org");
    form.NameEdit->setText("Ann");
    form.EmailAddressEdit->setText("Ann@X.org");
    form.HostEdit->setText("mail.x.org");
    form.PortMaskEdit->setText("587");
    form.SettingsChanged = false;
    form.SendImageClick();
    QCOMPARE(client.log, (QStringList{"connect mail.x.org:587 ann@x.org", "send a@x.org|bad@x.org",
                                      "abort", "disconnect"}));
    QVERIFY(restored >= 1);
    QVERIFY(form.isVisible());
    QCOMPARE(form.ToEdit->text(), QString("a@x.org; bad@x.org"));
}

void TestEmailForm::hiddenKeys() {
    FakeClient client;
    TEmailForm form(client, SendingHost{});
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Ctrl+A selects the whole field that has the focus.
    form.SubjectEdit->setText("a subject");
    form.SubjectEdit->setFocus();
    form.SubjectEdit->deselect();
    QTest::keyClick(&form, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(form.SubjectEdit->selectedText(), QString("a subject"));
    // Alt+S sends, from any field.
    form.ToEdit->setText("new@x.org");
    form.NameEdit->setText("Ann");
    form.EmailAddressEdit->setText("ann@x.org");
    form.HostEdit->setText("h");
    form.SettingsChanged = false;
    form.MessageMemo->setFocus();
    QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
    QVERIFY(client.log.contains("send new@x.org"));
    // The title strip drags the window.
    QVERIFY(form.TitleShape && form.TitleShape->cursor().shape() == Qt::PointingHandCursor);
}

void TestEmailForm::successRemembersRecipients() {
    FakeClient client;
    {
        TEmailForm form(client, SendingHost{});
        form.show();
        form.SettingsChanged = false;
        form.ToEdit->setText("new@x.org");
        form.NameEdit->setText("Ann");
        form.EmailAddressEdit->setText("ann@x.org");
        form.HostEdit->setText("h");
        form.SettingsChanged = false;
        form.SendImageClick();
        QVERIFY(!form.isVisible());
        QVERIFY(client.sent.Html);
        QVERIFY(client.sent.Body.contains("<B>Message:</B><BR>"));
    }
    TEmailForm again(client, SendingHost{});
    QCOMPARE(again.RecentRecipients, QStringList{"new@x.org"});
}

QTEST_MAIN(TestEmailForm)
#include "tst_emailform.moc"
