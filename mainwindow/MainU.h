#pragma once
// The main window: the slim message window at the screen edge. TMainForm builds its controls,
// menus, actions and timers (each with its object name) and nothing more: what they do is up
// to the controllers: where each is made (MainWindow.cpp, app/Program.cpp), it receives from
// ui() the controls and actions it uses, and nothing else.

#include "EditMenu.h"
#include "MonthCalendarPanel.h"

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QTimer;
class QToolButton;

namespace pinleaf {

class TClientDataSet;
class TDataSource;
class TImage;
class TShape;
class TTrayIcon;

// The controls, menus, actions and timers of the main window. One action per command
// (CommandTable.h), shared by the menus that offer it and the key that runs it.
struct MainFormUi {
    // --- The message table and the fields bound to it ---
    TClientDataSet* ClientDataSet1 = nullptr;
    TDataSource* DataSource1 = nullptr;
    QLabel* Label6 = nullptr;  // "Title:"
    QLineEdit* TitleEdit = nullptr;
    QLabel* Label1 = nullptr;  // "Message:"
    QPlainTextEdit* MessageMemo = nullptr;
    QLabel* Label2 = nullptr;  // "Number:"
    QLabel* NumberText = nullptr;
    QLabel* Label3 = nullptr;  // "Date:"
    QLabel* DateText = nullptr;
    QLabel* Label4 = nullptr;  // "Time:"
    QLineEdit* TimeEdit = nullptr;
    QLabel* Label7 = nullptr;  // "Internet:"
    QLineEdit* UrlEdit = nullptr;
    // The go button beside UrlEdit: flat, 19x19, a glyph for each of its two states.
    QToolButton* GoToButton = nullptr;
    // The month calendar (week numbers shown) of the extracted layout; MonthCalendar1 is made
    // when the panel first shows (MonthCalendarPanel.h).
    TMonthCalendarPanel* MonthCalendarPanel = nullptr;  // 8,293 191x152

    // --- The frame ---
    TShape* MainShape = nullptr;    // the one-pixel outline; its height follows the layout
    TImage* SystemImage = nullptr;  // system menu; double-click exits
    TImage* TitleImage = nullptr;   // "ACTIVE"/"INACTIVE"; drags; double-click slices
    TImage* MinimizeBtn = nullptr;
    TImage* CloseBtn = nullptr;
    TImage* LogoImage = nullptr;  // right-click opens PopupMenu1
    TImage* PageTurnPrevImage = nullptr;
    TImage* UpDownImage = nullptr;  // the fold button, "UP"/"DOWN"
    TImage* PageTurnNextImage = nullptr;
    // The printing display, hidden except while printing or sending.
    TShape* PrintShape = nullptr;
    QLabel* Label5 = nullptr;  // "Printing..."
    QLabel* PrintingLabel = nullptr;
    QProgressBar* PrintingProgressBar = nullptr;

    // --- PopupMenu1: the visible menu (from the logo, and as the system menu) ---
    QMenu* PopupMenu1 = nullptr;
    QAction* Minimize1 = nullptr;
    QAction* N7 = nullptr;
    QMenu* Message1 = nullptr;
    QAction* First1 = nullptr;
    QAction* Prior1 = nullptr;
    QAction* Next1 = nullptr;
    QAction* Last1 = nullptr;
    QAction* Find1 = nullptr;  // Ctrl+F
    QAction* Insert1 = nullptr;
    QAction* Delete1 = nullptr;
    QAction* Print1 = nullptr;
    QAction* PrintAll1 = nullptr;
    QAction* Locked1 = nullptr;
    QAction* Finished1 = nullptr;
    QAction* Undock2 = nullptr;
    QMenu* Extra1 = nullptr;
    QMenu* Sorton1 = nullptr;
    QAction* Title1 = nullptr;
    QAction* Number1 = nullptr;
    QAction* Date1 = nullptr;
    QAction* Time1 = nullptr;
    QAction* Ascending1 = nullptr;
    QAction* Descending1 = nullptr;
    QMenu* View1 = nullptr;
    QAction* AlwaysonTop1 = nullptr;
    QAction* AnimatedIcon1 = nullptr;
    QAction* DefaultPosition1 = nullptr;
    QAction* Open2 = nullptr;
    QAction* Alarm1 = nullptr;
    QAction* StartwiththeDesktop1 = nullptr;
    QMenu* Sendto1 = nullptr;
    QAction* Emailaddress1 = nullptr;
    QAction* Emailaddressasfile1 = nullptr;
    QAction* Help1 = nullptr;
    QAction* About1 = nullptr;
    QAction* Exit1 = nullptr;

    // --- MainMenu1: never shown; its three menus hold the actions whose keys act anywhere in
    // the window, and the three commands that have a key and no visible entry ---
    QMenu* File1 = nullptr;
    QMenu* Message2 = nullptr;
    QMenu* Extra2 = nullptr;
    QAction* SystemMenu1 = nullptr;  // Alt+Space
    QAction* Tab1 = nullptr;         // Ctrl+I: taken, does nothing
    QAction* FindNext1 = nullptr;    // F3: finds again
    QAction* SelectAll2 = nullptr;   // Ctrl+A

    // --- PopupMenu3: the edit menu of the message box. Its keys act while the box has the
    // focus, before the window's own ---
    EditMenu* PopupMenu3 = nullptr;
    QAction* Undo1 = nullptr;       // Ctrl+Z
    QAction* Cut1 = nullptr;        // Ctrl+X
    QAction* Copy1 = nullptr;       // Ctrl+C
    QAction* Paste1 = nullptr;      // Ctrl+V
    QAction* Clear1 = nullptr;      // Del
    QAction* SelectAll1 = nullptr;  // Ctrl+A
    QAction* Undock1 = nullptr;     // Ctrl+N

    // --- The notification-area icon and its menu, PopupMenu2 (right button) ---
    TTrayIcon* TrayIconData = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* Open1 = nullptr;  // "&Open Pinleaf" or "Mi&nimize Pinleaf"
    QAction* N2 = nullptr;
    QAction* About2 = nullptr;
    QAction* Exit2 = nullptr;

    // --- Timers ---
    QTimer* Timer1 = nullptr;     // 50 ms: one step of the icon's animation
    QTimer* Timer2 = nullptr;     // opens the system menu 500 ms after a press
    QTimer* Timer3 = nullptr;     // completes the web address 1500 (or 3000) ms after a key
    QTimer* SaveTimer = nullptr;  // writes a posted change shortly after the post
    QTimer* Timer4 = nullptr;     // 999 ms: the reminder check (its controller starts it)
};

class TMainForm : public QWidget {
    Q_OBJECT

  public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    static constexpr int kWidth = 207;

    const MainFormUi& ui() const { return ui_; }

  signals:
    // The window is being shown by the program (not by the window system giving it back).
    void showing();
    // The window is closing: the exit save runs now.
    void closing();
    // The window has closed after its exit save: the program ends.
    void closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void createFields();
    void createFrame();
    void createMenus();
    void createEditMenu();
    void createTrayMenu();
    void createTimers();
    QAction* command(const char* name);

    MainFormUi ui_;
};

}  // namespace pinleaf
