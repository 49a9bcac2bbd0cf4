// A sending from the main window through the libcurl client to a mail server on 127.0.0.1
// that never answers: Cancel on the sending panel (its button, or Esc) ends the transfer at
// once, the main window is restored, and the e-mail window comes back with every field as
// typed.
#include "AnsweringDialogs.h"
#include "ClientDataSet.h"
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

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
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

}  // namespace

class TestEmailSending : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { setScreenSizeForTesting(QSize(1024, 768)); }
    void cancelOnTheSendingPanel_data();
    void cancelOnTheSendingPanel();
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
    ConfirmForm = &confirm;
    DismissingErrorForm error;
    ErrorForm = &error;
    MainWindow window({"pinleaf"});
    TMainForm& form = window.form();
    const MainFormUi& ui = form.ui();
    auto client = std::make_unique<CurlSmtpClient>();
    client->TimeoutSeconds = 25;
    auto* controller =
        new EmailController(window, std::move(client), std::make_unique<MemorySecretStore>());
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
    ui.Emailaddress1->trigger();  // returns when the e-mail window has closed

    QCOMPARE(steps, (QStringList{"panel Sending e-mail...", "told after 0", "back"}));
    QCOMPARE(error.shown,
             QStringList{"The sending has been cancelled.\rYour e-mail has not been sent."});
    QCOMPARE(fieldsAfter, fieldsBefore);
    QCOMPARE(fieldsBefore.value(1), QString("Grüße"));
    QVERIFY(!email());
    ConfirmForm = nullptr;
    ErrorForm = nullptr;
}

QTEST_MAIN(TestEmailSending)
#include "tst_emailsending.moc"
