#pragma once
// Another program's changes of the open data file: the file and its folder are watched, and a
// change, once settled, is looked at. The version on disk (a sync tool brought it from another
// computer) is merged with the messages here, message by message (Merge.h), and the result
// written back in one step; the user is told in one line what came in. Conflict copies that sync
// tools leave beside the data file are merged the same way, then moved out of the folder. When
// the changed file cannot be read, the messages stay as they are and are saved to a conflict
// copy from then on, until the data file changes again and can be read.

#include "DataFile.h"
#include "Merge.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace pinleaf {

class TClientDataSet;

// A file's path as the messages to the user quote it: shortened, between quotation marks.
QString quotedPath(const QString& path);

// Whether a file named `name` is a conflict copy of the data file named `dataFileName` (names
// without folders) that a sync tool or this program left beside it: Syncthing's
// "NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE.EXT", Nextcloud's "NAME (conflicted copy
// YYYY-MM-DD HHMMSS).EXT", Dropbox's "NAME (X's conflicted copy YYYY-MM-DD).EXT" or this
// program's "NAME (conflict YYYY-MM-DD hh-mm-ss).EXT".
bool isConflictCopyName(const QString& name, const QString& dataFileName);

// Where merged conflict copies go: $XDG_DATA_HOME/pinleaf/merged.
QString mergedCopiesFolder();
// How long a merged copy is kept there.
inline constexpr int kMergedCopyDays = 30;
// Removes the copies moved to mergedCopiesFolder() more than kMergedCopyDays before `now`.
void pruneMergedCopies(const QDateTime& now);

// The line that tells what a merge brought in: "3 messages changed on another computer", and
// the conflicts when there are some.
QString mergeNotice(const merge::Result& result);

// What the watcher uses of the session that holds the data file.
struct OutsideChangeHooks {
    // The data file's path (the table's file, unless the messages go to a conflict copy).
    std::function<QString()> dataFilePath;
    // Whether a message is being typed and not yet posted.
    std::function<bool()> editInProgress;
    // Makes the message numbered N current in the chosen order; false when there is none.
    std::function<bool(int)> showMessage;
    // Puts the chosen order into force.
    std::function<void()> applySortOrder;
    // Tells the user.
    std::function<void(const QString&)> tell;
    // Tells the user a line of news that needs no answer (what a merge brought in), without
    // taking the keys of what is being typed.
    std::function<void(const QString&)> notice;
    // Writes every message to a recovery file; its path, empty when it could not be written.
    std::function<QString()> saveRecoveryFile;
    // A merge moved messages of this side: old NUMBER -> new NUMBER, and the messages gone
    // (by their old NUMBER, as they were here). Optional.
    std::function<void(const std::map<int, int>& renumbered, const std::map<int, Record>& removed)>
        messagesMoved;
};

class OutsideChangeWatcher : public QObject {
    Q_OBJECT
  public:
    OutsideChangeWatcher(TClientDataSet& table, OutsideChangeHooks hooks, QObject* parent);

    // Watches the data file just opened (or, while the messages go to a conflict copy, the
    // data file left behind) and its folder.
    void Watch();
    // Looks whether another program changed the data file, and merges its version in.
    void CheckOutsideChange();
    // Both sides changed (a save found the file changed): the version on disk is merged in
    // (or, when it cannot be read, the messages stay and are saved to a conflict copy).
    void ResolveConflict();
    // Merges the conflict copies beside the data file into it, and moves each merged copy to
    // mergedCopiesFolder(). A copy that cannot be merged stays; the user is told once about
    // each version of it.
    void MergeConflictCopies();
    // What a watched change runs once it has settled: both of the above.
    void Settled();

    // The file the messages are saved to instead of the data file, which another program
    // changed into one that cannot be read; empty while they go to the data file.
    QString ConflictCopy() const { return conflictCopy_; }
    // A file has been opened: the messages go to it, not to a conflict copy.
    void ForgetConflictCopy();
    // The messages go to `copy` again, the data file `dataFile` (as it is now) being the one
    // that could not be read; the data file is watched again.
    void ResumeConflictCopy(const QString& copy, const QString& dataFile);

  private:
    // A version of the data file as read: its messages, their places and the file's stamp.
    struct Version {
        merge::Side side;
        std::vector<qint64> seqs;
        datafile::FileStamp stamp;
        int formatVersion = datafile::kFormatVersion;
    };
    static Version readVersion(const QString& path);

    TClientDataSet& table() const { return table_; }
    QString dataFilePath() const { return hooks_.dataFilePath(); }
    void tell(const QString& text) { hooks_.tell(text); }
    // Merges `theirs` (the data file's version on disk when `dataFile`, else a conflict copy
    // named `copy`) into the table and the data file. False when the result could not be
    // written (the user is told; the table holds it and writes it whole at the next save).
    bool mergeIn(const Version& theirs, bool dataFile, const QString& copy);
    // Reads the file at `path` (the table's file when empty) in place of the table's messages,
    // the current message kept by number where it still exists. When the file cannot be read
    // the table stays as it was: returns false with the reason in `error`.
    bool reload(const QString& path, QString* error);
    // A name beside the data file for a conflict copy made now.
    QString conflictCopyPath() const;
    // The changed data file could not be read (`error`): the messages are saved to `copy` (a
    // new conflict copy when empty) from now on, and the user is told.
    void keepOnConflictCopy(const QString& error, QString copy);
    // While the messages go to a conflict copy: reads the data file when it has changed again.
    void readDataFileAgain();
    // Moves the merged copy at `path` to mergedCopiesFolder().
    void moveAside(const QString& path);

    TClientDataSet& table_;
    OutsideChangeHooks hooks_;
    QTimer* outsideChangeTimer_ = nullptr;
    QFileSystemWatcher* watcher_ = nullptr;
    QString conflictCopy_;
    // The size and time of the data file that could not be read, while conflictCopy_ is set.
    std::optional<datafile::FileStamp> unreadable_;
    // The versions of conflict copies that could not be merged and have been told of.
    QSet<QString> told_;
};

}  // namespace pinleaf
