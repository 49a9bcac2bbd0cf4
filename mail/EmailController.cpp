#include "EmailController.h"

#include "ClientDataSet.h"
#include "DataControls.h"
#include "DataFileSession.h"
#include "EditingController.h"
#include "EmailRules.h"
#include "EmailU.h"
#include "ErrorU.h"
#include "MailBackend.h"
#include "MainU.h"
#include "MainWindow.h"
#include "PrintingDisplay.h"
#include "SecretStore.h"
#include "Skin.h"
#include "SmtpClient.h"
#include "SortOrder.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

namespace pinleaf {

EmailController::EmailController(MainWindow& window, std::unique_ptr<SmtpClient> client,
                                 std::unique_ptr<SecretStore> secrets)
    : QObject(&window.form()),
      window_(window),
      client_(std::move(client)),
      secrets_(std::move(secrets)) {
    const MainFormUi& ui = window.form().ui();
    // In the top right corner of the printing panel (PrintShape), clear of the centred texts.
    CancelSendingBtn = skin::closeButton(&window.form(), QPoint(184, 208));
    CancelSendingBtn->setObjectName(QStringLiteral("CancelSendingBtn"));
    CancelSendingBtn->setToolTip(QStringLiteral("Cancel sending (Esc)"));
    CancelSendingBtn->hide();
    connect(CancelSendingBtn, &TImage::clicked, this, [this] {
        if (email_)
            email_->CancelSending();
    });
    connect(ui.Emailaddress1, &QAction::triggered, this, [this] { Emailaddress1Click(false); });
    connect(ui.Emailaddressasfile1, &QAction::triggered, this,
            [this] { Emailaddress1Click(true); });
}

EmailController::~EmailController() = default;

void EmailController::Emailaddress1Click(bool asFile) {
    // While a mail is being sent the main window takes input (for Cancel): one e-mail window
    // at a time.
    if (email_)
        return;
    EditingController& editing = window_.editing();
    editing.CommitMessageEdits();
    if (editing.MessageIsBlank())
        return;
    TMainForm& form = window_.form();
    const MainFormUi& ui = form.ui();
    TClientDataSet& table = *ui.ClientDataSet1;
    const QString path = window_.session().DataFilePath();
    if (asFile) {
        // The attachment holds what the user sees: the table is written to the file first.
        try {
            table.SaveChanges();
        } catch (const std::exception& error) {
            ShowErrorDialog(QString::fromUtf8(error.what()));
            return;
        }
    }
    int number = 0;
    SendingHost host;
    host.begin = [&] {
        form.setCursor(Qt::WaitCursor);
        ui.PrintingProgressBar->setCursor(Qt::WaitCursor);
        ui.PrintingProgressBar->setValue(0);
        ui.Label5->setText(QStringLiteral("Sending e-mail..."));
        ui.PrintingLabel->setText(QString());
        window_.printingDisplay().ShowPrintingDisplay();
        number = table.FieldByName(fields::kNumber).AsInteger();
        ui.DataSource1->SetEnabled(false);
        CancelSendingBtn->show();
        CancelSendingBtn->raise();
        // The e-mail window has gone: the main window takes the keys, for Esc.
        form.activateWindow();
        qApp->installEventFilter(this);
    };
    host.status = [&](const QString& text) { ui.PrintingLabel->setText(text); };
    host.progress = [&](qint64 sent, qint64 total) {
        // In kilobytes: the bar counts in int.
        ui.PrintingProgressBar->setMaximum(int(total / 1024) + 1);
        ui.PrintingProgressBar->setValue(int(sent / 1024) + (sent == total ? 1 : 0));
    };
    host.restore = [&] {
        qApp->removeEventFilter(this);
        CancelSendingBtn->hide();
        if (ui.DataSource1->Enabled() && !window_.printingDisplay().Showing())
            return;
        ui.DataSource1->SetEnabled(true);
        table.SetIndexName(kNumberAs);
        table.FindKey(number);
        window_.session().ApplySortOrder();
        window_.printingDisplay().HidePrintingDisplay();
        ui.Label5->setText(QStringLiteral("Printing..."));
        ui.PrintingProgressBar->unsetCursor();
        form.unsetCursor();
    };
    if (!client_)
        client_ = MakeSmtpClient();
    if (!secrets_)
        secrets_ = MakeSecretStore();
    TEmailForm email(*client_, host, &form);
    email.SetSecretStore(secrets_.get());
    email_ = &email;
    email.SubjectEdit->setText(table.FieldByName(fields::kTitle).AsString());
    if (asFile) {
        email.SetAttachment(path);
        email.MessageMemo->setPlainText(mail::AsFileText(QFileInfo(path).fileName()));
    } else {
        email.MessageMemo->setPlainText(ui.MessageMemo->toPlainText());
    }
    email.MessageChanged = false;
    email.UpdateCaption();
    email.move(skin::centredPlace(email.size()));
    email.ShowModal();
    qApp->removeEventFilter(this);
    CancelSendingBtn->hide();
}

bool EmailController::eventFilter(QObject* watched, QEvent* event) {
    // Esc pressed in the main window while a mail is being sent cancels the sending.
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (key && email_ && email_->Sending() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == &window_.form()) {
        // Taking the shortcut override keeps Esc from the main window's own commands.
        event->accept();
        if (event->type() == QEvent::KeyPress)
            email_->CancelSending();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pinleaf
