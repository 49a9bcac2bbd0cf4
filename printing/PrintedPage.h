#pragma once
// The printed page of one message: a column of labelled lines in the style of a form, the
// product name as the heading, then the number, title, date, time, text, locked and completed
// state. One print job per message, on the line printer (LinePrinter.h).

#include "LinePrinter.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

class QPlainTextEdit;

namespace pinleaf {

// What the page shows of a message, read as text.
struct PageMessage {
    QString number;
    QString title;
    QString date;  // the short date form
    QString time;
    // The text as the message box shows it: one entry per line of its word wrap.
    QStringList lines;
    bool locked = false;
    bool finished = false;
};

// The place of the message in a Print All run: the k-th of n.
struct PrintAllPlace {
    int k = 0;
    int n = 0;
};

// "Pinleaf - Message 7", or in a Print All run "Pinleaf - Message 3 of 10".
QString PrintJobTitle(const PageMessage& message, std::optional<PrintAllPlace> place);

// Prints `message` as one job. `boxFont` is the message box's font: its family and its
// style (strike-out while the box shows a completed message) set the first two lines; every
// other line is Tahoma-like 12 pt plain or bold, or 16 pt bold for the heading. On a printer
// failure the job is ended without printing and PrinterError travels on: nothing is printed
// after the failing line.
void PrintMessage(LinePrinter& printer, const PageMessage& message, const QFont& boxFont,
                  std::optional<PrintAllPlace> place = std::nullopt);

// `text` broken into lines as `box` (a word-wrapping message box) breaks it at its present
// width and font, a trailing empty line left out: an empty text gives no lines.
QStringList WrappedLines(const QString& text, const QPlainTextEdit& box);

}  // namespace pinleaf
