// The mail client's reading of a mail server's replies: a server on 127.0.0.1 answers each
// command with the next part of the input (parts end at an empty line; the first is the
// greeting) and closes the connection when the input runs out. Whatever it answers, connecting
// and sending each end with one outcome for the user, and a sentence for the user carries no
// control character from the server.
#include "FuzzSupport.h"
#include "SmtpClient.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace pinleaf;

namespace {

// A listening socket on 127.0.0.1 of its own for each input, so that a connection the client
// left behind never meets the next input's server.
int listenOnLoopback(int* port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fuzz::broken("a server can listen on 127.0.0.1");
    *port = ntohs(address.sin_port);
    return listener;
}

// The server's side of one connection.
void serve(int listener, QList<QByteArray> replies) {
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0)
        return;
    // A client that sends nothing for a while waits for more of a reply: the server has no
    // more to say and closes.
    timeval wait{0, 250000};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const auto send = [peer](const QByteArray& reply) {
        QByteArray out = reply;
        if (!out.endsWith('\n'))
            out += "\r\n";
        return ::send(peer, out.constData(), out.size(), MSG_NOSIGNAL) == out.size();
    };
    QByteArray pending;
    bool inData = false;
    bool ok = replies.isEmpty() || send(replies.takeFirst());
    while (ok && !replies.isEmpty()) {
        // One command (or, after DATA's go-ahead, the whole mail) before each reply.
        const QByteArray end = inData ? QByteArray("\r\n.\r\n") : QByteArray("\r\n");
        while (!pending.contains(end)) {
            char buffer[4096];
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ok = false;
                break;
            }
            pending.append(buffer, n);
        }
        if (!ok)
            break;
        const qsizetype at = pending.indexOf(end) + end.size();
        const QByteArray command = pending.left(at);
        pending.remove(0, at);
        const QByteArray reply = replies.takeFirst();
        inData = !inData && command.trimmed().toUpper() == "DATA" && reply.startsWith('3');
        ok = send(reply);
    }
    ::close(peer);
}

struct Outcomes : SmtpEvents {
    int outcomes = 0;
    QString error;
    void OnSuccess() override { ++outcomes; }
    void OnConnect() override { ++outcomes; }
    void OnInvalidHost() override { ++outcomes; }
    void OnConnectionFailed() override { ++outcomes; }
    void OnAuthenticationFailed() override { ++outcomes; }
    void OnHeaderIncomplete() override { ++outcomes; }
    void OnRecipientNotFound(const QString&) override { ++outcomes; }
    void OnFailure() override { ++outcomes; }
    void OnError(const QString& text) override {
        ++outcomes;
        error = text;
    }
};

bool hasControl(const QString& text) {
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QList<QByteArray> replies;
    for (const QByteArray& part : fuzz::input(data, size).split('\n')) {
        if (replies.isEmpty() || part.trimmed().isEmpty())
            replies.append(QByteArray());
        if (!part.trimmed().isEmpty())
            replies.last() += part + '\n';
    }
    replies.removeAll(QByteArray());
    int port = 0;
    const int listener = listenOnLoopback(&port);
    std::thread server(serve, listener, replies);

    CurlSmtpClient client;
    client.Host = QStringLiteral("127.0.0.1");
    client.Port = port;
    client.TimeoutSeconds = 2;
    Outcomes events;
    client.setEvents(&events);
    client.Connect();
    FUZZ_CHECK(events.outcomes == 1,
               QStringLiteral("%1 outcomes of a connect").arg(events.outcomes));
    FUZZ_CHECK(!hasControl(events.error), events.error);
    if (client.Connected()) {
        events.outcomes = 0;
        MailMessage mail;
        mail.FromAddress = QStringLiteral("ann@example.org");
        mail.ToAddress = {QStringLiteral("bob@example.org")};
        mail.Subject = QStringLiteral("Milk");
        mail.Body = QStringLiteral("Buy milk.\r\n");
        client.SendMail(mail);
        FUZZ_CHECK(events.outcomes == 1,
                   QStringLiteral("%1 outcomes of a sending").arg(events.outcomes));
        FUZZ_CHECK(!hasControl(events.error), events.error);
        client.Disconnect();
    }
    // A client that never connected leaves the server waiting: the closed socket ends it.
    ::shutdown(listener, SHUT_RDWR);
    server.join();
    ::close(listener);
    return 0;
}
