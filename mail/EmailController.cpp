#include "EmailController.h"

#include "ClientDataSet.h"
#include "DataControls.h"
#include "DataFileSession.h"
#include "EditingController.h"
#include "EmailRules.h"
#include "EmailU.h"
#include "ErrorU.h"
#include "MainU.h"
#include "MainWindow.h"
#include "PrintingDisplay.h"
#include "SmtpClient.h"
#include "SortOrder.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

namespace pinleaf {

EmailController::EmailController(MainWindow& window)
    : QObject(&window.form()), window_(window), client_(std::make_unique<CurlSmtpClient>()) {
    const MainFormUi& ui = window.form().ui();
    connect(ui.Emailaddress1, &QAction::triggered, this, [this] { Emailaddress1Click(false); });
    connect(ui.Emailaddressasfile1, &QAction::triggered, this,
            [this] { Emailaddress1Click(true); });
}

EmailController::~EmailController() = default;

void EmailController::Emailaddress1Click(bool asFile) {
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
    };
    host.status = [&](const QString& text) { ui.PrintingLabel->setText(text); };
    host.progress = [&](qint64 sent, qint64 total) {
        // In kilobytes: the bar counts in int.
        ui.PrintingProgressBar->setMaximum(int(total / 1024) + 1);
        ui.PrintingProgressBar->setValue(int(sent / 1024) + (sent == total ? 1 : 0));
    };
    host.restore = [&] {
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
    TEmailForm email(*client_, host, &form);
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
    email.exec();
}

}  // namespace pinleaf
