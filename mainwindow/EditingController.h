#pragma once
// Editing in the main window: a message made by the first change typed into an empty view,
// the view of the current message (calendar, strike-out, check marks), the month calendar,
// the edit menu of the message box, and which keys go to the window and which to the field
// that has the focus.

#include <QObject>

class QKeyEvent;
class QWidget;

namespace pinleaf {

class DataFileSession;
class EditMenu;
class TClientDataSet;
class TMainForm;
struct MainFormUi;

class EditingController : public QObject {
    Q_OBJECT
  public:
    EditingController(TMainForm& form, DataFileSession& session);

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
    const MainFormUi& ui() const;
    EditMenu& editMenu() const;
    TClientDataSet& table() const;

    TMainForm& form_;
    DataFileSession& session_;
};

}  // namespace pinleaf
