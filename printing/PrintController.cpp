// Print and Print All of the main window.

#include "PrintController.h"

#include "DataFileSession.h"
#include "Dialogs.h"
#include "EditingController.h"
#include "ErrorReport.h"
#include "LinePrinter.h"
#include "MessageCommands.h"
#include "PrintTexts.h"
#include "PrintingDisplay.h"
#include "SortOrder.h"

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>

namespace pinleaf {

namespace {

using namespace fields;

// Each helper reads one alternative of the FieldValue variant; a field holding another type gives
// an empty string, an invalid date or false instead of throwing.
QString numberText(const FieldValue& value) {
    if (const int* number = std::get_if<int>(&value)) {
        return QString::number(*number);
    }
    return QString();
}

QString textOf(const FieldValue& value) {
    if (const QString* text = std::get_if<QString>(&value)) {
        return *text;
    }
    return QString();
}

QDate dateOf(const FieldValue& value) {
    if (const QDate* date = std::get_if<QDate>(&value)) {
        return *date;
    }
    return QDate();
}

bool flagOf(const FieldValue& value) {
    const bool* flag = std::get_if<bool>(&value);
    return flag && *flag;
}

}  // namespace

PrintController::PrintController(const Controls& controls, EditingController& editing,
                                 MessageCommands& commands, PrintingDisplay& display,
                                 LinePrinter& printer, const Dialogs& dialogs, QObject* parent)
    : QObject(parent),
      controls_(controls),
      editing_(editing),
      commands_(commands),
      display_(display),
      printer_(printer),
      dialogs_(dialogs) {
    // Each bound handler runs inside a try block, so any std::exception escaping Print or Print
    // All is shown with ShowError rather than leaving the Qt slot.
    auto bind = [this](QAction* action, void (PrintController::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] {
            try {
                (this->*handler)();
            } catch (const std::exception& error) {
                ShowError(ExceptionText(error));
            }
        });
    };
    bind(controls_.Print1, &PrintController::Print1Click);
    bind(controls_.PrintAll1, &PrintController::PrintAll1Click);
}

// The lines are wrapped at the message box's width and font, so the printed breaks match what the
// box shows; an invalid date prints as an empty string.
PageMessage PrintController::pageOf(const Record& record) const {
    PageMessage page;
    page.number = numberText(record.at(NUMBER));
    page.title = textOf(record.at(TITLE));
    const QDate date = dateOf(record.at(DATE));
    page.date = date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString();
    page.time = textOf(record.at(TIME));
    page.lines = WrappedLines(textOf(record.at(MESSAGE)), *controls_.MessageMemo);
    page.locked = flagOf(record.at(LOCKED));
    page.finished = flagOf(record.at(FINISHED));
    return page;
}

void PrintController::PrintMessage(bool InPrintAll) {
    const Controls& ui = controls_;
    // The place exists only in a Print All run. PrintAll1Click raises the bar before each job, so
    // its value is the 1-based place: the third of 10 messages is titled "3 of 10".
    std::optional<PrintAllPlace> place;
    if (InPrintAll) {
        place = PrintAllPlace{ui.PrintingProgressBar->value(), ui.ClientDataSet1->RecordCount()};
    }
    pinleaf::PrintMessage(printer_, pageOf(ui.ClientDataSet1->CurrentRecord()),
                          ui.MessageMemo->font(), place);
}

void PrintController::PrintRecord(const Record& record) {
    // On the page this font shapes only the indented spaces before the heading; the message text
    // is struck out by page.finished.
    QFont box = controls_.MessageMemo->font();
    // The style the box would show the message in.
    box.setStrikeOut(flagOf(record.at(FINISHED)));
    pinleaf::PrintMessage(printer_, pageOf(record), box);
}

void PrintController::PrintNoteMessage(int number) {
    const Controls& ui = controls_;
    PrintingDisplay& display = display_;
    setBusy(true);
    // The bar goes from 0 to full for the single job, so the display never shows a partly filled
    // bar.
    ui.PrintingProgressBar->setRange(0, 1);
    ui.PrintingProgressBar->setValue(0);
    ui.PrintingLabel->setText(QStringLiteral("Message %1").arg(number));
    display.ShowPrintingDisplay();
    ui.PrintingProgressBar->setValue(1);
    // Drawn now: no events are handled until the job is handed over.
    ui.PrintingLabel->repaint();
    ui.PrintingProgressBar->repaint();
    // Every way out of the job hides the display and restores the cursors. A PrinterError is shown
    // after that, and any other exception is rethrown to the caller.
    auto putBack = [&] {
        display.HidePrintingDisplay();
        setBusy(false);
    };
    try {
        PrintMessage(false);
    } catch (const PrinterError& error) {
        putBack();
        dialogs_.ShowError(error.text());
        return;
    } catch (...) {
        putBack();
        throw;
    }
    putBack();
}

bool PrintController::ReturnToMessage(int number) {
    return commands_.ReturnToMessage(number);
}

// The cursor is set on both the window and the bar, and is unset in the reverse order.
void PrintController::setBusy(bool busy) {
    if (busy) {
        controls_.MainForm->setCursor(Qt::WaitCursor);
        controls_.PrintingProgressBar->setCursor(Qt::WaitCursor);
    } else {
        controls_.PrintingProgressBar->unsetCursor();
        controls_.MainForm->unsetCursor();
    }
}

void PrintController::Print1Click() {
    EditingController& editing = editing_;
    editing.CommitMessageEdits();
    if (editing.MessageIsBlank()) {
        return;
    }
    TClientDataSet& table = *controls_.ClientDataSet1;
    // The number is read before the question. If the view no longer holds that message once the
    // question closes, nothing is printed and nothing is told.
    const int number = table.FieldByName(kNumber).AsInteger();
    const Record record = table.CurrentRecord();
    const QString question = PrintQuestion(numberText(record.at(NUMBER)), dateOf(record.at(DATE)),
                                           textOf(record.at(TIME)));
    // A reminder may make another message current while the question shows: the message
    // asked about is printed.
    if (!dialogs_.Confirm(question) || !ReturnToMessage(number)) {
        return;
    }
    // Only printer failures are shown here; other exceptions reach the handler installed by bind.
    try {
        PrintMessage(false);
    } catch (const PrinterError& error) {
        dialogs_.ShowError(error.text());
    }
}

void PrintController::PrintAll1Click() {
    EditingController& editing = editing_;
    editing.CommitMessageEdits();
    if (editing.MessageIsBlank()) {
        return;
    }
    const Controls& ui = controls_;
    TClientDataSet& table = *ui.ClientDataSet1;
    // With one message, the command becomes Print, with its own question and a job title without a
    // place.
    if (table.RecordCount() == 1) {
        Print1Click();
        return;
    }
    const int remembered = table.FieldByName(kNumber).AsInteger();
    // The blank check is made again because the view may have changed while the question showed.
    if (!dialogs_.Confirm(PrintAllQuestion(table.RecordCount())) || editing.MessageIsBlank()) {
        return;
    }
    // The count of the view as it is now: a reminder may have come while the question showed.
    const int n = table.RecordCount();

    PrintingDisplay& display = display_;
    setBusy(true);
    ui.PrintingProgressBar->setRange(0, n);
    ui.PrintingProgressBar->setValue(0);
    display.ShowPrintingDisplay();

    std::optional<QString> failure;
    QString failedNumber;
    // Whatever happens, the window is put back before anything is told.
    auto putBack = [&] {
        table.First();
        ReturnToMessage(remembered);
        display.HidePrintingDisplay();
        setBusy(false);
    };
    try {
        // The bar is raised before each job, so its value is the place of the message being
        // printed. The first pass sets it from 0 to 1.
        for (table.First(); !table.Eof(); table.Next()) {
            const int k = ui.PrintingProgressBar->value() + 1;
            ui.PrintingProgressBar->setValue(k);
            ui.PrintingLabel->setText(QStringLiteral("Message %1 of %2").arg(k).arg(n));
            // Drawn now: no events are handled until the run ends.
            ui.PrintingLabel->repaint();
            ui.PrintingProgressBar->repaint();
            try {
                PrintMessage(true);
            } catch (const PrinterError& error) {
                failure = error.text();
                failedNumber = table.FieldByName(kNumber).AsString();
                // The break leaves the bar on the failed message: failing on the 3rd of 10 gives
                // stoppedAt 3, and the text reports 2 printed.
                break;
            }
        }
    } catch (...) {
        // An error other than a printer failure puts the window back and is rethrown to the bind
        // handler.
        putBack();
        throw;
    }
    // The value is read before putBack hides the display. After a full run it equals n and is not
    // used.
    const int stoppedAt = ui.PrintingProgressBar->value();
    putBack();
    if (failure) {
        dialogs_.ShowError(PrintAllStoppedText(*failure, stoppedAt, n, failedNumber));
    }
}

}  // namespace pinleaf
