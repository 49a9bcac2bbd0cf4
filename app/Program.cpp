#include "Program.h"

#include "XdgFolders.h"

#include "AlarmU.h"
#include "AutostartController.h"
#include "BrowseU.h"
#include "BrowserHistory.h"
#include "ConfirmU.h"
#include "DataFileSession.h"
#include "EmailController.h"
#include "ErrorU.h"
#include "ExchangeController.h"
#include "FindController.h"
#include "LinePrinter.h"
#include "MainU.h"
#include "MainWindow.h"
#include "NoteU.h"
#include "NotesController.h"
#include "NoticeTip.h"
#include "OpenU.h"
#include "PrintBackend.h"
#include "PrintController.h"
#include "ReminderController.h"
#include "UrlOpener.h"
#include "WebController.h"

#include <QDir>
#include <QPointer>

namespace pinleaf {

Program::Program(const QStringList& arguments, Dialogs& dialogs, const StartOptions& options,
                 QObject* parent)
    : QObject(parent),
      dialogs_(dialogs),
      urlOpener_(std::make_unique<DesktopUrlOpener>()),
      linePrinter_(MakeLinePrinter()),
      mainWindow_(std::make_unique<MainWindow>(arguments, options, dialogs_)) {
    // The dialogs live for the whole run and are reused by every caller. They are made right
    // after the main window: an error of its start-up is shown as soon as the program runs.
    TMainForm* form = &mainWindow_->form();
    browseForm_ = new TBrowseForm(form);
    dialogs_.confirm = new TConfirmForm(form);
    openForm_ = new TOpenForm(form);
    dialogs_.error = new TErrorForm(form);
    dialogs_.notice = new TNoticeTip(form);
    mainWindow_->session().setPrompts(browseForm_, openForm_);

    // Reminders: the window made last, then the once-a-second check.
    alarmForm_ = new TAlarmForm(form, mainWindow_->session().table(), mainWindow_->SettingsKey(),
                                mainWindow_->SoundSchemeKey());
    const MainFormUi& ui = form->ui();
    reminders_ = new ReminderController(
        {.MainForm = form, .Timer4 = ui.Timer4, .Alarm1 = ui.Alarm1, .TimeEdit = ui.TimeEdit},
        mainWindow_->session(), mainWindow_->editing(), *alarmForm_, form);
    web_ = new WebController({.UrlEdit = ui.UrlEdit,
                              .GoToButton = ui.GoToButton,
                              .Timer3 = ui.Timer3,
                              .DataSource1 = ui.DataSource1,
                              .ClientDataSet1 = ui.ClientDataSet1},
                             mainWindow_->editing(), *urlOpener_, form);
    web_->ReadTypedUrls(QDir::homePath(), xdg::configHome());
    // The note windows: undock, dock, the notes of the last run back, their commands.
    notes_ =
        new NotesController({.MainForm = form,
                             .Undock1 = ui.Undock1,
                             .Undock2 = ui.Undock2,
                             .MessageMemo = ui.MessageMemo,
                             .MonthCalendarPanel = ui.MonthCalendarPanel},
                            mainWindow_->session(), mainWindow_->editing(), mainWindow_->commands(),
                            mainWindow_->SettingsKey(), dialogs_, form);
    // "Find..." and F3; the notes' texts are searched after the view's messages.
    find_ = new FindController({.MainForm = form,
                                .Find1 = ui.Find1,
                                .FindNext1 = ui.FindNext1,
                                .ClientDataSet1 = ui.ClientDataSet1},
                               mainWindow_->tray(), mainWindow_.get());
    find_->setNoteSearch([notes = notes_] {
        std::vector<FindController::OtherMessage> found;
        for (TNoteForm* note : notes->Notes()) {
            QPointer<TNoteForm> shown(note);
            found.push_back({{note->Title, note->Text()}, [shown] {
                                 if (shown) {
                                     shown->BringToFront();
                                 }
                             }});
        }
        return found;
    });
    // Print and Print All on the default printer; a note's print button prints its message,
    // made current for the moment by the notes, with the printing display telling its number.
    printing_ = new PrintController({.MainForm = form,
                                     .Print1 = ui.Print1,
                                     .PrintAll1 = ui.PrintAll1,
                                     .MessageMemo = ui.MessageMemo,
                                     .PrintingLabel = ui.PrintingLabel,
                                     .PrintingProgressBar = ui.PrintingProgressBar,
                                     .ClientDataSet1 = ui.ClientDataSet1},
                                    mainWindow_->editing(), mainWindow_->commands(),
                                    mainWindow_->printingDisplay(), *linePrinter_, dialogs_, form);
    notes_->setPrintMessage([this](int number) { printing_->PrintNoteMessage(number); });
    // A merge with another computer's version of the data file moves the notes' messages.
    mainWindow_->session().SetMessagesMovedHook(
        [notes = notes_](const std::map<int, int>& renumbered,
                         const std::map<int, Record>& removed) {
            notes->FollowMessages(renumbered, removed);
        });
    // "S&end to": the current message by e-mail, in the body or with the data file attached.
    new EmailController({.MainForm = form,
                         .Emailaddress1 = ui.Emailaddress1,
                         .Emailaddressasfile1 = ui.Emailaddressasfile1,
                         .MessageMemo = ui.MessageMemo,
                         .Label5 = ui.Label5,
                         .PrintingLabel = ui.PrintingLabel,
                         .PrintingProgressBar = ui.PrintingProgressBar,
                         .DataSource1 = ui.DataSource1,
                         .ClientDataSet1 = ui.ClientDataSet1},
                        mainWindow_->editing(), mainWindow_->session(),
                        mainWindow_->printingDisplay(), dialogs_, form);
    // "Import..." and "Export...": shown notes of another program come up as note windows at
    // their places; an export takes the open notes' texts as they stand.
    exchange_ = new ExchangeController({.MainForm = form,
                                        .Extra1 = ui.Extra1,
                                        .Open2 = ui.Open2,
                                        .ClientDataSet1 = ui.ClientDataSet1},
                                       mainWindow_->session(), dialogs_, form);
    exchange_->setUndockMessage([this](int number, std::optional<QPoint> place) {
        if (!mainWindow_->session().ShowMessage(number)) {
            return;
        }
        notes_->Undock1Click();
        TNoteForm* note = notes_->NoteOf(number);
        if (note && place) {
            note->move(*place);
            note->KeepOnScreen();
        }
    });
    exchange_->setOpenNotes([notes = notes_] {
        std::vector<ExchangeController::OpenNote> open;
        for (TNoteForm* note : notes->Notes()) {
            open.push_back({note->NoteNumber, note->Text(), note->Locked(), note->Finished()});
        }
        return open;
    });
    // "Start with the Desktop".
    new AutostartController(ui.Extra1, ui.StartwiththeDesktop1, mainWindow_.get());
}

Program::~Program() {
    // The dialogs are children of the main window and go with it.
    mainWindow_.reset();
    dialogs_ = Dialogs{};
}

}  // namespace pinleaf
