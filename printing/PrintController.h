#pragma once
// Print and Print All of the main window, and the printing of one message (PrintedPage.h) for
// every caller: Print (Ctrl+P), Print All, and the note window's print.
//
// Print asks, then prints the current message as one job. Print All asks, then prints every
// message of the view in the sort order in force, one job each, titled with its place
// ("Pinleaf - Message 3 of 10"), with the printing display and the busy cursor shown, and
// makes the message that was current before the command current again.
//
// A printer that fails (none set up, a job that cannot start, a failing write) stops the
// command: Print All first puts the window back (display, cursor, current message), then the
// error dialog tells what failed and how many messages were printed.

#include "ClientDataSet.h"
#include "PrintedPage.h"

#include <QObject>

#include <optional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QWidget;

namespace pinleaf {

class EditingController;
class LinePrinter;
class MessageCommands;
class PrintingDisplay;
struct Dialogs;

class PrintController : public QObject {
    Q_OBJECT
  public:
    // The main window's controls and actions the printing works with.
    struct Controls {
        QWidget* MainForm = nullptr;  // shows the busy cursor while a job is made
        QAction* Print1 = nullptr;
        QAction* PrintAll1 = nullptr;
        // The page's lines break as the message box breaks them, in its font.
        QPlainTextEdit* MessageMemo = nullptr;
        QLabel* PrintingLabel = nullptr;
        QProgressBar* PrintingProgressBar = nullptr;
        TClientDataSet* ClientDataSet1 = nullptr;
    };
    // Binds Print1 and PrintAll1; prints through `printer`. The controller is a child of
    // `parent`.
    PrintController(const Controls& controls, EditingController& editing, MessageCommands& commands,
                    PrintingDisplay& display, LinePrinter& printer, const Dialogs& dialogs,
                    QObject* parent);

    // --- Handlers ---
    void Print1Click();
    void PrintAll1Click();

    // Prints the current message of the table as one job, its text in the lines of the main
    // window's message box. In a Print All run (`InPrintAll`) the place is the progress bar's
    // position of the number of messages in the view. Throws PrinterError.
    void PrintMessage(bool InPrintAll);
    // The note's print: prints the current message (the note's message numbered `number`, made
    // current for the moment by the notes) as one job, titled with its number, with the
    // printing display telling "Message <number>", the bar from 0 to 1 at 1 and the busy
    // cursor. A printer failure is told in the error dialog once the window is back.
    void PrintNoteMessage(int number);
    // Prints `record` (a message in the table's field order, e.g. a note's message with the
    // note's own text and flags) as one job, titled with its number; its text is broken as
    // the main window's message box would break it. Throws PrinterError.
    void PrintRecord(const Record& record);

  private:
    PageMessage pageOf(const Record& record) const;
    // Makes the message numbered `number` current again, in the sort order in force. Returns
    // false when the view no longer holds it.
    bool ReturnToMessage(int number);
    void setBusy(bool busy);

    const Controls controls_;
    EditingController& editing_;
    MessageCommands& commands_;
    PrintingDisplay& display_;
    LinePrinter& printer_;
    const Dialogs& dialogs_;
};

}  // namespace pinleaf
