// A sending from the main window through the libcurl client to a mail server on 127.0.0.1
// that never answers: Cancel on the sending panel (its button, or Esc) ends the transfer at
// once, the main window is restored, and the e-mail window comes back with every field as
// typed.
#include "AnsweringDialogs.h"
#include "ClientDataSet.h"
#include "DataControls.h"
#include "DataFile.h"
#include "EmailController.h"
#include "EmailU.h"
#include "FreshUser.h"
#include "MainU.h"
#include "MainWindow.h"
#include "PrintingDisplay.h"
#include "RegIniFile.h"
#include "Screen.h"
#include "SecretStore.h"
#include "Settings.h"
#include "SmtpClient.h"
#include "TriggerAction.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace pinleaf;
using test::AnsweringConfirmForm;
using test::DismissingErrorForm;

namespace {

// smtp_server.py in MODE, on a port of at most four digits (the window's port field).
struct Server {
    QProcess process;
    QTemporaryDir out;
    int port = 0;
    explicit Server(const QString& mode) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SMTP_SHORT_PORT", "1");
        process.setProcessEnvironment(env);
        process.start("/usr/bin/python3", {PINLEAF_SMTP_SERVER, mode, out.path()});
        if (!process.waitForStarted(5000))
            return;
        for (int i = 0; i < 100 && !process.canReadLine(); ++i) process.waitForReadyRead(100);
        port = process.readLine().trimmed().toInt();
    }
    ~Server() {
        process.kill();
        process.waitForFinished(3000);
    }
};

// The "Send to" controller of `window`, made as the program makes it, sending through
// `client` and keeping passwords in memory.
EmailController* makeController(MainWindow& window, const Dialogs& dialogs,
                                std::unique_ptr<SmtpClient> client) {
    TMainForm& form = window.form();
    const MainFormUi& ui = form.ui();
    return new EmailController({.MainForm = &form,
                                .Emailaddress1 = ui.Emailaddress1,
                                .Emailaddressasfile1 = ui.Emailaddressasfile1,
                                .MessageMemo = ui.MessageMemo,
                                .Label5 = ui.Label5,
                                .PrintingLabel = ui.PrintingLabel,
                                .PrintingProgressBar = ui.PrintingProgressBar,
                                .DataSource1 = ui.DataSource1,
                                .ClientDataSet1 = ui.ClientDataSet1},
                               window.editing(), window.session(), window.printingDisplay(),
                               dialogs, &form, std::move(client),
                               std::make_unique<MemorySecretStore>());
}

// Runs `action` once, on the first turn of the event loop at which `ready` holds.
void when(QObject* context, std::function<bool()> ready, std::function<void()> action) {
    auto* poll = new QTimer(context);
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, [poll, ready, action] {
        if (ready()) {
            poll->stop();
            poll->deleteLater();
            action();
        }
    });
    poll->start();
}

// A client whose mail "travels" while `during` runs, handling events as the libcurl client
// does; with `askPassword` its connect first asks for a password.
class StepClient : public SmtpClient {
  public:
    std::function<void(const MailMessage&)> during;
    bool askPassword = false;
    bool connected = false;
    bool aborted = false;
    QStringList log;
    bool Connected() const override { return connected; }
    void Connect() override {
        aborted = false;
        if (askPassword) {
            PasswordSource(UserID, false);
            if (aborted)
                return;
        }
        connected = true;
        events_->OnConnect();
    }
    void SendMail(const MailMessage& m) override {
        aborted = false;
        log << "send";
        if (during)
            during(m);
        if (aborted) {
            log << "aborted";
            connected = false;
            return;
        }
        log << "sent";
        events_->OnSuccess();
    }
    void Disconnect() override {
        connected = false;
        events_->OnDisconnect();
    }
    void Abort() override { aborted = true; }
};

Record message(int number, const QString& title, const QString& text) {
    return Record{number,
                  title,
                  text,
                  QDate(2026, 5, number),
                  QStringLiteral("10:00:00"),
                  QStringLiteral("http://"),
                  false,
                  false};
}

// A new user whose data file holds messages 2 and 5 and whose e-mail settings are filled.
QString prepareUser(int port = 25) {
    const QString path = QDir::current().absoluteFilePath("Pinleaf.cds");
    QFile::remove(path);
    datafile::write(path, {message(2, "Grüße", "Grüße <b>"), message(5, "other", "text")});
    TRegIniFile key(settings::kCompanyKey);
    key.WriteString(settings::kSection, settings::kFileLocation.name, path);
    key.WriteString(settings::kSection, "Name", "Ann");
    key.WriteString(settings::kSection, "EmailAddress", "ann@x.org");
    key.WriteString(settings::kSection, "Host", "127.0.0.1");
    key.WriteString(settings::kSection, "Port", QString::number(port));
    return path;
}

}  // namespace

class TestEmailSending : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { setScreenSizeForTesting(QSize(1024, 768)); }
    void cancelOnTheSendingPanel_data();
    void cancelOnTheSendingPanel();
    void onlyTheSendingPanelTakesInput();
    void exitDuringASending_data();
    void exitDuringASending();
    void theFileTravelsAsACopyMadeAtSend();
};

void TestEmailSending::cancelOnTheSendingPanel_data() {
    QTest::addColumn<bool>("byEsc");
    QTest::newRow("the panel's button") << false;
    QTest::newRow("Esc in the main window") << true;
}

void TestEmailSending::cancelOnTheSendingPanel() {
    QFETCH(bool, byEsc);
    test::FreshUser user;
    QVERIFY(user.start());
    Server server("hang");
    QVERIFY(server.port > 0 && server.port < 10000);
    const QString path = QDir::current().absoluteFilePath("Pinleaf.cds");
    auto message = [](int number, const QString& title, const QString& text) {
        return Record{number,
                      title,
                      text,
                      QDate(2026, 5, number),
                      QStringLiteral("10:00:00"),
                      QStringLiteral("http://"),
                      false,
                      false};
    };
    datafile::write(path, {message(2, "Grüße", "Grüße <b>"), message(5, "other", "text")});
    TRegIniFile key(settings::kCompanyKey);
    key.WriteString(settings::kSection, settings::kFileLocation.name, path);
    key.WriteString(settings::kSection, "Name", "Ann");
    key.WriteString(settings::kSection, "EmailAddress", "ann@x.org");
    key.WriteString(settings::kSection, "Host", "127.0.0.1");
    key.WriteString(settings::kSection, "Port", QString::number(server.port));

    AnsweringConfirmForm confirm;
    DismissingErrorForm error;
    const Dialogs dialogs{&confirm, &error};
    MainWindow window({"pinleaf"}, {}, dialogs);
    TMainForm& form = window.form();
    const MainFormUi& ui = form.ui();
    auto client = std::make_unique<CurlSmtpClient>();
    client->TimeoutSeconds = 25;
    auto* controller = makeController(window, dialogs, std::move(client));
    QVERIFY(QTest::qWaitForWindowActive(&form));
    ui.ClientDataSet1->First();
    QCOMPARE(ui.ClientDataSet1->FieldByName("NUMBER").AsInteger(), 2);

    QStringList steps;
    QStringList fieldsBefore, fieldsAfter;
    QElapsedTimer sending;
    auto email = [controller] { return controller->EmailForm(); };
    // The user types the recipient and sends.
    when(
        &form, [&] { return email() && email()->isVisible(); },
        [&] {
            email()->ToEdit->setText("bob@x.org");
            fieldsBefore = {email()->ToEdit->text(), email()->SubjectEdit->text(),
                            email()->MessageMemo->toPlainText(), email()->PortMaskEdit->text()};
            QTimer::singleShot(0, email(), [&] {
                sending.start();
                email()->SendImageClick();
            });
        });
    // While the client waits for the silent server: the panel shows with its Cancel.
    when(
        &form, [&] { return controller->CancelSendingBtn->isVisible(); },
        [&] {
            steps << "panel " + ui.Label5->text();
            QVERIFY(window.printingDisplay().Showing());
            QVERIFY(!email()->isVisible());
            if (byEsc)
                QTest::keyClick(&form, Qt::Key_Escape);
            else
                QTest::mouseClick(controller->CancelSendingBtn, Qt::LeftButton);
        });
    // The e-mail window back: its fields as typed; the main window as before.
    error.whileShown = [&] { steps << "told after " + QString::number(sending.elapsed() / 1000); };
    when(
        &form, [&] { return !error.shown.isEmpty() && email() && email()->isVisible(); },
        [&] {
            steps << "back";
            fieldsAfter = {email()->ToEdit->text(), email()->SubjectEdit->text(),
                           email()->MessageMemo->toPlainText(), email()->PortMaskEdit->text()};
            QVERIFY(!window.printingDisplay().Showing());
            QVERIFY(!controller->CancelSendingBtn->isVisible());
            QVERIFY(ui.MessageMemo->isVisible());
            QCOMPARE(ui.Label5->text(), QString("Printing..."));
            QCOMPARE(ui.ClientDataSet1->FieldByName("NUMBER").AsInteger(), 2);
            confirm.answers = {true};  // "Do you really want to close this e-mail?"
            email()->CloseBtnClick();
        });
    test::triggerAction(ui.Emailaddress1);  // returns when the e-mail window has closed

    QCOMPARE(steps, (QStringList{"panel Sending e-mail...", "told after 0", "back"}));
    QCOMPARE(error.shown,
             QStringList{"The sending has been cancelled.\rYour e-mail has not been sent."});
    QCOMPARE(fieldsAfter, fieldsBefore);
    QCOMPARE(fieldsBefore.value(1), QString("Grüße"));
    QVERIFY(!email());
}

namespace {

// A new user's main window on messages 2 and 5, with answering dialogs and an e-mail
// controller whose client is a StepClient.
struct SendingFixture {
    test::FreshUser user;
    QString path;
    AnsweringConfirmForm confirm;
    DismissingErrorForm error;
    const Dialogs dialogs{&confirm, &error};
    std::unique_ptr<MainWindow> window;
    StepClient* client = nullptr;
    EmailController* controller = nullptr;

    bool start() {
        if (!user.start())
            return false;
        path = prepareUser();
        window = std::make_unique<MainWindow>(QStringList{"pinleaf"}, StartOptions{}, dialogs);
        auto owned = std::make_unique<StepClient>();
        client = owned.get();
        controller = makeController(*window, dialogs, std::move(owned));
        return QTest::qWaitForWindowActive(&window->form());
    }
    ~SendingFixture() { window.reset(); }
    TEmailForm* email() const { return controller->EmailForm(); }
    // As soon as the e-mail window shows: the recipient typed and Send clicked; then `next`.
    void sendWhenShown(std::function<void()> next = {}) {
        when(
            &window->form(), [this] { return email() && email()->isVisible(); },
            [this, next] {
                email()->ToEdit->setText("bob@x.org");
                QTimer::singleShot(0, [this] { email()->SendImageClick(); });
                if (next)
                    next();
            });
    }
};

}  // namespace

// Mid-send, the windows that were there before take no input: no delete, no typing into the
// message, no docking; the sending panel's Cancel still works.
void TestEmailSending::onlyTheSendingPanelTakesInput() {
    SendingFixture f;
    QVERIFY(f.start());
    TMainForm& form = f.window->form();
    const MainFormUi& ui = form.ui();
    ui.ClientDataSet1->First();
    const QString memoBefore = ui.MessageMemo->toPlainText();
    f.confirm.answers = {true, true, true};  // any "Do you really want to delete...?"
    bool cancelTookInput = false;
    f.client->during = [&](const MailMessage&) {
        QVERIFY(f.controller->Sending());
        QTest::keyClick(&form, Qt::Key_Delete, Qt::ControlModifier);
        QTest::keyClicks(ui.MessageMemo, "typed mid-send");
        QTest::mouseDClick(ui.MessageMemo->viewport(), Qt::LeftButton);
        QCOMPARE(ui.ClientDataSet1->RecordCount(), 2);
        QTest::mouseClick(f.controller->CancelSendingBtn, Qt::LeftButton);
        cancelTookInput = f.client->aborted;
    };
    // After the cancelled sending: the e-mail window is closed.
    f.sendWhenShown([&] {
        when(
            &form, [&] { return !f.error.shown.isEmpty() && f.email()->isVisible(); },
            [&] {
                f.confirm.answers = {true};
                f.email()->CloseBtnClick();
            });
    });
    test::triggerAction(ui.Emailaddress1);
    QVERIFY(cancelTookInput);
    QCOMPARE(ui.ClientDataSet1->RecordCount(), 2);
    QCOMPARE(ui.MessageMemo->toPlainText(), memoBefore);
    QVERIFY(!f.confirm.asked.join(' ').contains("delete"));
}

void TestEmailSending::exitDuringASending_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("atThePrompt");
    QTest::newRow("Exit while the mail travels") << "exit" << false;
    QTest::newRow("SIGTERM or logout while the mail travels") << "signal" << false;
    QTest::newRow("SIGTERM while the password prompt asks") << "signal" << true;
}

// Ending the program during a sending: the sending is cancelled without a message, the main
// window restored, and the exit save runs as at any exit.
void TestEmailSending::exitDuringASending() {
    QFETCH(QString, how);
    QFETCH(bool, atThePrompt);
    SendingFixture f;
    QVERIFY(f.start());
    MainWindow& window = *f.window;
    TMainForm& form = window.form();
    const MainFormUi& ui = form.ui();
    QSignalSpy closed(&window, &MainWindow::closed);
    f.client->askPassword = atThePrompt;
    auto end = [&] {
        if (how == "exit")
            form.close();
        else
            window.TerminationRequested();
    };
    bool restoredAtExit = false;
    connect(&window, &MainWindow::closed, [&] {
        restoredAtExit = !window.printingDisplay().Showing() && ui.DataSource1->Enabled();
    });
    f.client->during = [&](const MailMessage&) { end(); };
    f.sendWhenShown([&] {
        if (atThePrompt)
            when(
                &form,
                [&] {
                    QWidget* modal = QApplication::activeModalWidget();
                    return modal && modal->inherits("pinleaf::TPasswordForm");
                },
                end);
    });
    test::triggerAction(ui.Emailaddress1);  // returns when the e-mail window has closed
    QVERIFY(!f.email());
    QCOMPARE(f.error.shown, QStringList{});
    QCOMPARE(f.client->log, atThePrompt ? QStringList{} : (QStringList{"send", "aborted"}));
    QCOMPARE(closed.count(), 1);
    QVERIFY(window.ExitSaved());
    QVERIFY(restoredAtExit);
    QCOMPARE(datafile::read(f.path).size(), std::size_t(2));
}

// "As file" attaches a copy of the data file made at Send (mode 600, with the file's name),
// not the file the save timer may rewrite while the mail travels; the copy goes afterwards.
void TestEmailSending::theFileTravelsAsACopyMadeAtSend() {
    SendingFixture f;
    QVERIFY(f.start());
    QString attached;
    QFileDevice::Permissions mode;
    std::vector<Record> travelling;
    f.client->during = [&](const MailMessage& m) {
        attached = m.Attachments.value(0);
        mode = QFile::permissions(attached);
        // Another save lands on the data file while the copy travels.
        datafile::write(f.path, {message(7, "later", "later")}, 99);
        travelling = datafile::read(attached);
    };
    f.confirm.answers = {false};  // not saving the e-mail settings
    f.sendWhenShown();
    test::triggerAction(f.window->form().ui().Emailaddressasfile1);
    QCOMPARE(f.client->log, (QStringList{"send", "sent"}));
    QVERIFY(!attached.isEmpty());
    QVERIFY(attached != f.path);
    QCOMPARE(QFileInfo(attached).fileName(), QString("Pinleaf.cds"));
    QCOMPARE(mode, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                       QFileDevice::WriteUser);
    QCOMPARE(travelling.size(), std::size_t(2));
    QCOMPARE(std::get<QString>(travelling[0][1]), QString("Grüße"));
    QVERIFY(!QFile::exists(attached));
    QVERIFY(!QFileInfo::exists(QFileInfo(attached).absolutePath()));
}

QTEST_MAIN(TestEmailSending)
#include "tst_emailsending.moc"
