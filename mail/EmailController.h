#pragma once
// The "S&end to" items of the main window: opens the e-mail window on the current message,
// in the body or with the data file attached, and lends it the main window's printing panel
// while it sends.

#include <QObject>

#include <memory>

namespace pinleaf {

class MainWindow;
class SmtpClient;

class EmailController : public QObject {
    Q_OBJECT
  public:
    explicit EmailController(MainWindow& window);
    ~EmailController() override;
    // Bound to Emailaddress1 (`asFile` false) and Emailaddressasfile1 (true).
    void Emailaddress1Click(bool asFile);

  private:
    MainWindow& window_;
    std::unique_ptr<SmtpClient> client_;
};

}  // namespace pinleaf
