#pragma once
// The program composed: the main window with its controllers, then the windows that live for
// the whole run, made in this order: the main window, TBrowseForm, TConfirmForm, TOpenForm,
// TErrorForm, TAlarmForm. The confirmation and error dialogs go into the Dialogs the caller
// gives, which every window and controller that asks or tells reads. Each subsystem's
// controller is made and wired here: the web address field's controller reads the typed
// addresses last, as the start-up always did.

#include "Dialogs.h"
#include "MainWindow.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace pinleaf {

class ExchangeController;
class FindController;
class LinePrinter;
class NotesController;
class PrintController;
class ReminderController;
class TAlarmForm;
class TBrowseForm;
class TOpenForm;
class UrlOpener;
class WebController;

class Program : public QObject {
    Q_OBJECT
  public:
    // `dialogs` gets the program's dialogs once they are made, and none again when the
    // program goes; it must outlive the program.
    Program(const QStringList& arguments, Dialogs& dialogs, const StartOptions& options = {},
            QObject* parent = nullptr);
    ~Program() override;

    MainWindow& mainWindow() const { return *mainWindow_; }
    TBrowseForm* browseForm() const { return browseForm_; }
    TOpenForm* openForm() const { return openForm_; }
    WebController& web() const { return *web_; }
    TAlarmForm* alarmForm() const { return alarmForm_; }
    ReminderController* reminders() const { return reminders_; }
    FindController& find() const { return *find_; }
    NotesController& notes() const { return *notes_; }
    PrintController& printing() const { return *printing_; }
    ExchangeController& exchange() const { return *exchange_; }

  private:
    Dialogs& dialogs_;
    std::unique_ptr<UrlOpener> urlOpener_;
    std::unique_ptr<LinePrinter> linePrinter_;
    std::unique_ptr<MainWindow> mainWindow_;
    TBrowseForm* browseForm_ = nullptr;
    TOpenForm* openForm_ = nullptr;
    WebController* web_ = nullptr;
    TAlarmForm* alarmForm_ = nullptr;
    ReminderController* reminders_ = nullptr;
    FindController* find_ = nullptr;
    NotesController* notes_ = nullptr;
    PrintController* printing_ = nullptr;
    ExchangeController* exchange_ = nullptr;
};

}  // namespace pinleaf
