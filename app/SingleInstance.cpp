#include "SingleInstance.h"

#include "LocalSocket.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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
// Followed by the whole path of a file or folder of notes to import and a line feed; one
// line per path.
const QByteArray kImportRequest = "import ";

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

bool SingleInstance::claim(const QString& dataFile, const QStringList& importPaths) {
    const QString folder = folder_.isEmpty() ? defaultFolder() : privateFolder(folder_, QString());
    if (folder.isEmpty()) {
        std::fprintf(stderr,
                     "Pinleaf: no private folder for the lock file; not checking for another "
                     "Pinleaf of yours.\n");
        return true;
    }
    const QString socketPath = folder + QStringLiteral("/instance");
    // Checked before the lock is taken: a lock without a socket would have every later start
    // wait for an answer that cannot come, and then end without showing anything.
    if (!fitsLocalSocketAddress(socketPath)) {
        std::fprintf(stderr,
                     "Pinleaf: the private folder %s has too long a path for the lock's socket; "
                     "not checking for another Pinleaf of yours.\n",
                     qPrintable(folder));
        return true;
    }

    lock_ = std::make_unique<QLockFile>(folder + QStringLiteral("/instance.lock"));
    // Only a lock whose program has ended counts as stale, however old it is.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        server_ = std::make_unique<LocalServer>(this);
        LocalServer::removeSocket(socketPath);
        if (!server_->listen(socketPath)) {
            std::fprintf(stderr, "Pinleaf: cannot listen on %s: %s\n", qPrintable(socketPath),
                         qPrintable(server_->errorString()));
        }
        connect(server_.get(), &LocalServer::requestReceived, this, &SingleInstance::answer);
        return true;
    }

    // The running program may be starting up and not listen yet: keep trying for a while.
    QByteArray request = kShowRequest;
    if (!dataFile.isEmpty()) {
        request += kOpenRequest + QFileInfo(dataFile).absoluteFilePath().toUtf8() + '\n';
    }
    for (const QString& path : importPaths) {
        // A line feed in a name would end the request's line: such a name is not passed on.
        const QByteArray line = QFileInfo(path).absoluteFilePath().toUtf8();
        if (!line.contains('\n')) {
            request += kImportRequest + line + '\n';
        }
    }
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000) {
        if (sendLocalRequest(socketPath, request, 1000)) {
            return false;
        }
        QThread::msleep(100);
    }
    std::fprintf(stderr, "Pinleaf is already running, but does not answer.\n");
    return false;
}

// The other start has had its answer, and its connection is closed, before this runs.
void SingleInstance::answer(const QByteArray& request) {
    bool show = false;
    QString path;
    QStringList imports;
    for (const QByteArray& line : request.split('\n')) {
        if (line + '\n' == kShowRequest) {
            show = true;
        } else if (line.startsWith(kOpenRequest)) {
            path = QString::fromUtf8(line.mid(kOpenRequest.size()));
        } else if (line.startsWith(kImportRequest)) {
            imports << QString::fromUtf8(line.mid(kImportRequest.size()));
        }
    }
    // The window's first showing may run a modal prompt: it is shown from the event loop,
    // not from within the socket's handler.
    if (show) {
        QTimer::singleShot(0, this, [this, path, imports] {
            emit showRequested();
            if (!path.isEmpty()) {
                emit openRequested(path);
            }
            if (!imports.isEmpty()) {
                emit importRequested(imports);
            }
        });
    }
}

}  // namespace pinleaf
