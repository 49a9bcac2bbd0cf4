#pragma once
// The addresses the user has typed into the web browsers of the home folder: Firefox (every
// profile, also of the Snap and Flatpak packages) and the Chromium family (Chromium, Google
// Chrome, Brave, Edge; every profile).
//
// The browsers keep their histories in SQLite files that they hold locked, in WAL mode,
// while they run. A history is never opened where it lies: the file and its -wal (and
// -journal) are copied into a private temporary folder and the copy is read. A history that
// cannot be copied or read is skipped without a word.
//
//     BrowserHistoryReader reader;  // reads on a thread of its own
//     connect(&reader, &BrowserHistoryReader::addressesRead, ..., [](QStringList newest) {…});
//     reader.start(QDir::homePath(), configHome);

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

namespace pinleaf {

// At most this many browser addresses are kept: the newest.
inline constexpr int kMaxBrowserAddresses = 2000;

// One typed address with the time of its newest typed visit (microseconds since 1970, UTC).
struct TypedAddress {
    QString url;
    qint64 time = 0;
};

enum class HistoryKind { Firefox, Chromium };

// One browser profile's history database.
struct HistoryFile {
    HistoryKind kind;
    QString path;
};

// The history databases of every profile under `home`; `configHome` is where the Chromium
// family keeps its folders (XDG_CONFIG_HOME, ~/.config by default).
QList<HistoryFile> FindHistoryFiles(const QString& home, const QString& configHome);

// The typed addresses of one history, newest first, at most kMaxBrowserAddresses; empty when
// the history cannot be read. A set `stop` ends the reading early (with what was read).
QList<TypedAddress> ReadTypedAddresses(const HistoryFile& file,
                                       const std::atomic<bool>* stop = nullptr);

// The addresses newest first, each once (at its newest time), at most `limit`.
QStringList NewestAddresses(QList<TypedAddress> addresses, int limit = kMaxBrowserAddresses);

// Reads every history found on a thread of its own, so that a large history keeps no one
// waiting. Destroying the reader stops the reading and waits for its thread.
class BrowserHistoryReader : public QObject {
    Q_OBJECT
  public:
    explicit BrowserHistoryReader(QObject* parent = nullptr);
    ~BrowserHistoryReader() override;

    // Starts the reading (once).
    void start(const QString& home, const QString& configHome);
    bool isFinished() const { return finished_; }

  signals:
    // After each history read: every browser address read so far (NewestAddresses).
    // Delivered on the reader's own thread (the user-interface thread).
    void addressesRead(const QStringList& newestFirst);
    // Every history has been read.
    void finished();

  private:
    void run(QString home, QString configHome);

    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool finished_ = false;
};

}  // namespace pinleaf
