#pragma once
// The line printer: a text channel to one print job. Text written to it is kept until it is
// handed over (at a line end or a flush) and is then drawn with the font current at that
// moment. The page follows these rules, in the printer's device pixels:
//
//   1. Each page starts at (0, 0), the top-left corner of its printable area: the paper less
//      a margin of at least 10 mm on each side (wider where the printer cannot print so near
//      the edge).
//   2. Text is drawn at the current position, which then moves right by its width.
//   3. A line end moves to the left edge and down by the line height. The line height starts
//      at 0 on each line; each piece drawn that is higher sets it to its height plus 2. On a
//      line where nothing was drawn the move is the height of the current font.
//   4. Text that would run past the right edge is broken after the last character that fits;
//      the rest goes on at the left edge of the next line.
//   5. After a line end, when the position is below the page height less twice the height of
//      the line just ended (the page height, for a line with nothing drawn), a new page starts.
//   6. A tab moves to T * ((x + 1) / T + 1) (whole division; T is eight average character
//      widths), breaking the line when that lies past the right edge; a form feed starts a
//      new page; a carriage return is ignored; a line feed is a line end.
//
// Every failure throws PrinterError with a sentence for the user, Close's too when the printer
// does not accept the finished job. After a failure the job is ended with Abort(); nothing
// more is printed.
//
// The channel on a real printer is PrinterLinePrinter (PrinterLinePrinter.h), which the
// program loads from its print module at the first print (PrintBackend.h).

#include <QFont>
#include <QString>

#include <stdexcept>

namespace pinleaf {

class PrinterError : public std::runtime_error {
  public:
    explicit PrinterError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

class LinePrinter {
  public:
    virtual ~LinePrinter() = default;

    // Starts a job titled `title` (the title the printer queue shows).
    virtual void Open(const QString& title) = 0;
    // The font for text handed over from now on (its point size counts on the printer).
    virtual void SetFont(const QFont& font) = 0;
    // Keeps `text` until the next line end or flush.
    virtual void Write(const QString& text) = 0;
    // Hands the kept text over, without a line end.
    virtual void Flush() = 0;
    // Hands the kept text over and ends the line.
    virtual void WriteLine(const QString& text = QString()) = 0;
    // Ends the job: it goes to the printer.
    virtual void Close() = 0;
    // Ends a job left open by a failure without printing it (never throws).
    virtual void Abort() noexcept = 0;
};

}  // namespace pinleaf
