#pragma once
// The main window's message commands: moving through the view, insert, delete, locked and
// completed, and the enabling of the "Message" and "Extra" submenus.

#include <QObject>

class QAction;
class QMenu;
class QWidget;

namespace pinleaf {

class DataFileSession;
class EditingController;
class TClientDataSet;
class TImage;
class TMonthCalendarPanel;
struct Dialogs;

class MessageCommands : public QObject {
    Q_OBJECT
  public:
    // The main window, the message table, the calendar, the page-turn images, and the menus
    // and menu items of the commands.
    struct Controls {
        QWidget* MainForm = nullptr;  // its place enables "Default position"
        TClientDataSet* ClientDataSet1 = nullptr;
        TMonthCalendarPanel* MonthCalendarPanel = nullptr;
        TImage* PageTurnPrevImage = nullptr;
        TImage* PageTurnNextImage = nullptr;
        QMenu* Message1 = nullptr;
        QAction* First1 = nullptr;
        QAction* Prior1 = nullptr;
        QAction* Next1 = nullptr;
        QAction* Last1 = nullptr;
        QAction* Insert1 = nullptr;
        QAction* Delete1 = nullptr;
        QAction* Print1 = nullptr;     // enabled here; printing runs it
        QAction* PrintAll1 = nullptr;  // enabled here; printing runs it
        QAction* Locked1 = nullptr;
        QAction* Finished1 = nullptr;
        QAction* Undock2 = nullptr;  // enabled here; the note windows run it
        QMenu* Extra1 = nullptr;
        QAction* DefaultPosition1 = nullptr;  // enabled here; the frame runs it
        QMenu* Sendto1 = nullptr;
        QAction* Emailaddress1 = nullptr;        // enabled here; e-mail runs it
        QAction* Emailaddressasfile1 = nullptr;  // enabled here; e-mail runs it
    };
    // The commands ask and tell through `dialogs`. The controller is a child of `parent`.
    MessageCommands(const Controls& controls, DataFileSession& session, EditingController& editing,
                    const Dialogs& dialogs, QObject* parent);

    // --- Handlers ---
    void First1Click();
    void PageTurnPrevImageClick();
    void PageTurnNextImageClick();
    void Last1Click();
    void Insert1Click();
    void Delete1Click();
    void Locked1Click();
    void Finished1Click();
    // The enabling of the submenus' entries, set each time a submenu opens. It holds while
    // the submenu shows: the keys act whatever it was (each command guards itself).
    void Message1Click();
    void Extra1Click();

    // Makes the message numbered `number` current again after a modal question, during which
    // a timer may have moved the cursor (it is left as it is when it is still current).
    // Returns false when the view no longer holds it.
    bool ReturnToMessage(int number);

  private:
    TClientDataSet& table() const;

    const Controls controls_;
    DataFileSession& session_;
    EditingController& editing_;
    const Dialogs& dialogs_;
};

}  // namespace pinleaf
