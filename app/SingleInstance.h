#pragma once
// One Pinleaf per user: two programs on the same data file would overwrite each other's
// file at exit. The first program holds a lock file and listens on a local socket in a
// folder only the user can enter; a later start finds the lock, asks the running program to
// show its window, and ends.

#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>

namespace pinleaf {

class LocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // `folder`: where the lock and the socket live, by default defaultFolder(). It is used
    // only if it is a private folder of the user (see privateFolder()).
    explicit SingleInstance(const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the user's Pinleaf. False when another one runs; it has
    // then been asked to show its window. Also true, with a message on stderr, when there is
    // no private folder for the lock, or its path is too long for a local socket: the program
    // then runs without the guard.
    // `importPaths` go to the running program to import (--import).
    bool claim(const QString& dataFile = QString(), const QStringList& importPaths = {});

    // $XDG_RUNTIME_DIR/pinleaf, or pinleaf-<uid> in the temporary folder where there is no
    // runtime folder; pinleaf/runtime in the user's cache folder where that one is not
    // private. Makes the folder. Empty when no folder can be had.
    static QString defaultFolder();

    // `preferred` if it is a private folder of the user, otherwise `fallback` if that one is,
    // otherwise empty. A private folder is a real folder (not a symbolic link) owned by the
    // user with mode 700. A missing one is made, and a folder of the user's with another mode
    // gets 700; anything else at the path is refused and left as it is: whoever made it
    // could block the lock or take the requests meant for us.
    static QString privateFolder(const QString& preferred, const QString& fallback);

  signals:
    // Another start asked this program to show its window. Emitted from the event loop once
    // the other start has been answered, so the receiver may run a modal window.
    void showRequested();
    // Another start named a data file (a double-click on one, for example): this program is to
    // show its window and switch to that file. Comes right after showRequested().
    void openRequested(const QString& path);
    // Another start named notes to import (--import): absolute paths. Comes after
    // showRequested() and openRequested().
    void importRequested(const QStringList& paths);

  private:
    void answer(const QByteArray& request);

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    // Goes before the lock does: its socket is removed while the lock still keeps another
    // start from making its own there.
    std::unique_ptr<LocalServer> server_;
};

}  // namespace pinleaf
