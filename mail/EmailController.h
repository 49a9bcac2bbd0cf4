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

namespace pinleaf {

class MainWindow;

class EmailController : public QObject {
    Q_OBJECT
  public:
    // The mail goes through `client` (the libcurl client when none is given); passwords are
    // kept in `secrets` (the desktop's secret store when none is given). The default ones are
    // made at the first "Send to": the start-up needs neither curl's TLS nor the secret store.
    EmailController(MainWindow& window, const Dialogs& dialogs,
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
    MainWindow& window_;
    const Dialogs& dialogs_;
    std::unique_ptr<SmtpClient> client_;
    std::unique_ptr<SecretStore> secrets_;
    QPointer<TEmailForm> email_;
    bool exitAfterSending_ = false;
};

}  // namespace pinleaf
