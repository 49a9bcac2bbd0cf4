#pragma once
// The data-file session of the main window: the message table, the path of its data file (the
// one place that path is kept), opening the file at the window's first showing (asking for it
// when it is missing), the prompt write of posted changes, "Open...", the table's part of the
// exit save (asking where to save when the file has gone), the daily backups, and the recovery
// file of a run that ends while that question is open or cannot write the file, offered back at
// the next opening. The Sort on menu (SortMenu.h) and the watch on other programs' changes of
// the file (OutsideChangeWatcher.h) are units of their own that the session holds.

#include "DataFile.h"
#include "EditingRules.h"
#include "SortOrder.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <map>

class QAction;
class QTimer;
class QWidget;

namespace pinleaf {

class OutsideChangeWatcher;
class SortMenu;
class TBrowseForm;
class TClientDataSet;
struct Dialogs;
class TOpenForm;
class TRegIniFile;

class DataFileSession : public QObject {
    Q_OBJECT
  public:
    // The main window, the message table, and the menu items and timer of the session.
    struct Controls {
        QWidget* MainForm = nullptr;  // its first showing opens the file; hidden, closed
        TClientDataSet* ClientDataSet1 = nullptr;
        QTimer* SaveTimer = nullptr;
        QAction* Open2 = nullptr;
        // The Sort on menu (SortMenu.h).
        QAction* Title1 = nullptr;
        QAction* Number1 = nullptr;
        QAction* Date1 = nullptr;
        QAction* Time1 = nullptr;
        QAction* Ascending1 = nullptr;
        QAction* Descending1 = nullptr;
    };
    // `settings`: the main settings key, read when the file opens ("RecordNumber"). The
    // session is a child of `parent`.
    DataFileSession(const Controls& controls, TRegIniFile& settings, const Dialogs& dialogs,
                    QObject* parent);

    // The location prompts, made after the main window; until then a missing data file
    // keeps the window hidden.
    void setPrompts(TBrowseForm* browse, TOpenForm* open);

    // Start-up: the data file is argument 1 of `arguments` when that names an existing file,
    // else the remembered one; a new user (`firstStart`) gets an empty data file made in the
    // current folder. The file is opened at the window's first showing.
    void ChooseDataFile(const QStringList& arguments, bool firstStart);

    QString DataFilePath() const { return dataFilePath_; }
    // The data file to remember for the next start: the last one opened or saved to in this
    // run; empty while none was.
    QString RememberedPath() const { return rememberedPath_; }
    bool DataFilePending() const { return dataFilePending_; }
    TClientDataSet& table() const;

    // The numbers of the messages shown in note windows; new messages step over them.
    UndockedNumberSet& UndockedNumbers() { return undockedNumbers_; }
    const UndockedNumberSet& UndockedNumbers() const { return undockedNumbers_; }
    bool HasUndockedNotes() const { return !undockedNumbers_.empty(); }

    // Whether the window's first showing opens the data file only once the window has been
    // painted, so that the user sees the window at once, whatever the size of the file (the
    // program); otherwise it opens while the window shows (the default, for tools and
    // tests). Set before the window first shows.
    void SetOpenAfterFirstPaint(bool later) { openAfterFirstPaint_ = later; }

    // --- Handlers ---
    // The window's first showing opens the data file (FormShow).
    void FormShow();
    void OpenDataFile();
    void ClientDataSet1BeforeOpen();
    void ClientDataSet1AfterOpen();
    // Puts the order marked in the Sort on menu into force.
    void ApplySortOrder();
    // Makes the message numbered `number` current, found on the number index, then puts the
    // chosen order back into force. False when no message holds the number (or it is no
    // message number at all): the current message is then whichever the lookup left, and
    // callers that need one take the first.
    bool ShowMessage(int number);
    void SaveTimerTimer();
    void Open2Click();
    // Another start named the data file at `path` (a double-click on one): the program
    // switches to it as "Open..." does; the notes go back first, when the user agrees.
    void OpenRequested(const QString& path);
    // Keeps the message being typed in the data file (not among its messages), so that a
    // crash loses at most the last second or two of typing. Runs shortly after a change.
    void KeepEditInProgress();
    // Looks whether another program changed the data file (OutsideChangeWatcher.h).
    void CheckOutsideChange();

    // The order marked in the Sort on menu, and marking one.
    SortChoice MarkedSortChoice() const;
    void MarkSortChoice(SortChoice choice);

    // The table's part of the exit save: "RecordNumber", the undocked notes, and the data
    // file written by closing the table; when the file has gone, the saving prompt asks
    // where the messages go. Errors are reported, never thrown.
    void WriteOnExit();
    // A logout, a shutdown or a termination signal came while the exit save asks where to
    // save: the question is closed, and the messages go to a recovery file.
    void TerminationRequested();
    bool SavingPromptOpen() const { return savingPromptOpen_; }
    // The window system has gone (the display was lost): the exit save runs without windows;
    // what it would ask or tell goes to stderr.
    void SetWindowless() { windowless_ = true; }
    // Writes every message to a recovery file of the data file (Recovery.h) and names the file
    // on stderr. Returns the file's path, empty when it could not be written.
    QString SaveRecoveryFile();

    // A merge with another computer's version of the data file renumbered messages of this
    // side (old NUMBER -> new NUMBER) or removed them (by their old NUMBER, as they were here):
    // what shows a message by its number follows it (the note windows).
    using MessagesMovedHook = std::function<void(const std::map<int, int>& renumbered,
                                                 const std::map<int, Record>& removed)>;
    void SetMessagesMovedHook(MessagesMovedHook hook) { messagesMoved_ = std::move(hook); }
    // Merges the conflict copies beside the data file into it (OutsideChangeWatcher.h).
    void MergeConflictCopies();

  signals:
    // The data file has been opened at the window's first showing: the undocked notes of
    // the last run come back now.
    void opened();
    // The exit save is about to write the table: the undocked notes are saved now.
    void aboutToWrite();
    // "Open..." found undocked notes and the user agreed to dock them all.
    void dockAllRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Opens the data file after the window's first paint (SetOpenAfterFirstPaint).
    void openAfterPaint();
    // Tells the user: in the error dialog, or on stderr while the program ends by a signal or
    // without its display.
    void tell(const QString& text);
    bool editInProgress() const;
    void recoverEditInProgress();
    // The recovery files of an exit that could not save to the data file just opened: the
    // user is told where each is, and asked whether its messages come back.
    void offerRecovery();
    void saveFailed(const QString& message, bool changedOutside);
    bool tryOpen(const QString& path);
    // Daily backups (Backups.h): today's copy of the file just opened, and the offer of the
    // newest backup when the data file is refused. offerBackup shows `error` and returns
    // true when the user took a backup and the data file is open again.
    void keepDailyBackup();
    bool offerBackup(const QString& error);
    bool tryRestore(const QString& path);
    bool trySave(const QString& path);
    bool trySwitch(const QString& path);

    const Controls controls_;
    TRegIniFile& settings_;
    const Dialogs& dialogs_;
    QPointer<TBrowseForm> browseForm_;
    QPointer<TOpenForm> openForm_;
    QString dataFilePath_;
    QString rememberedPath_;
    bool dataFilePending_ = false;
    bool openAfterFirstPaint_ = false;
    bool painted_ = false;
    bool openQueued_ = false;
    bool windowless_ = false;
    // A failed save has been reported; the next success clears it.
    bool saveFailureReported_ = false;
    QTimer* editTimer_ = nullptr;
    SortMenu* sortMenu_ = nullptr;
    OutsideChangeWatcher* outside_ = nullptr;
    bool savingPromptOpen_ = false;
    bool terminating_ = false;
    UndockedNumberSet undockedNumbers_;
    MessagesMovedHook messagesMoved_;
    bool mergedCopiesPruned_ = false;
};

}  // namespace pinleaf
