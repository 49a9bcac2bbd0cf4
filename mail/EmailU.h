#pragma once
// The e-mail window TEmailForm: recipients, subject, the message and the sender's and
// server's settings; sends through an SmtpClient and shows every outcome. The main window's
// part of a sending (the printing panel, its progress, the restore) comes in through
// SendingHost, so the window is tested with a recording client and no main window.

#include "Dialogs.h"
#include "EditMenu.h"
#include "Skin.h"
#include "SmtpClient.h"

#include <QDialog>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTimer;

namespace pinleaf {

class SecretStore;
class TRegIniFile;

// A panel with curved corners behind a group of fields.
class TRoundPanel : public QWidget {
    Q_OBJECT
  public:
    explicit TRoundPanel(QWidget* parent = nullptr);
    static constexpr int kRadius = 6;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A rule one pixel high beside the window's title.
class TTitleRule : public QWidget {
    Q_OBJECT
  public:
    explicit TTitleRule(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

struct SendingHost {
    std::function<void()> begin;                 // "Sending e-mail...", panel shown
    std::function<void(const QString&)> status;  // "Connected", "Disconnected"
    std::function<void(qint64 sent, qint64 total)> progress;
    std::function<void()> restore;  // the main window as before
    // The file command's attachment: a private copy of the data file made at Send, attached
    // in place of the file itself; `error` (a sentence for the user) when it cannot be made.
    struct Snapshot {
        QString path;
        QString error;
    };
    std::function<Snapshot()> snapshot;
    std::function<void()> snapshotDone;  // the sending is over: the copy may go
};

class TEmailForm : public QDialog, public SmtpEvents {
    Q_OBJECT
  public:
    // Questions and errors go through `dialogs`, which must outlive the window.
    TEmailForm(SmtpClient& client, SendingHost host, const Dialogs& dialogs = Dialogs::none(),
               QWidget* parent = nullptr);
    ~TEmailForm() override;

    static constexpr int kWidth = 452;
    static constexpr int kHeight = 284;
    // The least room left and right of the title, for the rules and the close button.
    static constexpr int kTitleMargin = 30;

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
    TTitleRule* Shape1 = nullptr;  // Shape1, Shape2: the double rule left of the title
    TTitleRule* Shape2 = nullptr;
    TTitleRule* Shape3 = nullptr;  // Shape3, Shape4: right of it
    TTitleRule* Shape4 = nullptr;
    QLabel* EmailImage = nullptr;
    TRoundPanel* MessagePanel = nullptr;  // behind the recipients, subject and message
    TRoundPanel* FromPanel = nullptr;
    TRoundPanel* ServerPanel = nullptr;
    // The hidden menu: Select All (Ctrl+A) and Send (Alt+S).
    QAction* SelectAll2 = nullptr;
    QAction* Send1 = nullptr;
    // The message box's context menu; its entries run the handlers below.
    EditMenu* PopupMenu1 = nullptr;
    QAction* Undo1 = nullptr;
    QAction* Cut1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Paste1 = nullptr;
    QAction* Clear1 = nullptr;
    QAction* SelectAll1 = nullptr;
    QTimer* Timer1 = nullptr;

    bool SendAsFile = false;
    bool MessageChanged = false;
    bool SettingsChanged = false;
    QStringList RecentRecipients;
    QStringList Attachments;

    // Shows the window modally; returns when it has closed (by Cancel, Esc, the close button
    // or a successful sending), not when it hides during a sending.
    void ShowModal();

    // The data file to attach (the file command).
    void SetAttachment(const QString& path);

    // Where the passwords of mail servers are kept (none: asked at every sending).
    void SetSecretStore(SecretStore* store) { secrets_ = store; }
    // Asks the user for a password with `text`; nullopt when cancelled. Unset: the skinned
    // password prompt (TPasswordForm).
    std::function<std::optional<QString>(const QString& text)> AskPassword;
    // The password for the client when the server asks for one (`again`: the last one was
    // refused): the kept one first, else the prompt. A cancelled prompt gives none: the
    // client goes on without a login.
    std::optional<QString> PasswordFor(const QString& userId, bool again);
    // The server took `password`: a typed one is kept for the next sendings.
    void PasswordTaken(const QString& userId, const QString& password);

    // Cancel of the sending panel (and Esc): ends the transfer; the e-mail window comes back
    // with its fields as they were, and the user is told. Nothing happens between sendings.
    void CancelSending();
    // The program is ending during a sending: the sending is cancelled without a word, the
    // main window restored, and the e-mail window closes (its fields are not kept).
    void CancelSendingForExit();
    bool Sending() const { return sending_; }

    void FormCreate();
    void UpdateCaption();
    void CloseBtnClick();
    void ToEditKeyUp(QWidget* field, int key);
    void Timer1Timer();
    void PopupMenu1Popup();
    void Undo1Click();
    void Cut1Click();
    void Copy1Click();
    void Paste1Click();
    // Deletes the selection, or the one character after the caret.
    void Clear1Click();
    void SelectAll1Click();
    // Ctrl+A outside the message box: selects the whole one-line field that has the focus.
    void SelectAll2Click();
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
    void createPopupMenu();
    void warn(const QString& text);
    SmtpClient& client_;
    SendingHost host_;
    const Dialogs& dialogs_;
    QStringList sentTo_;
    SecretStore* secrets_ = nullptr;
    std::optional<QString> typedPassword_;
    QString accountAddress_;  // the mail client's default account, for the login name
    QString accountUserId_;
    bool cancelled_ = false;
    bool exiting_ = false;
    bool abandoned_ = false;
    bool closed_ = false;
    bool sending_ = false;
};

}  // namespace pinleaf
