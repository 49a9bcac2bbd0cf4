// The e-mail window through a recording SMTP client: the field checks, every outcome and the
// restore, the settings question, the keys, the recipient completion, the password prompt
// and its store, and Cancel during a sending.
#include "AnsweringDialogs.h"
#include "Dialogs.h"
#include "EmailU.h"
#include "ErrorU.h"
#include "FreshUser.h"
#include "PasswordU.h"
#include "RegIniFile.h"
#include "Resources.h"
#include "SecretStore.h"
#include "Settings.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QtTest>

using namespace pinleaf;
using test::AnsweringConfirmForm;
using test::DismissingErrorForm;

namespace {
// Plays back one outcome and records what the window asked of it. With `password` set, the
// server asks for AUTH the way the libcurl client does: the password source is asked, and
// asked again once after a refusal.
class FakeClient : public SmtpClient {
  public:
    // Each call appends one line ("connect host:port user", "login answer", "send to|to", "abort",
    // "disconnect"); the tests compare against these exact strings.
    QStringList log;
    // Picks which event Connect or SendMail raises; the names match the rows of outcomes_data, and
    // any other value ends in OnSuccess.
    QString outcome = "success";
    QString password;  // the server's; empty: no AUTH
    // Set only after a complete Connect; cleared by Disconnect and by an abort in the middle of
    // SendMail.
    bool connected = false;
    // Reset at the start of each Connect and SendMail, so an Abort from an earlier sending cannot
    // cut short the next one.
    bool aborted = false;
    MailMessage sent;
    // Runs between the half-way and the full progress event, so a test can cancel a sending while
    // it is under way.
    std::function<void()> duringTransfer;  // runs while the mail "travels"
    bool Connected() const override { return connected; }
    void Connect() override {
        aborted = false;
        log << "connect " + Host + ":" + QString::number(Port) + " " + UserID;
        // Each failing outcome raises its event and returns before any login, leaving `connected`
        // false.
        if (outcome == "invalid host")
            return events_->OnInvalidHost();
        if (outcome == "connection failed")
            return events_->OnConnectionFailed();
        if (outcome == "greeting refused")
            return events_->OnAuthenticationFailed();
        if (outcome == "time-out")
            return events_->OnError("The mail server did not answer in time.");
        if (!password.isEmpty()) {
            bool again = false;
            // At most two asks: `again` is false for the first and becomes true through the comma
            // expression before the second. Trace: answers "wrong" then "secret" give a mismatch
            // at i=0, and a match at i=1 with again true.
            for (int i = 0; i < 2; ++i, again = true) {
                const auto answer = PasswordSource(UserID, again);
                // A Cancel while the password source is being asked stops the connect here, before
                // any login line is logged and with `connected` still false.
                if (aborted)
                    return;
                log << "login " + answer.value_or("(none)");
                if (!answer)
                    break;  // no password: on without a login, as the libcurl client goes
                // `answer` is an optional; comparing it with a QString only succeeds when it holds
                // a value.
                if (answer == password) {
                    // Reports the password that worked; the password test expects this one to end
                    // up in the secret store.
                    PasswordAccepted(UserID, *answer);
                    break;
                }
                // A second refusal raises the same event as "greeting refused", so the window
                // shows the "not a valid user ID" text.
                if (again)
                    return events_->OnAuthenticationFailed();
            }
        }
        connected = true;
        events_->OnConnect();
    }
    void SendMail(const MailMessage& m) override {
        aborted = false;
        // Kept so that a test can inspect the Html flag and the Body that the window built.
        sent = m;
        log << "send " + m.ToAddress.join('|');
        // This reaches the host as "5/10" in HostLog.
        events_->OnPacketSent(5, 10);
        if (duringTransfer)
            duringTransfer();
        // An abort during the transfer leaves without any outcome event and without the 10/10
        // progress; cancelDuringTheTransfer relies on both.
        if (aborted) {
            connected = false;
            return;
        }
        events_->OnPacketSent(10, 10);
        if (outcome == "recipient")
            return events_->OnRecipientNotFound(m.ToAddress.value(1));
        if (outcome == "header")
            return events_->OnHeaderIncomplete();
        if (outcome == "failure")
            return events_->OnFailure();
        if (outcome == "dropped")
            return events_->OnError("The mail could not be sent: Failure when receiving data.");
        events_->OnSuccess();
    }
    void Disconnect() override {
        connected = false;
        log << "disconnect";
        events_->OnDisconnect();
    }
    // Only sets the flag and logs; SendMail checks the flag right after `duringTransfer` has run.
    void Abort() override {
        aborted = true;
        log << "abort";
    }
};

// What the window's host (the main window) was asked to do.
struct HostLog {
    QStringList log;
    // The first four callbacks record "begin", any status text, the progress as "sent/total" and
    // "restore"; the last two are left empty.
    SendingHost host() {
        return SendingHost{[this] { log << "begin"; },
                           [this](const QString& s) { log << s; },
                           [this](qint64 s, qint64 t) { log << QString("%1/%2").arg(s).arg(t); },
                           [this] { log << "restore"; },
                           {},
                           {}};
    }
};

void fill(TEmailForm& form, const QString& to = "a@x.org; bad@x.org") {
    form.ToEdit->setText(to);
    form.SubjectEdit->setText("Grüße");
    form.MessageMemo->setPlainText("line one\nline <two>");
    form.NameEdit->setText("Ann");
    form.EmailAddressEdit->setText("Ann@X.org");
    form.HostEdit->setText("mail.x.org");
    form.PortMaskEdit->setText("587");
}

// Takes a snapshot of all seven field texts, so a test can check that the window still shows
// exactly what was typed after a refusal or failure.
struct Fields {
    QStringList texts;
    explicit Fields(const TEmailForm& f)
        : texts{f.ToEdit->text(),      f.SubjectEdit->text(),      f.MessageMemo->toPlainText(),
                f.NameEdit->text(),    f.EmailAddressEdit->text(), f.HostEdit->text(),
                f.PortMaskEdit->text()} {}
};

// Both images are converted to ARGB32, so a difference in pixel format alone does not count. A
// null `a` never counts as the same, so a missing icon cannot pass by matching a null bitmap.
bool sameImage(const QPixmap& a, const QPixmap& b) {
    return !a.isNull() && a.toImage().convertToFormat(QImage::Format_ARGB32) ==
                              b.toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class TestEmailForm : public QObject {
    Q_OBJECT
  private slots:
    // Each test gets a fresh user and new answering dialogs, so stored settings, answers and shown
    // messages all start empty.
    void init() {
        QVERIFY(user_.start());
        confirm_ = new AnsweringConfirmForm;
        error_ = new DismissingErrorForm;
        dialogs_ = Dialogs{confirm_, error_};
    }
    void cleanup() {
        // The Dialogs value is reset before the forms are deleted, so it never holds pointers to
        // deleted objects.
        dialogs_ = Dialogs{};
        delete confirm_;
        delete error_;
    }
    void emptyFieldsAreCheckedInOrder();
    void fieldChecks_data();
    void fieldChecks();
    void outcomes_data();
    void outcomes();
    void refusedRecipientRestoresAndKeepsFields();
    void successRemembersRecipients();
    void settingsQuestion_data();
    void settingsQuestion();
    void escAndEnter();
    void completionOfTheRecipient();
    void hiddenKeys();
    void password_data();
    void password();
    void passwordPromptIsMaskedAndAnswers();
    void cancelDuringTheTransfer();
    void typedTextThatWouldReachTheServerIsRefused_data();
    void typedTextThatWouldReachTheServerIsRefused();
    void everySendingLogsInAsItsSender();
    void tabInTheMessageMovesOn();
    void titleRules_data();
    void titleRules();
    void contextMenuOfTheMessage();

  private:
    test::FreshUser user_;
    AnsweringConfirmForm* confirm_ = nullptr;
    DismissingErrorForm* error_ = nullptr;
    // The dialogs every e-mail window of a test asks and tells through.
    Dialogs dialogs_;
};

void TestEmailForm::emptyFieldsAreCheckedInOrder() {
    FakeClient client;
    int begun = 0;
    // Only the begin callback is set; it counts how many times a sending got as far as starting.
    TEmailForm form(client, SendingHost{[&] { ++begun; }, {}, {}, {}, {}, {}}, dialogs_);
    form.ToEdit->clear();
    form.NameEdit->clear();
    form.EmailAddressEdit->clear();
    form.HostEdit->clear();
    form.SendImageClick();
    QCOMPARE(begun, 0);
    QVERIFY(client.log.isEmpty());
    form.ToEdit->setText("a@x.org");
    form.NameEdit->setText("Ann");
    form.EmailAddressEdit->setText("Ann@X.org");
    form.HostEdit->setText("mail.x.org");
    form.PortMaskEdit->clear();
    // Makes sure the port field really reads blank before relying on the refusal that follows.
    QCOMPARE(form.PortMaskEdit->text().trimmed(), QString());
    form.SendImageClick();
    QCOMPARE(begun, 0);  // the port's first place is blank: refused before hiding
}

// The checks run in a fixed order (recipient, name, address, host, port). Each row fills the
// earlier fields, so only the next empty one is reported, with a single message.
void TestEmailForm::fieldChecks_data() {
    QTest::addColumn<QStringList>("fields");  // To, Name, E-mailaddress, Host, Port
    QTest::addColumn<QString>("shown");
    QTest::newRow("all empty: the recipient first")
        << QStringList{"", "", "", "", "25"} << "Enter the recipient\u2019s e-mailaddress, please.";
    QTest::newRow("name") << QStringList{"a@x.org", "", "", "", "25"} << "Enter your name, please.";
    QTest::newRow("address") << QStringList{"a@x.org", "Ann", "", "", "25"}
                             << "Enter your e-mailaddress, please.";
    QTest::newRow("host") << QStringList{"a@x.org", "Ann", "a@x.org", "", "25"}
                          << "Enter a valid host, please.";
    QTest::newRow("port's first place blank")
        << QStringList{"a@x.org", "Ann", "a@x.org", "h", ""} << "Enter a valid port, please.";
}

void TestEmailForm::fieldChecks() {
    QFETCH(QStringList, fields);
    QFETCH(QString, shown);
    FakeClient client;
    HostLog host;
    TEmailForm form(client, host.host(), dialogs_);
    form.show();
    form.ToEdit->setText(fields[0]);
    form.NameEdit->setText(fields[1]);
    form.EmailAddressEdit->setText(fields[2]);
    form.HostEdit->setText(fields[3]);
    form.PortMaskEdit->setText(fields[4]);
    const Fields before(form);
    bool warningIcon = false;
    // The icon is captured while the error is on screen, because after the dialog closes it must
    // have gone back to the error icon.
    error_->whileShown = [&] {
        warningIcon = sameImage(error_->ErrorImage->pixmap(), LoadBitmap("WARNING"));
    };
    form.SendImageClick();
    QCOMPARE(error_->shown, QStringList{shown});
    QVERIFY(warningIcon);
    // The next error has the error icon again.
    QVERIFY(sameImage(error_->ErrorImage->pixmap(), LoadBitmap("ERROR")));
    // A refused field check must reach neither the client nor the host, must keep the window open
    // and must leave every field as typed.
    QVERIFY(client.log.isEmpty());
    QVERIFY(host.log.isEmpty());
    QVERIFY(form.isVisible());
    QCOMPARE(Fields(form).texts, before.texts);
}

void TestEmailForm::outcomes_data() {
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("shown");
    QTest::newRow("invalid host") << "invalid host"
                                  << "Invalid remote host.\rEnter a new host, please.";
    QTest::newRow("connection failed") << "connection failed"
                                       << "Cannot connect to the remote host.";
    QTest::newRow("greeting refused") << "greeting refused"
                                      << "\u2018ann@x.org\u2019 is not a valid user ID.";
    QTest::newRow("time-out") << "time-out"
                              << "The mail server did not answer in time.";
    QTest::newRow("recipient") << "recipient"
                               << "\u2018bad@x.org\u2019 is not a valid e-mailaddress.\rEnter a "
                                  "valid e-mailaddress, please.";
    QTest::newRow("header") << "header"
                            << "Enter your and the recipient\u2019s e-mailaddress, please.";
    QTest::newRow("refused after the data") << "failure"
                                            << "Cannot send your e-mail successfully.";
    QTest::newRow("connection dropped")
        << "dropped"
        << "The mail could not be sent: Failure when receiving data.";
}

void TestEmailForm::outcomes() {
    QFETCH(QString, outcome);
    QFETCH(QString, shown);
    FakeClient client;
    client.outcome = outcome;
    HostLog host;
    TEmailForm form(client, host.host(), dialogs_);
    form.show();
    fill(form);
    const Fields before(form);
    bool hiddenWhileShown = false;
    // The window must be hidden while the error is shown, and visible again once it is closed.
    error_->whileShown = [&] { hiddenWhileShown = !form.isVisible(); };
    form.SendImageClick();
    QCOMPARE(error_->shown, QStringList{shown});
    QVERIFY(hiddenWhileShown);
    QCOMPARE(host.log.first(), QString("begin"));
    QCOMPARE(host.log.last(), QString("restore"));
    QVERIFY(!client.Connected());
    QVERIFY(form.isVisible());
    QCOMPARE(Fields(form).texts, before.texts);
    // A failed sending must not add anything to the recent recipients.
    QVERIFY(form.RecentRecipients.isEmpty());
    // After a failure the window sends again; the corrected sender is the one that logs in.
    client.outcome = "success";
    form.EmailAddressEdit->setText("Other@x.org");
    form.SendImageClick();
    QVERIFY(client.log.contains("connect mail.x.org:587 ann@x.org"));
    QVERIFY(client.log.contains("connect mail.x.org:587 other@x.org"));
    QVERIFY(!form.isVisible());
}

void TestEmailForm::refusedRecipientRestoresAndKeepsFields() {
    FakeClient client;
    client.outcome = "recipient";
    int restored = 0;
    // Only the restore callback counts; the others stay empty or do nothing.
    TEmailForm form(client, SendingHost{[] {}, {}, {}, [&] { ++restored; }, {}, {}}, dialogs_);
    form.show();
    form.ToEdit->setText("a@x.org; bad@x.org");
    form.NameEdit->setText("Ann");
    form.EmailAddressEdit->setText("Ann@X.org");
    form.HostEdit->setText("mail.x.org");
    form.PortMaskEdit->setText("587");
    // Cleared after typing into the settings fields, so that the settings question does not come
    // up during this sending.
    form.SettingsChanged = false;
    form.SendImageClick();
    // After the refused recipient, the window aborts and then disconnects, in that order.
    QCOMPARE(client.log, (QStringList{"connect mail.x.org:587 ann@x.org", "send a@x.org|bad@x.org",
                                      "abort", "disconnect"}));
    // More than one restore is allowed; at least one is required.
    QVERIFY(restored >= 1);
    QVERIFY(form.isVisible());
    QCOMPARE(form.ToEdit->text(), QString("a@x.org; bad@x.org"));
}

void TestEmailForm::successRemembersRecipients() {
    FakeClient client;
    {
        HostLog host;
        TEmailForm form(client, host.host(), dialogs_);
        form.show();
        // Cleared again after the fields have been typed into, since typing into the settings
        // fields marks them changed.
        form.SettingsChanged = false;
        form.ToEdit->setText("new@x.org");
        form.NameEdit->setText("Ann");
        form.EmailAddressEdit->setText("ann@x.org");
        form.HostEdit->setText("h");
        form.SettingsChanged = false;
        form.SendImageClick();
        QVERIFY(!form.isVisible());
        QVERIFY(client.sent.Html);
        // The mail is sent as HTML, with the message under a bold label.
        QVERIFY(client.sent.Body.contains("<B>Message:</B><BR>"));
        QCOMPARE(host.log,
                 (QStringList{"begin", "Connected", "5/10", "10/10", "Disconnected", "restore"}));
    }
    TEmailForm again(client, SendingHost{}, dialogs_);
    QCOMPARE(again.RecentRecipients, QStringList{"new@x.org"});
}

// `storedHost` is what the settings hold after the sending; the test stores "old.x.org" first.
void TestEmailForm::settingsQuestion_data() {
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("storedHost");
    QTest::newRow("changed, saved") << true << true << "mail.x.org";
    QTest::newRow("changed, Cancel keeps the old") << true << false << "old.x.org";
    QTest::newRow("unchanged: no question") << false << true << "old.x.org";
}

void TestEmailForm::settingsQuestion() {
    QFETCH(bool, changed);
    QFETCH(bool, answer);
    QFETCH(QString, storedHost);
    TRegIniFile key(settings::kCompanyKey);
    key.WriteString(settings::kSection, "Host", "old.x.org");
    FakeClient client;
    TEmailForm form(client, SendingHost{}, dialogs_);
    form.show();
    fill(form, "a@x.org");
    // In the changed rows, fill's "mail.x.org" differs from the stored host. The unchanged row
    // types the stored host back in and clears the flag.
    if (!changed) {
        form.HostEdit->setText("old.x.org");
        form.SettingsChanged = false;
    }
    confirm_->answers = {answer};
    form.SendImageClick();
    QCOMPARE(confirm_->asked,
             changed ? QStringList{"You have changed your e-mailsettings.\rDo you want to save "
                                   "the changes?"}
                     : QStringList{});
    // The mail is sent whether the answer is save or Cancel.
    QVERIFY(!form.isVisible());
    QCOMPARE(TRegIniFile(settings::kCompanyKey).ReadString(settings::kSection, "Host", ""),
             storedHost);
    if (changed && answer)
        QCOMPARE(TRegIniFile(settings::kCompanyKey).ReadString(settings::kSection, "Port", ""),
                 QString("587 "));
}

void TestEmailForm::escAndEnter() {
    FakeClient client;
    TEmailForm form(client, SendingHost{}, dialogs_);
    form.show();
    // The window must be active before keys are sent, otherwise the clicks do not reach the
    // focused field.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Esc on a window only filled by opening closes without asking.
    form.MessageChanged = false;
    form.ToEdit->setFocus();
    QTest::keyClick(form.ToEdit, Qt::Key_Escape);
    QVERIFY(confirm_->asked.isEmpty());
    QVERIFY(!form.isVisible());

    TEmailForm typed(client, SendingHost{}, dialogs_);
    typed.show();
    QVERIFY(QTest::qWaitForWindowActive(&typed));
    fill(typed, "a@x.org");
    typed.SettingsChanged = false;
    // After typing, Esc asks; Cancel keeps the window.
    confirm_->answers = {false};
    QTest::keyClick(typed.SubjectEdit, Qt::Key_Escape);
    QCOMPARE(confirm_->asked, QStringList{"Your message has not been sent.\rDo you really want to "
                                          "close this e-mail?"});
    QVERIFY(typed.isVisible());
    // Enter in the message only breaks the line.
    typed.MessageMemo->setFocus();
    typed.MessageMemo->moveCursor(QTextCursor::End);
    QTest::keyClick(typed.MessageMemo, Qt::Key_Return);
    QVERIFY(client.log.isEmpty());
    QCOMPARE(typed.MessageMemo->toPlainText(), QString("line one\nline <two>\n"));
    // Enter in a one-line field sends.
    QTest::keyClick(typed.HostEdit, Qt::Key_Return);
    // Entry 0 of the log is the connect, so the send is entry 1.
    QCOMPARE(client.log.value(1), QString("send a@x.org"));
    QVERIFY(!typed.isVisible());
}

void TestEmailForm::completionOfTheRecipient() {
    // The recent recipient is written before the window opens, because the window reads the list
    // when it is built.
    TRegIniFile(settings::kCompanyKey + "\\Pinleaf\\EmailMRU").WriteString("", "0", "anna@x.org");
    FakeClient client;
    TEmailForm form(client, SendingHost{}, dialogs_);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(form.RecentRecipients, QStringList{"anna@x.org"});
    form.ToEdit->setFocus();
    QTest::keyClick(form.ToEdit, Qt::Key_A);
    QTest::keyClick(form.ToEdit, Qt::Key_N);
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(form.Timer1->interval(), 1500);
    // Called directly rather than waiting out the 1500 ms.
    form.Timer1Timer();  // the wait is over
    QVERIFY(!form.Timer1->isActive());
    // The typed "an" stays in place and the rest of the address is selected, so the next key typed
    // replaces the completion.
    QCOMPARE(form.ToEdit->text(), QString("anna@x.org"));
    QCOMPARE(form.ToEdit->selectedText(), QString("na@x.org"));
    QCOMPARE(form.ToEdit->cursorPosition(), 2);
    // Backspace, or a key in another field, waits longer; capitals find nothing.
    QTest::keyClick(form.ToEdit, Qt::Key_Backspace);
    QCOMPARE(form.Timer1->interval(), 3000);
    form.ToEdit->setText("AN");
    form.Timer1Timer();
    QCOMPARE(form.ToEdit->text(), QString("AN"));
    QTest::keyClick(form.ToEdit, Qt::Key_X);
    QCOMPARE(form.Timer1->interval(), 1500);
    QTest::keyClick(form.SubjectEdit, Qt::Key_X);
    QCOMPARE(form.Timer1->interval(), 3000);
}

void TestEmailForm::hiddenKeys() {
    FakeClient client;
    TEmailForm form(client, SendingHost{}, dialogs_);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Ctrl+A selects the whole field that has the focus.
    form.SubjectEdit->setText("a subject");
    form.SubjectEdit->setFocus();
    form.SubjectEdit->deselect();
    // The keys go to the window itself rather than to the field, so they must work from wherever
    // the focus is.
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

void TestEmailForm::password_data() {
    // `kept` is the password stored before the sending; `typed` is the prompt's answers in order.
    QTest::addColumn<QString>("kept");       // in the store before; empty: none
    QTest::addColumn<QStringList>("typed");  // the prompt's answers; "-" cancels
    QTest::addColumn<int>("prompts");
    QTest::addColumn<QString>("shown");  // the error dialog; empty: sent
    QTest::addColumn<QString>("keptAfter");
    const QString refusedText = "\u2018ann@x.org\u2019 is not a valid user ID.";
    QTest::newRow("first time: asked, kept") << "" << QStringList{"secret"} << 1 << ""
                                             << "secret";
    QTest::newRow("kept: not asked") << "secret" << QStringList{} << 0 << ""
                                     << "secret";
    // The stored "old" is tried without a prompt and refused by the server. The one prompt then
    // shows the refusal text, and the accepted "secret" replaces "old" in the store.
    QTest::newRow("kept one refused: asked once, the new one kept")
        << "old" << QStringList{"secret"} << 1 << ""
        << "secret";
    QTest::newRow("typed one refused: asked again once")
        << "" << QStringList{"wrong", "secret"} << 2 << ""
        << "secret";
    // After two refusals nothing is sent. The empty `keptAfter` makes the test expect the store
    // still to hold nothing.
    QTest::newRow("refused twice: not a valid user ID")
        << "" << QStringList{"wrong", "worse"} << 2 << refusedText << "";
    // A server may offer a login without requiring one: Cancel goes on without it.
    QTest::newRow("prompt cancelled: sent without a login") << "" << QStringList{"-"} << 1 << ""
                                                            << "";
}

void TestEmailForm::password() {
    QFETCH(QString, kept);
    QFETCH(QStringList, typed);
    QFETCH(int, prompts);
    QFETCH(QString, shown);
    QFETCH(QString, keptAfter);
    FakeClient client;
    client.password = "secret";
    MemorySecretStore store;
    // The store is keyed by host, port and the lowercased sender that fill types.
    const SecretKey key{"mail.x.org", 587, "ann@x.org"};
    if (!kept.isEmpty())
        store.Store(key, kept);
    HostLog host;
    TEmailForm form(client, host.host(), dialogs_);
    form.SetSecretStore(&store);
    QStringList asked;
    // Stands in for the prompt dialog. An answer of "-", or running past the typed list (through
    // value's default), returns no password, as Cancel does.
    form.AskPassword = [&](const QString& text) -> std::optional<QString> {
        asked << text;
        const QString answer = typed.value(asked.size() - 1, "-");
        if (answer == "-")
            return std::nullopt;
        return answer;
    };
    form.show();
    fill(form);
    form.SettingsChanged = false;
    const Fields before(form);
    form.SendImageClick();
    QCOMPARE(asked.size(), prompts);
    if (prompts > 0)
        QCOMPARE(asked[0], kept.isEmpty()
                               ? QString("The mail server \u2018mail.x.org\u2019 asks for "
                                         "the password of \u2018ann@x.org\u2019.")
                               : QString("The mail server refused the password of "
                                         "\u2018ann@x.org\u2019.\rEnter it again, "
                                         "please."));
    QCOMPARE(error_->shown, shown.isEmpty() ? QStringList{} : QStringList{shown});
    // An empty `keptAfter` means the store should still hold whatever was stored before, or
    // nothing.
    QCOMPARE(store.Lookup(key).value_or(""), keptAfter.isEmpty() ? kept : keptAfter);
    QCOMPARE(host.log.last(), QString("restore"));
    if (shown.isEmpty()) {
        QVERIFY(!form.isVisible());
        QVERIFY(client.log.contains("send a@x.org|bad@x.org"));
    } else {
        QVERIFY(form.isVisible());
        QCOMPARE(Fields(form).texts, before.texts);
        QVERIFY(!client.log.join(',').contains("send"));
    }
    // The password never reaches the settings file.
    QFile settingsFile(user_.configDir() + "/pinleaf/registry.txt");
    // The check only runs when the settings file exists; if it was never written, there is nothing
    // to search.
    if (settingsFile.open(QIODevice::ReadOnly))
        QVERIFY(!settingsFile.readAll().contains("secret"));
}

void TestEmailForm::passwordPromptIsMaskedAndAnswers() {
    TPasswordForm prompt;
    QCOMPARE(prompt.PasswordEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(prompt.size(), QSize(TPasswordForm::kWidth, TPasswordForm::kHeight));
    // A zero-delay timer lets the typing run once Ask has started waiting for an answer.
    QTimer::singleShot(0, &prompt, [&] {
        QTest::keyClicks(prompt.PasswordEdit, "s3cr3t!");
        QTest::keyClick(prompt.PasswordEdit, Qt::Key_Return);
    });
    QCOMPARE(prompt.Ask("The mail server asks."), std::optional<QString>("s3cr3t!"));
    QCOMPARE(prompt.ConfirmText->text(), QString("The mail server asks."));
    QVERIFY(prompt.PasswordEdit->text().isEmpty());  // nothing typed stays behind
    QTimer::singleShot(0, &prompt, [&] {
        QTest::keyClicks(prompt.PasswordEdit, "abc");
        QTest::keyClick(prompt.PasswordEdit, Qt::Key_Escape);
    });
    QCOMPARE(prompt.Ask("Again."), std::nullopt);
    QTimer::singleShot(0, &prompt, [&] { QTest::mouseClick(prompt.OkImage, Qt::LeftButton); });
    // OK with nothing typed yields an empty string rather than no value, so an empty password
    // stays distinct from Cancel.
    QCOMPARE(prompt.Ask("Empty."), std::optional<QString>(""));
}

void TestEmailForm::cancelDuringTheTransfer() {
    FakeClient client;
    HostLog host;
    TEmailForm form(client, host.host(), dialogs_);
    form.show();
    fill(form);
    const Fields before(form);
    // The user presses Cancel on the sending panel half-way through the mail.
    client.duringTransfer = [&] {
        QVERIFY(form.Sending());
        QVERIFY(!form.isVisible());
        form.CancelSending();
    };
    form.SendImageClick();
    QCOMPARE(error_->shown,
             QStringList{"The sending has been cancelled.\rYour e-mail has not been sent."});
    QVERIFY(client.log.contains("abort"));
    // Because the client stops at the abort, the full progress never reaches the host.
    QVERIFY(!host.log.contains("10/10"));
    QCOMPARE(host.log.last(), QString("restore"));
    QVERIFY(!client.Connected());
    QVERIFY(form.isVisible());
    QVERIFY(!form.Sending());
    QCOMPARE(Fields(form).texts, before.texts);
    QVERIFY(form.RecentRecipients.isEmpty());
    // Between sendings Cancel does nothing; the next sending goes through.
    form.CancelSending();
    client.duringTransfer = nullptr;
    client.outcome = "success";
    form.SendImageClick();
    QVERIFY(!form.isVisible());
    // The second sending succeeds and adds no error, so only the cancel message has been shown.
    QCOMPARE(error_->shown.size(), 1);
}

void TestEmailForm::typedTextThatWouldReachTheServerIsRefused_data() {
    // This order differs from the one used by Fields and fill: the Subject is second here.
    QTest::addColumn<int>("field");  // 0 To, 1 Subject, 2 Name, 3 E-mailaddress, 4 Host
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString bad =
        "\u2019 is not a valid e-mailaddress.\rEnter a valid e-mailaddress, please.";
    // Line breaks, tabs and other control characters are shown in the message as named marks, not
    // raw.
    QTest::newRow("Bcc pasted into To")
        << 0 << "ann@x.org\r\nBcc: eve@x.org"
        << "\u2018ann@x.org\u2039CR\u203a\u2039LF\u203aBcc: eve@x.org" + bad;
    QTest::newRow("commands pasted into To")
        << 0 << "bob@x.org, root@localhost>\r\nRCPT TO:<postmaster@localhost>\r\nDATA"
        << "\u2018root@localhost>\u2039CR\u203a\u2039LF\u203aRCPT "
           "TO:<postmaster@localhost>\u2039CR\u203a\u2039LF\u203aDATA" +
               bad;
    // A display name and a blank inside an address are both refused, because each field entry must
    // be a bare address.
    QTest::newRow("display name in To") << 0 << "Ann <ann@x.org>"
                                        << "\u2018Ann <ann@x.org>" + bad;
    QTest::newRow("blank inside an address") << 0 << "ann smith@x.org"
                                             << "\u2018ann smith@x.org" + bad;
    QTest::newRow("line break in the sender")
        << 3 << "ann@x.org\nRCPT TO:<eve@x.org>"
        << "\u2018ann@x.org\u2039LF\u203aRCPT TO:<eve@x.org>" + bad;
    QTest::newRow("line break in the name")
        << 2 << "Ann\r\nBcc: eve@x.org"
        << "\u2018Ann\u2039CR\u203a\u2039LF\u203aBcc: eve@x.org\u2019 holds a line break or "
           "another control "
           "character.\rRemove it, please.";
    QTest::newRow("tab in the subject")
        << 1 << "a\tb"
        << "\u2018a\u2039TAB\u203ab\u2019 holds a line break or another control character."
           "\rRemove it, please.";
    QTest::newRow("blank in the host")
        << 4 << "mail.x.org /x"
        << "\u2018mail.x.org /x\u2019 is not a valid host.\rEnter a valid host, please.";
}

// Text typed or pasted into the window goes into the server's commands and the mail's
// headers: what could become a command or header of its own is refused before anything is
// sent, and the window stays as typed.
void TestEmailForm::typedTextThatWouldReachTheServerIsRefused() {
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    FakeClient client;
    HostLog host;
    TEmailForm form(client, host.host(), dialogs_);
    form.show();
    fill(form, "a@x.org");
    QLineEdit* fields[] = {form.ToEdit, form.SubjectEdit, form.NameEdit, form.EmailAddressEdit,
                           form.HostEdit};
    fields[field]->setText(text);
    QCOMPARE(fields[field]->text(), text);  // a line edit keeps pasted line breaks
    const Fields before(form);
    form.SendImageClick();
    QCOMPARE(error_->shown, QStringList{shown});
    QVERIFY(client.log.isEmpty());
    QVERIFY(host.log.isEmpty());
    QVERIFY(form.isVisible());
    QCOMPARE(Fields(form).texts, before.texts);
}

// The client lives for the run; each sending logs in as the sender of its own mail, also in a
// later e-mail window.
void TestEmailForm::everySendingLogsInAsItsSender() {
    // One client serves both windows, and both passwords are stored, so neither sending asks for
    // one.
    FakeClient client;
    client.password = "secret";
    MemorySecretStore store;
    store.Store({"mail.x.org", 587, "ann@x.org"}, "secret");
    store.Store({"mail.x.org", 587, "bob@x.org"}, "secret");
    QStringList asked;
    for (const QString& sender : QStringList{"Ann@X.org", "bob@x.org"}) {
        HostLog host;
        TEmailForm form(client, host.host(), dialogs_);
        form.SetSecretStore(&store);
        form.show();
        fill(form, "c@x.org");
        form.EmailAddressEdit->setText(sender);
        form.SendImageClick();
        QVERIFY(!form.isVisible());
    }
    QCOMPARE(client.log.filter("connect "),
             (QStringList{"connect mail.x.org:587 ann@x.org", "connect mail.x.org:587 bob@x.org"}));
}

void TestEmailForm::tabInTheMessageMovesOn() {
    FakeClient client;
    HostLog host;
    TEmailForm form(client, host.host(), dialogs_);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.MessageMemo->setPlainText("text");
    form.MessageChanged = false;
    form.MessageMemo->setFocus();
    // Tab moves the focus on to the name field instead of inserting a tab, and does not count as a
    // change to the message.
    QTest::keyClick(form.MessageMemo, Qt::Key_Tab);
    QCOMPARE(form.MessageMemo->toPlainText(), QString("text"));
    QVERIFY(!form.MessageChanged);
    QCOMPARE(QApplication::focusWidget(), form.NameEdit);
}

void TestEmailForm::titleRules_data() {
    QTest::addColumn<QString>("subject");
    QTest::newRow("short") << "Hi";
    // Sixty-five narrow letters still fit whole; sixty-five wide ones do not and must be
    // shortened.
    QTest::newRow("65 characters, whole") << QString(65, 'i');
    QTest::newRow("empty: Untitled") << "";
    QTest::newRow("wide letters: shortened, clear of the close button") << QString(65, 'W');
}

void TestEmailForm::titleRules() {
    QFETCH(QString, subject);
    FakeClient client;
    TEmailForm form(client, SendingHost{}, dialogs_);
    form.SubjectEdit->setText(subject);
    // The caption is updated before the window is shown, so the layout below is checked on first
    // display.
    form.UpdateCaption();
    form.show();
    const QLabel* title = form.NameLabel;
    // The title label is centred, and stays at least the margin away from each side.
    QCOMPARE(title->x(), (form.width() - title->width()) / 2);
    QCOMPARE(form.windowTitle(), subject.isEmpty() ? QString("Untitled") : subject);
    QVERIFY(title->width() <= form.width() - 2 * TEmailForm::kTitleMargin);
    // The label repeats the window title, except in the wide-letter row, where it is shortened.
    QVERIFY(title->text() == form.windowTitle() || subject.startsWith('W'));
    // The left rules run from the title strip's left edge to 5 px before the title; the right
    // rules run from 1 px after the title to 18 px before the window's right edge.
    for (QWidget* rule : {static_cast<QWidget*>(form.Shape1), static_cast<QWidget*>(form.Shape2)}) {
        QCOMPARE(rule->height(), 1);
        QCOMPARE(rule->x(), form.TitleShape->x());
        QCOMPARE(rule->x() + rule->width(), title->x() - 5);
    }
    for (QWidget* rule : {static_cast<QWidget*>(form.Shape3), static_cast<QWidget*>(form.Shape4)}) {
        QCOMPARE(rule->height(), 1);
        QCOMPARE(rule->x(), title->x() + title->width() + 1);
        QCOMPARE(rule->x() + rule->width(), form.width() - 18);
    }
    // A double rule: two lines, one above the other, beside the title's middle.
    QVERIFY(form.Shape1->y() < form.Shape2->y());
    QCOMPARE(form.Shape1->y(), form.Shape3->y());
    QCOMPARE(form.Shape2->y(), form.Shape4->y());
    // Both lines of the double rule lie inside the title's height.
    QVERIFY(form.Shape1->y() > title->y() && form.Shape2->y() < title->y() + title->height());
    QCOMPARE(form.EmailImage->size(), QSize(32, 32));
    QVERIFY(!form.EmailImage->pixmap().isNull());
}

void TestEmailForm::contextMenuOfTheMessage() {
    FakeClient client;
    TEmailForm form(client, SendingHost{}, dialogs_);
    QStringList entries;
    // Separators are skipped, and each entry is compared as its text plus its shortcut.
    for (QAction* a : form.PopupMenu1->actions())
        if (!a->isSeparator())
            entries << a->text() + " " + a->shortcut().toString();
    QCOMPARE(entries, (QStringList{"&Undo Ctrl+Z", "Cu&t Ctrl+X", "&Copy Ctrl+C", "&Paste Ctrl+V",
                                   "Cle&ar Del", "Select &All Ctrl+A"}));
    // An empty clipboard and an empty message leave Cut, Copy, Paste and Select All all disabled.
    QGuiApplication::clipboard()->clear();
    form.MessageMemo->clear();
    // Called directly to refresh which entries are enabled, without opening the menu.
    form.PopupMenu1Popup();
    QVERIFY(!form.Cut1->isEnabled() && !form.Copy1->isEnabled());
    QVERIFY(!form.Paste1->isEnabled());
    QVERIFY(!form.SelectAll1->isEnabled());
    form.MessageMemo->setPlainText("abc");
    QTextCursor c = form.MessageMemo->textCursor();
    // Caret after "a" in "abc": Clear removes the "b", leaving "ac".
    c.setPosition(1);
    form.MessageMemo->setTextCursor(c);
    // Clear without a selection deletes the one character after the caret.
    form.Clear1Click();
    QCOMPARE(form.MessageMemo->toPlainText(), QString("ac"));
    form.PopupMenu1Popup();
    QVERIFY(form.Undo1->isEnabled());
    QVERIFY(form.SelectAll1->isEnabled());
    form.SelectAll1Click();
    form.PopupMenu1Popup();
    QVERIFY(form.Cut1->isEnabled() && form.Copy1->isEnabled());
    form.Copy1Click();
    form.PopupMenu1Popup();
    QVERIFY(form.Paste1->isEnabled());
    // With everything selected, Clear removes the whole text; Paste brings back the copied "ac",
    // and Undo takes back only the paste.
    form.Clear1Click();
    QCOMPARE(form.MessageMemo->toPlainText(), QString());
    form.Paste1Click();
    QCOMPARE(form.MessageMemo->toPlainText(), QString("ac"));
    form.Undo1Click();
    QCOMPARE(form.MessageMemo->toPlainText(), QString());
}

// A full application is needed here, because the window and its widgets are shown.
QTEST_MAIN(TestEmailForm)
#include "tst_emailform.moc"
