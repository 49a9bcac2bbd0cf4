#pragma once
// The main window's message commands: moving through the view, insert, delete, locked and
// completed, and the enabling of the "Message" and "Extra" submenus.

#include <QObject>

namespace pinleaf {

class DataFileSession;
class EditingController;
class TClientDataSet;
struct Dialogs;
class TMainForm;
struct MainFormUi;

class MessageCommands : public QObject {
    Q_OBJECT
  public:
    MessageCommands(TMainForm& form, DataFileSession& session, EditingController& editing,
                    const Dialogs& dialogs);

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
    const MainFormUi& ui() const;
    TClientDataSet& table() const;

    TMainForm& form_;
    DataFileSession& session_;
    EditingController& editing_;
    const Dialogs& dialogs_;
};

}  // namespace pinleaf
