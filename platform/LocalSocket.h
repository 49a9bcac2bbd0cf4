#pragma once
// A local (Unix domain) stream socket for short line-based requests between two programs of
// the same user, on plain POSIX calls: a server that reads on the event loop, never blocking
// it, and a client that sends one request and waits a bounded time for the answer.
//
// The answer is the server closing the connection once the request is whole. A request is
// whole when what came ends with a line feed (the client sends it with one write), or when
// the client leaves; only whole lines count, a line cut short is dropped.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

namespace pinleaf {

// Whether `path` fits the address of a local socket (108 bytes with the closing zero).
bool fitsLocalSocketAddress(const QString& path);

class LocalServer : public QObject {
    Q_OBJECT
  public:
    // A client that has not sent a whole request this long after connecting is let go.
    static constexpr int kClientTimeoutMs = 5000;
    // A client that sends more than this without a whole request is let go.
    static constexpr int kMaxRequestBytes = 64 * 1024;
    // Clients served at once; more are let go at once.
    static constexpr int kMaxClients = 32;

    explicit LocalServer(QObject* parent = nullptr);
    // Closes every connection and removes the socket this server made.
    ~LocalServer() override;

    // Listens at `path`, a socket only its owner may use (mode 700). Whatever stands at the
    // path is not removed: call removeSocket() first for a stale one. False with
    // errorString() when the path is too long, taken or the folder cannot be written.
    bool listen(const QString& path);
    QString errorString() const { return error_; }

    // Removes what a program that has ended left at `path` (not a folder).
    static void removeSocket(const QString& path);

    // Connections open now.
    int clientCount() const { return int(clients_.size()); }

    // Lets go of the clients that have not sent a whole request within kClientTimeoutMs by
    // the program's clock (Clock.h). Runs on a timer while clients are connected.
    void closeStalledClients();

  signals:
    // A client's whole request: its whole lines, each with its line feed. The client's
    // connection is closed (the client has its answer) before this is emitted. Not emitted
    // for a client that leaves or is let go without a whole line.
    void requestReceived(const QByteArray& request);

  private:
    struct Client {
        QSocketNotifier* notifier = nullptr;
        QByteArray received;
        qint64 connectedAt = 0;  // milliseconds since the epoch
    };

    void acceptClients();
    void readClient(int fd);
    void closeClient(int fd);

    int fd_ = -1;
    QByteArray path_;
    QString error_;
    QSocketNotifier* listener_ = nullptr;
    QTimer* stallCheck_ = nullptr;
    QHash<int, Client> clients_;
};

// Connects to the server at `path`, sends `request` with one write and waits for the server
// to close the connection; each of the three steps waits at most `stepTimeoutMs`. True when a
// server took the whole request (whether or not it answered in time); false when none listens
// at the path (no socket, nobody listening, its queue full, or the path too long) or the
// server let the connection go without reading the request (it had too many clients).
bool sendLocalRequest(const QString& path, const QByteArray& request, int stepTimeoutMs = 1000);

}  // namespace pinleaf
