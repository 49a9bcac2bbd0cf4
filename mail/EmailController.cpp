#include "EmailController.h"

#include "ClientDataSet.h"
#include "DataControls.h"
#include "DataFile.h"
#include "DataFileSession.h"
#include "Dialogs.h"
#include "EditingController.h"
#include "EmailRules.h"
#include "EmailU.h"
#include "MailBackend.h"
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
#include <QTemporaryDir>

#include <optional>
#include <utility>

namespace pinleaf {

EmailController::EmailController(const Controls& controls, EditingController& editing,
                                 DataFileSession& session, PrintingDisplay& display,
                                 const Dialogs& dialogs, QObject* parent,
                                 std::unique_ptr<SmtpClient> client,
                                 std::unique_ptr<SecretStore> secrets)
    : QObject(parent),
      controls_(controls),
      editing_(editing),
      session_(session),
      display_(display),
      dialogs_(dialogs),
      client_(std::move(client)),
      secrets_(std::move(secrets)) {
    const Controls& ui = controls_;
    // In the top right corner of the printing panel (PrintShape), clear of the centred texts.
    CancelSendingBtn = skin::closeButton(ui.MainForm, QPoint(184, 208));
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
    editing_.CommitMessageEdits();
    if (editing_.MessageIsBlank())
        return;
    const Controls& ui = controls_;
    QWidget& form = *ui.MainForm;
    TClientDataSet& table = *ui.ClientDataSet1;
    const QString path = session_.DataFilePath();
    if (asFile) {
        // The attachment holds what the user sees: the table is written to the file first.
        try {
            table.SaveChanges();
        } catch (const std::exception& error) {
            dialogs_.ShowError(QString::fromUtf8(error.what()));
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
        display_.ShowPrintingDisplay();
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
        if (ui.DataSource1->Enabled() && !display_.Showing())
            return;
        ui.DataSource1->SetEnabled(true);
        session_.ShowMessage(number);
        display_.HidePrintingDisplay();
        ui.Label5->setText(QStringLiteral("Printing..."));
        ui.PrintingProgressBar->unsetCursor();
        form.unsetCursor();
    };
    // The file command attaches a private copy of the data file, made at Send: the save timer
    // may rewrite the file itself while it travels.
    std::optional<QTemporaryDir> copyFolder;
    host.snapshot = [&]() -> SendingHost::Snapshot {
        copyFolder.emplace();  // mode 700, removed with everything in it
        if (!copyFolder->isValid())
            return {{},
                    QStringLiteral("The data file cannot be attached: no temporary folder "
                                   "can be made.")};
        const QString copy = copyFolder->filePath(QFileInfo(path).fileName());
        try {
            table.WaitForSaves();
            datafile::snapshot(path, copy);
        } catch (const std::exception& error) {
            copyFolder.reset();
            return {{}, QString::fromUtf8(error.what())};
        }
        return {copy, {}};
    };
    host.snapshotDone = [&] { copyFolder.reset(); };
    if (!client_)
        client_ = MakeSmtpClient();
    if (!secrets_)
        secrets_ = MakeSecretStore();
    TEmailForm email(*client_, host, dialogs_, &form);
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
    email_ = nullptr;
    if (std::exchange(exitAfterSending_, false)) {
        // The program was asked to end during the sending: now that the sending has unwound
        // and the main window is restored, it ends through its normal exit save.
        form.close();
    }
}

bool EmailController::Sending() const {
    return email_ && email_->Sending();
}

namespace {

bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool EmailController::eventFilter(QObject* watched, QEvent* event) {
    if (!email_ || !email_->Sending() || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* top = widget->window();
    // Ending the program (Exit, a signal, a logout) while a mail travels: the sending is
    // cancelled and unwinds first, then the window closes through its exit save.
    if (event->type() == QEvent::Close && widget == controls_.MainForm) {
        event->ignore();
        exitAfterSending_ = true;
        email_->CancelSendingForExit();
        return true;
    }
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    // Esc pressed in the main window while a mail is being sent cancels the sending.
    if (key && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        top == controls_.MainForm) {
        // Taking the shortcut override keeps Esc from the main window's own commands.
        event->accept();
        if (event->type() == QEvent::KeyPress)
            email_->CancelSending();
        return true;
    }
    // Nothing but the sending panel's Cancel takes input in the windows that were there before
    // the sending (the main window, notes): no delete, Open..., Print All or docking mid-send.
    // Questions of the sending (the password prompt, a failure's message) and menus do.
    const bool questionOrMenu =
        top->windowModality() != Qt::NonModal || top->windowType() == Qt::Popup;
    if (isInput(event->type()) && !questionOrMenu && widget != CancelSendingBtn) {
        if (event->type() == QEvent::ShortcutOverride)
            event->accept();  // no shortcut fires either
        return true;
    }
    if (event->type() == QEvent::Close && !questionOrMenu && top == widget) {
        // A note closed by its window manager's button would dock into the table mid-send.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pinleaf
