#pragma once
// Another program's changes of the open data file: the file and its folder are watched, and a
// change, once settled, is looked at. When nothing here is unsaved the file is read again; when
// both sides changed, this side's messages are written beside it as a conflict copy first. When
// the changed file cannot be read, the messages stay as they are and are saved to a conflict
// copy from then on, until the data file changes again and can be read.

#include "DataFile.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace pinleaf {

class TClientDataSet;

// A file's path as the messages to the user quote it: shortened, between quotation marks.
QString quotedPath(const QString& path);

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
    // Writes every message to a recovery file; its path, empty when it could not be written.
    std::function<QString()> saveRecoveryFile;
};

class OutsideChangeWatcher : public QObject {
    Q_OBJECT
  public:
    OutsideChangeWatcher(TClientDataSet& table, OutsideChangeHooks hooks, QObject* parent);

    // Watches the data file just opened (or, while the messages go to a conflict copy, the
    // data file left behind) and its folder.
    void Watch();
    // Looks whether another program changed the data file, and acts as above. The user is
    // told either way.
    void CheckOutsideChange();
    // Both sides changed: this side's messages go to a conflict copy and the changed file is
    // read (or, when it cannot be, the messages stay and are saved to the copy).
    void ResolveConflict();
    // Writes this side's messages beside the data file as a conflict copy; returns its path.
    QString WriteConflictCopy();

    // The file the messages are saved to instead of the data file, which another program
    // changed into one that cannot be read; empty while they go to the data file.
    QString ConflictCopy() const { return conflictCopy_; }
    // A file has been opened: the messages go to it, not to a conflict copy.
    void ForgetConflictCopy();
    // The messages go to `copy` again, the data file `dataFile` (as it is now) being the one
    // that could not be read; the data file is watched again.
    void ResumeConflictCopy(const QString& copy, const QString& dataFile);

  private:
    TClientDataSet& table() const { return table_; }
    QString dataFilePath() const { return hooks_.dataFilePath(); }
    void tell(const QString& text) { hooks_.tell(text); }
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

    TClientDataSet& table_;
    OutsideChangeHooks hooks_;
    QTimer* outsideChangeTimer_ = nullptr;
    QFileSystemWatcher* watcher_ = nullptr;
    QString conflictCopy_;
    // The size and time of the data file that could not be read, while conflictCopy_ is set.
    std::optional<datafile::FileStamp> unreadable_;
};

}  // namespace pinleaf
