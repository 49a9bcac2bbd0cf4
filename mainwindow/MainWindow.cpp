/*
 * Builds the main window and the controllers that work it, then runs its start-up and exit save.
 * The constructor makes TMainForm and gives each controller the controls it needs from ui(), in an
 * order set by their references: the session first, editing with the session, the commands with
 * both, the frame, then the tray with the frame and the printing display with the form and the
 * frame. The form's closing signal leads to FormCloseQuery, which runs SaveOnExit; closing,
 * TerminationRequested and SaveWithoutDisplay all reach SaveOnExit, and exitSaved_ lets only the
 * first call write.
 */
#include "MainWindow.h"

#include "DataFileSession.h"
#include "EditingController.h"
#include "ErrorReport.h"
#include "FrameController.h"
#include "MainU.h"
#include "MessageCommands.h"
#include "PrintingDisplay.h"
#include "RegIniFile.h"
#include "Settings.h"
#include "SortOrder.h"
#include "TrayController.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

namespace pinleaf {

// Each controller is made after those it takes by reference, so moving one of these statements
// above a controller it receives would not compile.
MainWindow::MainWindow(const QStringList& arguments, const StartOptions& options,
                       const Dialogs& dialogs, QObject* parent)
    : QObject(parent), form_(std::make_unique<TMainForm>()) {
    const MainFormUi& ui = form_->ui();
    // settingsKey_ is declared before form_, so it is already built when the session gets it here.
    session_ = new DataFileSession({.MainForm = form_.get(),
                                    .ClientDataSet1 = ui.ClientDataSet1,
                                    .SaveTimer = ui.SaveTimer,
                                    .Open2 = ui.Open2,
                                    .Title1 = ui.Title1,
                                    .Number1 = ui.Number1,
                                    .Date1 = ui.Date1,
                                    .Time1 = ui.Time1,
                                    .Ascending1 = ui.Ascending1,
                                    .Descending1 = ui.Descending1},
                                   settingsKey_, dialogs, form_.get());
    // The option is passed before FormCreate at the end of the constructor, which is where the
    // data file is chosen.
    session_->SetOpenAfterFirstPaint(options.openAfterFirstPaint);
    editing_ = new EditingController({.MainForm = form_.get(),
                                      .ClientDataSet1 = ui.ClientDataSet1,
                                      .DataSource1 = ui.DataSource1,
                                      .TitleEdit = ui.TitleEdit,
                                      .MessageMemo = ui.MessageMemo,
                                      .TimeEdit = ui.TimeEdit,
                                      .UrlEdit = ui.UrlEdit,
                                      .MonthCalendarPanel = ui.MonthCalendarPanel,
                                      .PopupMenu3 = ui.PopupMenu3,
                                      .Undo1 = ui.Undo1,
                                      .Cut1 = ui.Cut1,
                                      .Copy1 = ui.Copy1,
                                      .Paste1 = ui.Paste1,
                                      .Clear1 = ui.Clear1,
                                      .SelectAll1 = ui.SelectAll1,
                                      .Undock1 = ui.Undock1,
                                      .SelectAll2 = ui.SelectAll2,
                                      .Locked1 = ui.Locked1,
                                      .Finished1 = ui.Finished1},
                                     *session_, form_.get());
    commands_ = new MessageCommands({.MainForm = form_.get(),
                                     .ClientDataSet1 = ui.ClientDataSet1,
                                     .MonthCalendarPanel = ui.MonthCalendarPanel,
                                     .PageTurnPrevImage = ui.PageTurnPrevImage,
                                     .PageTurnNextImage = ui.PageTurnNextImage,
                                     .Message1 = ui.Message1,
                                     .First1 = ui.First1,
                                     .Prior1 = ui.Prior1,
                                     .Next1 = ui.Next1,
                                     .Last1 = ui.Last1,
                                     .Insert1 = ui.Insert1,
                                     .Delete1 = ui.Delete1,
                                     .Print1 = ui.Print1,
                                     .PrintAll1 = ui.PrintAll1,
                                     .Locked1 = ui.Locked1,
                                     .Finished1 = ui.Finished1,
                                     .Undock2 = ui.Undock2,
                                     .Extra1 = ui.Extra1,
                                     .DefaultPosition1 = ui.DefaultPosition1,
                                     .Sendto1 = ui.Sendto1,
                                     .Emailaddress1 = ui.Emailaddress1,
                                     .Emailaddressasfile1 = ui.Emailaddressasfile1},
                                    *session_, *editing_, dialogs, form_.get());
    frame_ = new FrameController({.MainForm = form_.get(),
                                  .MainShape = ui.MainShape,
                                  .TitleImage = ui.TitleImage,
                                  .SystemImage = ui.SystemImage,
                                  .MinimizeBtn = ui.MinimizeBtn,
                                  .CloseBtn = ui.CloseBtn,
                                  .LogoImage = ui.LogoImage,
                                  .UpDownImage = ui.UpDownImage,
                                  .PopupMenu1 = ui.PopupMenu1,
                                  .Minimize1 = ui.Minimize1,
                                  .N7 = ui.N7,
                                  .AlwaysonTop1 = ui.AlwaysonTop1,
                                  .DefaultPosition1 = ui.DefaultPosition1,
                                  .SystemMenu1 = ui.SystemMenu1,
                                  .Help1 = ui.Help1,
                                  .Exit1 = ui.Exit1,
                                  .Timer2 = ui.Timer2,
                                  .TrayIconData = ui.TrayIconData},
                                 form_.get());
    tray_ = new TrayController({.MainForm = form_.get(),
                                .TrayIconData = ui.TrayIconData,
                                .Timer1 = ui.Timer1,
                                .PopupMenu2 = ui.PopupMenu2,
                                .Open1 = ui.Open1,
                                .About2 = ui.About2,
                                .Exit2 = ui.Exit2,
                                .About1 = ui.About1,
                                .AnimatedIcon1 = ui.AnimatedIcon1},
                               *frame_, form_.get());
    printingDisplay_ = new PrintingDisplay(*form_, *frame_);

    // All three connections exist before FormCreate runs, so the show it may do already reaches
    // the session.
    connect(form_.get(), &TMainForm::showing, session_, &DataFileSession::FormShow);
    connect(form_.get(), &TMainForm::closing, this, &MainWindow::FormCloseQuery);
    connect(form_.get(), &TMainForm::closed, this, &MainWindow::closed);

    // Start-up runs last, once every controller exists and every signal is connected.
    FormCreate(arguments);
}

// Every controller made above with form_.get() as parent is deleted along with the form.
MainWindow::~MainWindow() {
    // The controllers are children of the window and go with it.
    form_.reset();
}

void MainWindow::FormCreate(const QStringList& arguments) {
    // The tray icon is added first, so it is there even when the window stays hidden below.
    tray_->AddTrayIcon();

    // A settings file with damaged lines is told once; its readable entries are in force.
    // It is no first start: were the data file's place lost with the damage, the user is
    // asked for it rather than given a new, empty file.
    const bool damaged = RegistryStore::currentUser()->damaged();
    if (damaged) {
        ShowError(settingsLoadProblem());
    }
    // Example: with a readable settings file that has no kSection, this is a first start; with a
    // damaged file it never is, even when the section is absent.
    const bool firstStart = !damaged && !settingsKey_.SectionExists(settings::kSection);
    session_->ChooseDataFile(arguments, firstStart);
    // The frame reads its position from the settings key once the data file has been chosen.
    frame_->PlaceWindow(settingsKey_);

    const MainFormUi& ui = form_->ui();
    // The menu checks are restored from the settings before anything that reads them.
    ui.Alarm1->setChecked(settings::read(settingsKey_, settings::kAlarm));
    ui.AlwaysonTop1->setChecked(settings::read(settingsKey_, settings::kAlwaysOnTop));
    ui.AnimatedIcon1->setChecked(settings::read(settingsKey_, settings::kAnimatedIcon));
    // Runs after AnimatedIcon1's check is set on the line above, so the animation follows the
    // restored choice.
    tray_->ApplyAnimatedIcon();
    session_->MarkSortChoice(readSortChoice(settingsKey_));

    frame_->ReadLayout(settingsKey_);

    // The window shows only when the chosen path is an existing file and it was showing at the
    // last exit save; otherwise it stays hidden behind the tray icon.
    if (QFileInfo(session_->DataFilePath()).isFile() &&
        settings::read(settingsKey_, settings::kShowing)) {
        form_->show();
        form_->raise();
        form_->activateWindow();
        // Applied after the window has been shown and raised.
        frame_->ApplyAlwaysOnTop();
    }
}

// The save runs before the tray icon is removed; processEvents then handles the events still
// pending before the close goes on.
void MainWindow::FormCloseQuery() {
    SaveOnExit();
    tray_->DeleteTrayIcon();
    QCoreApplication::processEvents();
}

void MainWindow::TerminationRequested() {
    session_->TerminationRequested();
    // While the session's saving prompt is open the form is not closed here; otherwise the close
    // leads through closing to the exit save.
    if (!session_->SavingPromptOpen()) {
        form_->close();
    }
}

void MainWindow::SaveWithoutDisplay() {
    // Windowless is set before the save, so WriteOnExit runs without a display; if the exit save
    // has already run, this does nothing more.
    session_->SetWindowless();
    SaveOnExit();
}

void MainWindow::SaveOnExit() {
    if (exitSaved_) {
        return;
    }
    // The flag is set before any writing, so a call that comes while WriteOnExit is still running
    // also returns at once.
    exitSaved_ = true;
    session_->WriteOnExit();

    const MainFormUi& ui = form_->ui();
    frame_->WriteSettings(settingsKey_);
    settings::write(settingsKey_, settings::kAlarm, ui.Alarm1->isChecked());
    settings::write(settingsKey_, settings::kAnimatedIcon, ui.AnimatedIcon1->isChecked());
    // The sort choice written is the one the session marks now, and FormCreate reads it back at
    // the next start.
    writeSortChoice(settingsKey_, session_->MarkedSortChoice());

    // Only a file this run opened or saved to is remembered: a refused one never is.
    const QString path = session_->RememberedPath();
    // Example: when the stored location already equals path, or path is empty, or no file exists
    // at path, nothing is written.
    if (!path.isEmpty() && QFileInfo(path).isFile() &&
        settingsKey_.ReadString(settings::kSection, settings::kFileLocation.name, QString()) !=
            path) {
        settings::write(settingsKey_, settings::kFileLocation, path);
    }
    // Records whether the window is visible at save time; FormCreate uses it to decide whether to
    // show the window.
    settings::write(settingsKey_, settings::kShowing, form_->isVisible());
}

}  // namespace pinleaf
