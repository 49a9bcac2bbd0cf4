#pragma once
// The main window's side of the note windows: the undock command (Ctrl+N, the edit menu of
// the message box, a double click on it), the view filter that hides undocked messages,
// docking a note back, docking all notes ("Open..."), the notes saved at exit and brought
// back at the next opening ("UndockedNotes"), and the note's commands that reach the table
// (insert, delete, print).
//
// A note's text lives in its window until it docks; so that a crash or a kill loses none of
// it, each note's text and flags are kept in the data file's own storage (owner "note N",
// ClientDataSet.h: KeepUnsavedInBackground, written on a worker thread) about 1.5 s after a
// change, and written into the message at the next opening when the program did not end
// cleanly.

#include "EditingRules.h"
#include "NoteRules.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <map>
#include <vector>

class QAction;
class QPlainTextEdit;
class QTimer;
class QWidget;

namespace pinleaf {

class DataFileSession;
class EditingController;
struct Dialogs;
class MessageCommands;
class TClientDataSet;
class TMonthCalendarPanel;
class TNoteForm;
class TRegIniFile;

class NotesController : public QObject {
    Q_OBJECT
  public:
    // The main window's controls and commands the notes work with.
    struct Controls {
        QWidget* MainForm = nullptr;  // a note's icon dropped on its message box docks
        QAction* Undock1 = nullptr;
        QAction* Undock2 = nullptr;
        QPlainTextEdit* MessageMemo = nullptr;  // a double click undocks
        // Shows today when the last message has gone with a note's Delete.
        TMonthCalendarPanel* MonthCalendarPanel = nullptr;
    };
    // Wires the undock entries, the double click on the message box and `session`'s opening,
    // exit save and "Open...". When the data file is open already (the window was shown at
    // start-up), the notes of the last run come back at once, and the message current at the
    // last exit (read from `settings`). A note's Insert goes through `commands`. The
    // controller is a child of `parent`.
    NotesController(const Controls& controls, DataFileSession& session, EditingController& editing,
                    MessageCommands& commands, TRegIniFile& settings, const Dialogs& dialogs,
                    QObject* parent);
    ~NotesController() override;

    // Prints the current message of the table (the note's message, made visible for the
    // moment): the printing subsystem sets it. Until it is set, the notes' print button and
    // entries are disabled.
    using PrintHook = std::function<void(int number)>;
    void setPrintMessage(PrintHook print);
    bool CanPrint() const { return static_cast<bool>(print_); }

    UndockedNumberSet& UndockedNumbers() const;
    TClientDataSet& table() const;
    // The open note windows, in the order they were made.
    std::vector<TNoteForm*> Notes() const;
    TNoteForm* NoteOf(int number) const;

    // --- The main window's side ---
    void Undock1Click();
    void ApplyUndockedFilter();
    void DockAllNotes();
    void SaveUndockedNotes();
    void RestoreUndockedNotes();
    // Writes what notes held when the program last ended uncleanly into their messages; run
    // at the opening before the notes come back.
    void RecoverNoteTexts();
    // A merge with another computer's version of the data file renumbered messages (old
    // NUMBER -> new NUMBER) or removed them (by their old NUMBER, as they were here): each note
    // follows its message. A note whose message went closes, unless its text or flags differ
    // from what the message held; then the message comes back, under a free number, with the
    // note's text and flags.
    void FollowMessages(const std::map<int, int>& renumbered, const std::map<int, Record>& removed);

    // --- A note's side ---
    // The note closes: its text and flags go into its message, which becomes current.
    void DockNote(TNoteForm& note);
    void InsertButtonClick();
    void DeleteButtonClick(TNoteForm& note);
    void PrintButtonClick(TNoteForm& note);
    // Starts keeping the note's text and flags in the data file, off the interface thread (the
    // timer runs it).
    void KeepNoteText(TNoteForm& note);
    // Whether `screenPoint` lies strictly inside the main window's message box.
    bool DropsOnMessageBox(QPoint screenPoint) const;
    // The area of the screen a window at `place` of `size` is kept on: the monitor it stands
    // on, or the primary screen when it stands on none, less the panels along its edges.
    QRect ScreenFor(QPoint place, QSize size) const;
    // The main window's message box text (the note's text at making).
    QString MessageBoxText() const;

  private:
    TNoteForm* makeNote(int number);
    void openedAtStart();
    void noteChanged(TNoteForm* note);
    void watchNote(TNoteForm* note);

    const Controls controls_;
    DataFileSession& session_;
    EditingController& editing_;
    MessageCommands& commands_;
    TRegIniFile& settings_;
    const Dialogs& dialogs_;
    PrintHook print_;
    std::vector<QPointer<TNoteForm>> notes_;
};

}  // namespace pinleaf
