#pragma once
// The main window with the controllers that work it: the window (TMainForm) builds the
// controls; the data-file session, editing, the message commands, the frame and the
// notification-area icon each own the handlers of their concern. Making a MainWindow runs the
// start-up of the window (FormCreate); closing the window runs the exit save once.
//
//     MainWindow window(QCoreApplication::arguments());
//     window.session().setPrompts(browse, open);   // the prompts are made after the window

#include "Dialogs.h"
#include "RegIniFile.h"
#include "Settings.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace pinleaf {

class DataFileSession;
class EditingController;
class FrameController;
class MessageCommands;
class PrintingDisplay;
class TMainForm;
class TrayController;

// How the window comes up. The program opens the data file after the window's first paint;
// tools and tests open it while the window shows, and find it open when the window is made.
struct StartOptions {
    bool openAfterFirstPaint = false;
};

class MainWindow : public QObject {
    Q_OBJECT
  public:
    // Runs FormCreate. `arguments` are the program's arguments (argument 1: a data file).
    // The data-file session and the message commands ask and tell through `dialogs`, which
    // must outlive the window.
    explicit MainWindow(const QStringList& arguments, const StartOptions& options = {},
                        const Dialogs& dialogs = Dialogs::none(), QObject* parent = nullptr);
    ~MainWindow() override;

    TMainForm& form() const { return *form_; }
    DataFileSession& session() const { return *session_; }
    EditingController& editing() const { return *editing_; }
    MessageCommands& commands() const { return *commands_; }
    FrameController& frame() const { return *frame_; }
    TrayController& tray() const { return *tray_; }
    // The progress panel that printing and e-mail sending borrow.
    PrintingDisplay& printingDisplay() const { return *printingDisplay_; }

    // The settings keys "Software\Corvane Software™" and "AppEvents\Schemes\Apps\Pinleaf".
    TRegIniFile& SettingsKey() { return settingsKey_; }
    TRegIniFile& SoundSchemeKey() { return soundSchemeKey_; }

    // The exit save: the table's part (DataFileSession::WriteOnExit), then every setting.
    // It runs once, however the program is ended.
    void SaveOnExit();
    bool ExitSaved() const { return exitSaved_; }
    // The exit save when the window system has gone: nothing is asked or shown, problems go
    // to stderr, and a data file that has gone is replaced by a recovery file.
    void SaveWithoutDisplay();
    // A logout, a shutdown or a termination signal: the program ends through the exit save.
    // When the exit save is waiting in the saving prompt, the prompt is closed and the
    // messages go to a recovery file.
    void TerminationRequested();

  signals:
    // The window has closed after its exit save: the program ends.
    void closed();

  private:
    void FormCreate(const QStringList& arguments);
    void FormCloseQuery();

    TRegIniFile settingsKey_{settings::kCompanyKey};
    TRegIniFile soundSchemeKey_{settings::kSoundSchemeKey};
    std::unique_ptr<TMainForm> form_;
    DataFileSession* session_ = nullptr;
    EditingController* editing_ = nullptr;
    MessageCommands* commands_ = nullptr;
    FrameController* frame_ = nullptr;
    TrayController* tray_ = nullptr;
    PrintingDisplay* printingDisplay_ = nullptr;
    bool exitSaved_ = false;
};

}  // namespace pinleaf
