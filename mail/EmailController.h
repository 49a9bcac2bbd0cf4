#pragma once
// The "S&end to" items of the main window: opens the e-mail window on the current message,
// in the body or with the data file attached, and lends it the main window's printing panel
// while it sends.

#include "EmailU.h"
#include "SecretStore.h"
#include "SmtpClient.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QWidget;

namespace pinleaf {

class DataFileSession;
class EditingController;
class PrintingDisplay;
class TClientDataSet;
class TDataSource;

class EmailController : public QObject {
    Q_OBJECT
  public:
    // The main window's controls and commands the sending works with.
    struct Controls {
        // Holds the Cancel button, takes the keys while a mail is sent, and closes when the
        // program is asked to end meanwhile.
        QWidget* MainForm = nullptr;
        QAction* Emailaddress1 = nullptr;
        QAction* Emailaddressasfile1 = nullptr;
        QPlainTextEdit* MessageMemo = nullptr;  // the body's text
        // The printing panel, lent to the sending.
        QLabel* Label5 = nullptr;
        QLabel* PrintingLabel = nullptr;
        QProgressBar* PrintingProgressBar = nullptr;
        TDataSource* DataSource1 = nullptr;  // held still while a mail is sent
        TClientDataSet* ClientDataSet1 = nullptr;
    };
    // The message sent is `editing`'s current one; the data file attached is `session`'s; the
    // sending shows in `display`. The controller is a child of `parent`.
    // The mail goes through `client` (the libcurl client when none is given); passwords are
    // kept in `secrets` (the desktop's secret store when none is given). The default ones are
    // made at the first "Send to": the start-up needs neither curl's TLS nor the secret store.
    EmailController(const Controls& controls, EditingController& editing, DataFileSession& session,
                    PrintingDisplay& display, const Dialogs& dialogs, QObject* parent,
                    std::unique_ptr<SmtpClient> client = nullptr,
                    std::unique_ptr<SecretStore> secrets = nullptr);
    ~EmailController() override;
    // Bound to Emailaddress1 (`asFile` false) and Emailaddressasfile1 (true).
    void Emailaddress1Click(bool asFile);

    // The e-mail window while it is open (tests).
    TEmailForm* EmailForm() const { return email_; }
    // Whether a mail is being sent: only the sending panel takes input meanwhile, and closing
    // the main window waits for the sending to be cancelled.
    bool Sending() const;
    // The Cancel of the sending panel: a small button in the panel's corner, shown while a
    // mail is being sent. Esc in the main window does the same.
    TImage* CancelSendingBtn = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    const Controls controls_;
    EditingController& editing_;
    DataFileSession& session_;
    PrintingDisplay& display_;
    const Dialogs& dialogs_;
    std::unique_ptr<SmtpClient> client_;
    std::unique_ptr<SecretStore> secrets_;
    QPointer<TEmailForm> email_;
    bool exitAfterSending_ = false;
};

}  // namespace pinleaf
