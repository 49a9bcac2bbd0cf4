#pragma once
// The e-mail window TEmailForm: recipients, subject, the message and the sender's and
// server's settings; sends through an SmtpClient and shows every outcome. The main window's
// part of a sending (the printing panel, its progress, the restore) comes in through
// SendingHost, so the window is tested with a recording client and no main window.

#include "Skin.h"
#include "SmtpClient.h"

#include <QDialog>

#include <functional>

class QAction;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace pinleaf {

class TRegIniFile;

struct SendingHost {
    std::function<void()> begin;                 // "Sending e-mail...", panel shown
    std::function<void(const QString&)> status;  // "Connected", "Disconnected"
    std::function<void(qint64 sent, qint64 total)> progress;
    std::function<void()> restore;  // the main window as before
};

class TEmailForm : public QDialog, public SmtpEvents {
    Q_OBJECT
  public:
    TEmailForm(SmtpClient& client, SendingHost host, QWidget* parent = nullptr);
    ~TEmailForm() override;

    static constexpr int kWidth = 452;
    static constexpr int kHeight = 284;

    QLineEdit* ToEdit = nullptr;
    QLineEdit* SubjectEdit = nullptr;
    QLabel* AttachmentLabel = nullptr;
    QPlainTextEdit* MessageMemo = nullptr;
    QLineEdit* NameEdit = nullptr;
    QLineEdit* EmailAddressEdit = nullptr;
    QLineEdit* HostEdit = nullptr;
    QLineEdit* PortMaskEdit = nullptr;
    TImage* SendImage = nullptr;
    QLabel* SendLabel = nullptr;
    TImage* CancelImage = nullptr;
    QLabel* CancelLabel = nullptr;
    TImage* CloseBtn = nullptr;
    QLabel* NameLabel = nullptr;
    TImage* TitleShape = nullptr;  // the title strip: drags the window
    // The hidden menu: Select All (Ctrl+A) and Send (Alt+S).
    QAction* SelectAll1 = nullptr;
    QAction* Send1 = nullptr;
    QTimer* Timer1 = nullptr;

    bool SendAsFile = false;
    bool MessageChanged = false;
    bool SettingsChanged = false;
    QStringList RecentRecipients;
    QStringList Attachments;

    // The data file to attach (the file command).
    void SetAttachment(const QString& path);

    void FormCreate();
    void UpdateCaption();
    void CloseBtnClick();
    void ToEditKeyUp(QWidget* field, int key);
    void Timer1Timer();
    void SendImageClick();
    void RememberRecipients();
    // Runs when the window closes: stores the remembered recipients.
    void FormClose();

    // SmtpEvents
    void OnConnect() override;
    void OnDisconnect() override;
    void OnPacketSent(qint64 sent, qint64 total) override;
    void OnSuccess() override;
    void OnInvalidHost() override;
    void OnConnectionFailed() override;
    void OnAuthenticationFailed() override;
    void OnHeaderIncomplete() override;
    void OnRecipientNotFound(const QString& address) override;
    void OnFailure() override;
    void OnError(const QString& text) override;

    void ShowSendError(const QString& text);
    void RestoreAfterSending();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

  private:
    void warn(const QString& text);
    SmtpClient& client_;
    SendingHost host_;
    QStringList sentTo_;
    bool abandoned_ = false;
    bool closed_ = false;
    bool sending_ = false;
};

}  // namespace pinleaf
