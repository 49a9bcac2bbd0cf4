#pragma once
// The SMTP client: connects to a mail server, sends one mail and reports back through events,
// in the order of a sending:
//
//     client.Host = "mail.example.org"; client.Port = 587; client.UserID = "ann";
//     client.setEvents(&handlers);
//     if (!client.Connected()) client.Connect();   // OnConnect, or a failure event
//     client.SendMail(mail);                       // OnPacketSent..., OnSuccess or a failure
//     client.Disconnect();                         // OnDisconnect
//
// Connect and SendMail block until done while the window events go on being handled. A
// handler may call Abort(): the running operation ends at once and raises no further event.
//
// The libcurl client (CurlSmtpClient) speaks STARTTLS whenever the server offers it (a failed
// handshake is an error, never a silent plain connection), TLS from the start on port 465,
// checks certificates against the system's store, and logs in with UserID and a password
// when the server offers AUTH and a password source is set. Every wait for the server ends
// after TimeoutSeconds. A sender or recipient that is not a plain address (PlainMailAddress)
// is refused with OnRecipientNotFound before anything is sent, and every header line is
// folded, so nothing the user typed becomes a command or a header of its own.

#include "MailAddress.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pinleaf {

// One mail. The body is the text of the mail, its lines ended by "\r\n" or "\n".
struct MailMessage {
    QString FromName;
    QString FromAddress;
    QString Subject;
    QStringList ToAddress;
    QString Body;
    bool Html = false;  // text/html, else text/plain
    QStringList Attachments;
    QString LocalProgram = QStringLiteral("Pinleaf");  // the X-Mailer header
};

// The events of a sending; each is raised on the thread that called the operation.
class SmtpEvents {
  public:
    virtual ~SmtpEvents() = default;
    virtual void OnConnect() {}
    virtual void OnDisconnect() {}
    virtual void OnPacketSent(qint64 bytesSent, qint64 bytesTotal) {
        (void)bytesSent;
        (void)bytesTotal;
    }
    virtual void OnSuccess() {}
    virtual void OnInvalidHost() {}
    virtual void OnConnectionFailed() {}
    // The server refused the greeting, or the user name and password.
    virtual void OnAuthenticationFailed() {}
    // No sender address or no recipient.
    virtual void OnHeaderIncomplete() {}
    virtual void OnRecipientNotFound(const QString& address) { (void)address; }
    // The server refused the mail after its data.
    virtual void OnFailure() {}
    // Any other failure (time-out, a broken connection, TLS, cancelled): a sentence for the
    // user.
    virtual void OnError(const QString& text) { (void)text; }
};

class SmtpClient {
  public:
    virtual ~SmtpClient() = default;

    QString Host;
    int Port = 25;
    QString UserID;
    // Asked for the password of UserID when the server offers AUTH, at each Connect; `again`
    // is true after the server refused the last one (it is asked again once). When it calls
    // Abort(), the connect ends there and raises no event; nullopt (the user gave no password)
    // goes on without logging in and is not asked again in this Connect, so a server that
    // does not require a login takes the mail, and one that does refuses it
    // (OnAuthenticationFailed).
    std::function<std::optional<QString>(const QString& userId, bool again)> PasswordSource;
    // Told of a password the server accepted (to keep it).
    std::function<void(const QString& userId, const QString& password)> PasswordAccepted;

    void setEvents(SmtpEvents* events) { events_ = events; }

    virtual bool Connected() const = 0;
    virtual void Connect() = 0;
    virtual void SendMail(const MailMessage& mail) = 0;
    virtual void Disconnect() = 0;
    // Ends the running operation (from a handler, or the Cancel of the progress panel).
    virtual void Abort() = 0;

  protected:
    SmtpEvents* events_ = nullptr;
};

// The mail's header lines as the client writes them (without the MIME ones), for the tests.
// `text` as it stands when it is plain US-ASCII whose words fit a folded line; else as RFC 2047
// encoded words of at most 68 characters each, joined by blanks (a folded line holds one).
QString EncodeHeaderWord(const QString& text);
QString MailboxHeader(const QString& name, const QString& address);
// A header line "Name: value" folded at its blanks into lines of at most 78 characters
// (RFC 5322 2.1.1), joined by CR LF; a word longer than a line stays whole.
QByteArray FoldHeader(const QString& line);

class CurlSmtpClient : public SmtpClient {
  public:
    CurlSmtpClient();
    ~CurlSmtpClient() override;

    int TimeoutSeconds = 30;
    // Certificates to trust instead of the system's store (tests); empty: the system's.
    QString CaFile;

    bool Connected() const override;
    void Connect() override;
    void SendMail(const MailMessage& mail) override;
    void Disconnect() override;
    void Abort() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace pinleaf
