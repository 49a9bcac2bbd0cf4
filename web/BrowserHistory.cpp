#include "BrowserHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>

namespace pinleaf {

namespace {

bool stopped(const std::atomic<bool>* stop) {
    return stop && stop->load(std::memory_order_relaxed);
}

// Every profile folder directly under `root` that holds `fileName`.
void addProfiles(QList<HistoryFile>& files, HistoryKind kind, const QString& root,
                 const QString& fileName) {
    const QDir dir(root);
    if (!dir.exists()) {
        return;
    }
    const QStringList profiles =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString& profile : profiles) {
        const QString path = dir.filePath(profile + QLatin1Char('/') + fileName);
        if (QFileInfo(path).isFile()) {
            files.append({kind, path});
        }
    }
}

// Copies `from` to `to` in pieces, so that a stop request is heard during a large copy.
// Only reads the browser's file.
bool copyFile(const QString& from, const QString& to, const std::atomic<bool>* stop) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (stopped(stop)) {
            return false;
        }
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        if (out.write(buffer.constData(), n) != n) {
            return false;
        }
    }
    return out.flush();
}

// The query giving (address, time) of the typed addresses, newest first.
const char* queryFor(HistoryKind kind) {
    switch (kind) {
        case HistoryKind::Firefox:
            // Visits of transition type 2 were typed into the address bar; visit_date is in
            // microseconds since 1970.
            return "SELECT p.url, MAX(v.visit_date) AS t FROM moz_historyvisits v "
                   "JOIN moz_places p ON p.id = v.place_id "
                   "WHERE v.visit_type = 2 AND p.url IS NOT NULL "
                   "GROUP BY v.place_id ORDER BY t DESC LIMIT ?1";
        case HistoryKind::Chromium:
            // last_visit_time is in microseconds since 1601.
            return "SELECT url, last_visit_time - 11644473600000000 AS t FROM urls "
                   "WHERE typed_count > 0 AND url IS NOT NULL "
                   "ORDER BY last_visit_time DESC LIMIT ?1";
    }
    return "";
}

int progress(void* stop) {
    return stopped(static_cast<const std::atomic<bool>*>(stop)) ? 1 : 0;
}

QList<TypedAddress> readCopy(HistoryKind kind, const QString& path, const std::atomic<bool>* stop) {
    QList<TypedAddress> addresses;
    sqlite3* db = nullptr;
    // The copy is ours: opened for writing so that SQLite can take in its -wal.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return addresses;
    }
    sqlite3_busy_timeout(db, 0);
    sqlite3_progress_handler(db, 10000, progress,
                             const_cast<void*>(static_cast<const void*>(stop)));
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, queryFor(kind), -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_int(statement, 1, kMaxBrowserAddresses);
        while (!stopped(stop) && sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            const int bytes = sqlite3_column_bytes(statement, 0);
            if (text && bytes > 0) {
                addresses.append(
                    {QString::fromUtf8(text, bytes), sqlite3_column_int64(statement, 1)});
            }
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return addresses;
}

}  // namespace

QList<HistoryFile> FindHistoryFiles(const QString& home, const QString& configHome) {
    QList<HistoryFile> files;
    const QString places = QStringLiteral("places.sqlite");
    for (const char* root : {"/.mozilla/firefox", "/snap/firefox/common/.mozilla/firefox",
                             "/.var/app/org.mozilla.firefox/.mozilla/firefox"}) {
        addProfiles(files, HistoryKind::Firefox, home + QLatin1String(root), places);
    }

    const QString history = QStringLiteral("History");
    for (const char* folder : {"chromium", "google-chrome", "google-chrome-beta",
                               "google-chrome-unstable", "BraveSoftware/Brave-Browser",
                               "microsoft-edge", "microsoft-edge-beta", "microsoft-edge-dev"}) {
        addProfiles(files, HistoryKind::Chromium,
                    configHome + QLatin1Char('/') + QLatin1String(folder), history);
    }
    for (const char* root : {"/snap/chromium/common/chromium",
                             "/snap/brave/current/.config/BraveSoftware/Brave-Browser",
                             "/.var/app/org.chromium.Chromium/config/chromium",
                             "/.var/app/com.google.Chrome/config/google-chrome",
                             "/.var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser",
                             "/.var/app/com.microsoft.Edge/config/microsoft-edge"}) {
        addProfiles(files, HistoryKind::Chromium, home + QLatin1String(root), history);
    }
    return files;
}

QList<TypedAddress> ReadTypedAddresses(const HistoryFile& file, const std::atomic<bool>* stop) {
    // QTemporaryDir is made with mode 700: no one else reads the copy.
    const QTemporaryDir dir;
    if (!dir.isValid()) {
        return {};
    }
    const QString copy = dir.filePath(QStringLiteral("history.sqlite"));
    if (!copyFile(file.path, copy, stop)) {
        return {};
    }
    // A -wal holds what the browser wrote and has not yet put into the file; a -journal what
    // it was writing (SQLite rolls it back in the copy).
    for (const char* suffix : {"-wal", "-journal"}) {
        const QString side = file.path + QLatin1String(suffix);
        if (QFileInfo::exists(side) && !copyFile(side, copy + QLatin1String(suffix), stop)) {
            return {};
        }
    }
    if (stopped(stop)) {
        return {};
    }
    return readCopy(file.kind, copy, stop);
}

QStringList NewestAddresses(QList<TypedAddress> addresses, int limit) {
    std::stable_sort(addresses.begin(), addresses.end(),
                     [](const TypedAddress& a, const TypedAddress& b) { return a.time > b.time; });
    QStringList newest;
    QSet<QString> seen;
    for (const TypedAddress& address : addresses) {
        if (newest.size() >= limit) {
            break;
        }
        if (!seen.contains(address.url)) {
            seen.insert(address.url);
            newest.append(address.url);
        }
    }
    return newest;
}

BrowserHistoryReader::BrowserHistoryReader(QObject* parent) : QObject(parent) {}

BrowserHistoryReader::~BrowserHistoryReader() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

void BrowserHistoryReader::start(const QString& home, const QString& configHome) {
    if (thread_.joinable()) {
        return;
    }
    thread_ = std::thread(&BrowserHistoryReader::run, this, home, configHome);
}

void BrowserHistoryReader::run(QString home, QString configHome) {
    QList<TypedAddress> all;
    for (const HistoryFile& file : FindHistoryFiles(home, configHome)) {
        if (stop_) {
            return;
        }
        const QList<TypedAddress> read = ReadTypedAddresses(file, &stop_);
        if (read.isEmpty() || stop_) {
            continue;
        }
        all.append(read);
        const QStringList newest = NewestAddresses(all);
        QMetaObject::invokeMethod(
            this, [this, newest] { emit addressesRead(newest); }, Qt::QueuedConnection);
    }
    if (!stop_) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                finished_ = true;
                emit finished();
            },
            Qt::QueuedConnection);
    }
}

}  // namespace pinleaf
