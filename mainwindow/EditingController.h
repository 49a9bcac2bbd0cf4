#pragma once
// Editing in the main window: a message made by the first change typed into an empty view,
// the view of the current message (calendar, strike-out, check marks), the month calendar,
// the edit menu of the message box, and which keys go to the window and which to the field
// that has the focus.

#include <QObject>

class QAction;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace pinleaf {

class DataFileSession;
class EditMenu;
class TClientDataSet;
class TDataSource;
class TMonthCalendarPanel;

class EditingController : public QObject {
    Q_OBJECT
  public:
    // The main window, the message table with the fields bound to it, the calendar, and the
    // edit menu of the message box with the menu items that show the message's flags.
    struct Controls {
        QWidget* MainForm = nullptr;  // the window whose keys are sorted out; its actions
        TClientDataSet* ClientDataSet1 = nullptr;
        TDataSource* DataSource1 = nullptr;
        QLineEdit* TitleEdit = nullptr;
        QPlainTextEdit* MessageMemo = nullptr;
        QLineEdit* TimeEdit = nullptr;
        QLineEdit* UrlEdit = nullptr;
        TMonthCalendarPanel* MonthCalendarPanel = nullptr;
        EditMenu* PopupMenu3 = nullptr;
        QAction* Undo1 = nullptr;
        QAction* Cut1 = nullptr;
        QAction* Copy1 = nullptr;
        QAction* Paste1 = nullptr;
        QAction* Clear1 = nullptr;
        QAction* SelectAll1 = nullptr;
        QAction* Undock1 = nullptr;
        QAction* SelectAll2 = nullptr;
        QAction* Locked1 = nullptr;
        QAction* Finished1 = nullptr;
    };
    // New messages step over the numbers of `session`'s undocked notes. The controller is a
    // child of `parent`.
    EditingController(const Controls& controls, DataFileSession& session, QObject* parent);

    // True when the current record shows no message (EditingRules.h).
    bool MessageIsBlank() const;
    // Stores what the user has typed into the data fields: edit and post at once. Does nothing
    // on a blank view or a closed table.
    void CommitMessageEdits();
    // A key typed into TitleEdit, MessageMemo, TimeEdit or UrlEdit (`Sender`). On a blank view
    // it first makes a message for the key to land in. Returns true when the key is refused
    // (a space in UrlEdit).
    bool TimeEditKeyPress(QWidget* Sender, const QKeyEvent& Key);
    // Makes a new message with the values of a message made by typing into `field`, when the
    // view shows none and the table is open; the field's own value is left for the typing.
    // Returns whether a message was made.
    bool CreateMessageIfBlank(QWidget* field);
    // The number for a message made on a blank view: the first number that no note and no
    // message of the view holds.
    int NewMessageNumber();

    // --- Handlers ---
    void SyncMessageView();
    void MonthCalendar1Click();
    // Enables the edit menu's entries (EditMenu.h), Undock when the view shows a message.
    void PopupMenu3Popup();
    void Undo1Click();
    void Cut1Click();
    void Copy1Click();
    void Paste1Click();
    void Clear1Click();
    void SelectAll1Click();
    void SelectAll2Click();

  private:
    EditMenu& editMenu() const;
    TClientDataSet& table() const;

    const Controls controls_;
    DataFileSession& session_;
};

}  // namespace pinleaf
