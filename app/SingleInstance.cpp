#include "SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace pinleaf {

namespace {

const QByteArray kShowRequest = "show\n";
// Followed by a data file's whole path and a line feed.
const QByteArray kOpenRequest = "open ";

// Whether `path` is, or has just been made, a private folder of this user: see
// SingleInstance::privateFolder().
bool makePrivate(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // lstat, not stat: a symbolic link is seen as a link, not as the folder it points to.
    if (::lstat(name.constData(), &st) != 0) {
        if (errno != ENOENT) {
            return false;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Whatever another process puts there first is looked at below like anything else.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (::lstat(name.constData(), &st) != 0) {
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return false;
    }
    if ((st.st_mode & 07777) == 0700) {
        return true;
    }
    // Our folder with another mode (or one that the umask took bits from). The mode is set
    // on the folder that was looked at, never through a link put at the path meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat opened;
    const bool fixed = ::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev &&
                       opened.st_ino == st.st_ino && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return fixed;
}

}  // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), folder_(folder) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::privateFolder(const QString& preferred, const QString& fallback) {
    for (const QString& folder : {preferred, fallback}) {
        // Without a trailing slash, which would make lstat follow a link.
        const QString path = QDir::cleanPath(folder);
        if (!folder.isEmpty() && makePrivate(path)) {
            return path;
        }
    }
    return QString();
}

QString SingleInstance::defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString preferred =
        !runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists()
            ? runtime + QStringLiteral("/pinleaf")
            : QDir::tempPath() + QStringLiteral("/pinleaf-%1").arg(getuid());
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return privateFolder(preferred,
                         cache.isEmpty() ? QString() : cache + QStringLiteral("/pinleaf/runtime"));
}

bool SingleInstance::claim(const QString& dataFile) {
    const QString folder = folder_.isEmpty() ? defaultFolder() : privateFolder(folder_, QString());
    if (folder.isEmpty()) {
        std::fprintf(stderr,
                     "Pinleaf: no private folder for the lock file; not checking for another "
                     "Pinleaf of yours.\n");
        return true;
    }
    const QString socketPath = folder + QStringLiteral("/instance");

    lock_ = std::make_unique<QLockFile>(folder + QStringLiteral("/instance.lock"));
    // Only a lock whose program has ended counts as stale, however old it is.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer::removeServer(socketPath);
        if (!server_->listen(socketPath)) {
            std::fprintf(stderr, "Pinleaf: cannot listen on %s: %s\n", qPrintable(socketPath),
                         qPrintable(server_->errorString()));
        }
        connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* client = server_->nextPendingConnection()) {
                connect(client, &QLocalSocket::readyRead, this, [this, client] { answer(client); });
                connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            }
        });
        return true;
    }

    // The running program may be starting up and not listen yet: keep trying for a while.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(1000)) {
            QByteArray request = kShowRequest;
            if (!dataFile.isEmpty()) {
                request += kOpenRequest + QFileInfo(dataFile).absoluteFilePath().toUtf8() + '\n';
            }
            socket.write(request);
            socket.waitForBytesWritten(1000);
            socket.waitForDisconnected(1000);
            return false;
        }
        QThread::msleep(100);
    }
    std::fprintf(stderr, "Pinleaf is already running, but does not answer.\n");
    return false;
}

void SingleInstance::answer(QLocalSocket* client) {
    const QByteArray request = client->readAll();
    const bool show = request.contains(kShowRequest);
    QString path;
    for (const QByteArray& line : request.split('\n')) {
        if (line.startsWith(kOpenRequest)) {
            path = QString::fromUtf8(line.mid(kOpenRequest.size()));
        }
    }
    // The other start is answered and the socket is done with before the window is shown:
    // the window's first showing may run a modal prompt, whose event loop would see the other
    // start leave and this socket deleted while this handler still ran.
    client->disconnectFromServer();
    if (show) {
        QTimer::singleShot(0, this, [this, path] {
            emit showRequested();
            if (!path.isEmpty()) {
                emit openRequested(path);
            }
        });
    }
}

}  // namespace pinleaf
