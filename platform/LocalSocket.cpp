#include "LocalSocket.h"

#include "Clock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace pinleaf {

namespace {

// The address of the socket at `name`; false when the name does not fit.
bool makeAddress(const QByteArray& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || std::size_t(name.size()) + 1 > sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()) + 1);
    return true;
}

int newSocket() {
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// Waits until `fd` is ready for `events` or `timer` has run `timeoutMs`.
bool waitFor(int fd, short events, const QElapsedTimer& timer, int timeoutMs) {
    for (;;) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n > 0) {
            return true;
        }
        if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

qint64 nowMs() {
    return Now().toMSecsSinceEpoch();
}

QString systemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

bool fitsLocalSocketAddress(const QString& path) {
    sockaddr_un address;
    return makeAddress(QFile::encodeName(path), address);
}

LocalServer::LocalServer(QObject* parent) : QObject(parent) {}

LocalServer::~LocalServer() {
    const QList<int> fds = clients_.keys();
    for (int fd : fds) {
        closeClient(fd);
    }
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.constData());
    }
}

void LocalServer::removeSocket(const QString& path) {
    ::unlink(QFile::encodeName(path).constData());
}

bool LocalServer::listen(const QString& path) {
    if (fd_ >= 0) {
        error_ = QStringLiteral("already listening");
        return false;
    }
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address;
    if (!makeAddress(name, address)) {
        error_ = QStringLiteral("the path is too long for a local socket");
        return false;
    }
    const int fd = newSocket();
    if (fd < 0) {
        error_ = systemError("socket");
        return false;
    }
    // The socket file takes its mode from the socket (less the umask) as it is made: it is
    // never open to others, not even for a moment.
    ::fchmod(fd, 0700);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error_ = systemError("bind");
        ::close(fd);
        return false;
    }
    if (::chmod(name.constData(), 0700) != 0 || ::listen(fd, 50) != 0) {
        error_ = systemError("listen");
        ::close(fd);
        ::unlink(name.constData());
        return false;
    }
    fd_ = fd;
    path_ = name;
    listener_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(listener_, &QSocketNotifier::activated, this, &LocalServer::acceptClients);
    stallCheck_ = new QTimer(this);
    stallCheck_->setInterval(1000);
    connect(stallCheck_, &QTimer::timeout, this, &LocalServer::closeStalledClients);
    return true;
}

void LocalServer::acceptClients() {
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the waiting client would wake the loop over and over.
                // Look again in a while.
                listener_->setEnabled(false);
                QTimer::singleShot(1000, listener_, [n = listener_] { n->setEnabled(true); });
            }
            return;
        }
        if (clients_.size() >= kMaxClients) {
            ::close(fd);
            continue;
        }
        Client client;
        client.connectedAt = nowMs();
        client.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(client.notifier, &QSocketNotifier::activated, this, [this, fd] { readClient(fd); });
        clients_.insert(fd, client);
        if (!stallCheck_->isActive()) {
            stallCheck_->start();
        }
    }
}

void LocalServer::readClient(int fd) {
    auto it = clients_.find(fd);
    if (it == clients_.end()) {
        return;
    }
    bool left = false;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            it->received.append(chunk, n);
            if (it->received.size() > kMaxRequestBytes) {
                closeClient(fd);
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // 0: the client has left; EAGAIN: nothing more for now; anything else: it is gone.
        left = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    if (!left && !it->received.endsWith('\n')) {
        return;  // the rest of the request is still to come
    }
    const QByteArray received = it->received;
    closeClient(fd);
    const qsizetype whole = received.lastIndexOf('\n') + 1;
    if (whole > 0) {
        emit requestReceived(received.left(whole));
    }
}

void LocalServer::closeClient(int fd) {
    auto it = clients_.find(fd);
    if (it == clients_.end()) {
        return;
    }
    // The notifier may be the one whose signal runs now: it goes once that has returned.
    it->notifier->setEnabled(false);
    it->notifier->deleteLater();
    clients_.erase(it);
    ::close(fd);
    if (clients_.isEmpty() && stallCheck_) {
        stallCheck_->stop();
    }
}

void LocalServer::closeStalledClients() {
    const qint64 now = nowMs();
    QList<int> stalled;
    for (auto it = clients_.cbegin(); it != clients_.cend(); ++it) {
        if (now - it->connectedAt >= kClientTimeoutMs) {
            stalled << it.key();
        }
    }
    for (int fd : stalled) {
        closeClient(fd);
    }
}

bool sendLocalRequest(const QString& path, const QByteArray& request, int stepTimeoutMs) {
    sockaddr_un address;
    if (!makeAddress(QFile::encodeName(path), address)) {
        return false;
    }
    const int fd = newSocket();
    if (fd < 0) {
        return false;
    }
    QElapsedTimer step;
    step.start();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A full queue (EAGAIN) counts as no server: the caller tries again.
        int error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            socklen_t size = sizeof error;
            if (!waitFor(fd, POLLOUT, step, stepTimeoutMs) ||
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                error = ETIMEDOUT;
            }
        }
        if (error != 0) {
            ::close(fd);
            return false;
        }
    }

    step.restart();
    qsizetype sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL: a server that has gone away must not end this program with SIGPIPE.
        const ssize_t n = ::send(fd, request.constData() + sent, std::size_t(request.size() - sent),
                                 MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                   waitFor(fd, POLLOUT, step, stepTimeoutMs)) {
            continue;
        } else {
            break;
        }
    }

    // The answer: the server closes the connection. A server that closes it without reading
    // the request (too many clients) resets it instead.
    bool taken = sent == request.size();
    step.restart();
    char chunk[256];
    while (taken && waitFor(fd, POLLIN, step, stepTimeoutMs)) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n < 0) {
            taken = false;
        }
        if (n <= 0) {
            break;
        }
    }
    ::close(fd);
    return taken;
}

}  // namespace pinleaf
