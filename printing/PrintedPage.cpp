// The printed page of one message.

#include "PrintedPage.h"

#include "Fonts.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace pinleaf {

namespace {

const QString kIndent = QStringLiteral("  ");

QFont pageFont(int pointSize, bool bold = false, bool struckOut = false) {
    QFont font = SkinFont(pointSize, bold);
    font.setStrikeOut(struckOut);
    return font;
}

// The message box's font at 12 points: its face and its present style.
QFont boxStyleFont(const QFont& box) {
    QFont font = SkinFont(12, box.bold());
    font.setItalic(box.italic());
    font.setUnderline(box.underline());
    font.setStrikeOut(box.strikeOut());
    return font;
}

}  // namespace

QString PrintJobTitle(const PageMessage& message, std::optional<PrintAllPlace> place) {
    if (place) {
        return QStringLiteral("Pinleaf - Message %1 of %2").arg(place->k).arg(place->n);
    }
    return QStringLiteral("Pinleaf - Message ") + message.number;
}

void PrintMessage(LinePrinter& printer, const PageMessage& message, const QFont& boxFont,
                  std::optional<PrintAllPlace> place) {
    printer.Open(PrintJobTitle(message, place));
    try {
        const QFont plain = pageFont(12);
        const QFont bold = pageFont(12, true);
        auto labelled = [&](const QString& label, const QStringList& values,
                            const QFont& valueFont) {
            printer.SetFont(plain);
            printer.WriteLine();
            printer.SetFont(bold);
            printer.WriteLine(kIndent + label);
            printer.SetFont(valueFont);
            for (const QString& value : values) {
                printer.WriteLine(kIndent + value);
            }
        };

        // An empty first line, then the heading right of two spaces in the box's style: the
        // spaces of a completed message are struck out with its text.
        printer.SetFont(boxStyleFont(boxFont));
        printer.WriteLine();
        printer.Write(kIndent);
        printer.Flush();
        printer.SetFont(pageFont(16, true));
        printer.WriteLine(QStringLiteral("Pinleaf"));

        labelled(QStringLiteral("Number:"),
                 {place ? QStringLiteral("%1 of %2").arg(place->k).arg(place->n) : message.number},
                 plain);
        // An empty title shows as an en dash.
        labelled(QStringLiteral("Title:"),
                 {message.title.isEmpty() ? QString(QChar(0x2013)) : message.title}, plain);
        labelled(QStringLiteral("Date:"), {message.date}, plain);
        labelled(QStringLiteral("Time:"), {message.time}, plain);
        const QFont text = pageFont(12, false, message.finished);
        labelled(QStringLiteral("Message:"), message.lines, text);
        // The empty line after the text keeps the text's style.
        printer.SetFont(text);
        printer.WriteLine();
        printer.SetFont(bold);
        printer.WriteLine(kIndent + QStringLiteral("Locked:"));
        printer.SetFont(plain);
        printer.WriteLine(kIndent +
                          (message.locked ? QStringLiteral("Yes") : QStringLiteral("No")));
        labelled(QStringLiteral("Completed:"),
                 {message.finished ? QStringLiteral("Yes") : QStringLiteral("No")}, plain);
        printer.Close();
    } catch (...) {
        printer.Abort();
        throw;
    }
}

QStringList WrappedLines(const QString& text, const QPlainTextEdit& box) {
    // The box lays out only the lines it shows: the text is laid out again in a box of the
    // same inside width and font that is never put on the screen.
    auto& shown = const_cast<QPlainTextEdit&>(box);
    shown.ensurePolished();
    int width = shown.contentsRect().width();
    if (shown.verticalScrollBar()->isVisibleTo(&shown)) {
        width -= shown.verticalScrollBar()->width();
    }
    QPlainTextEdit copy;
    copy.setAttribute(Qt::WA_DontShowOnScreen);
    copy.setFrameShape(QFrame::NoFrame);
    copy.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    copy.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    copy.setLineWrapMode(box.lineWrapMode());
    copy.setWordWrapMode(box.wordWrapMode());
    copy.setFont(box.font());
    copy.document()->setDocumentMargin(box.document()->documentMargin());
    copy.resize(qMax(1, width), qMax(1, box.height()));
    copy.setPlainText(text);
    copy.show();
    QTextDocument& document = *copy.document();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document.documentLayout());

    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        layout->ensureBlockLayout(block);
        const QTextLayout* lineLayout = block.layout();
        const QString blockText = block.text();
        if (!lineLayout || lineLayout->lineCount() == 0) {
            lines << blockText;
            continue;
        }
        for (int i = 0; i < lineLayout->lineCount(); ++i) {
            const QTextLine line = lineLayout->lineAt(i);
            QString piece = blockText.mid(line.textStart(), line.textLength());
            if (i + 1 < lineLayout->lineCount()) {
                // The spaces a line was broken at do not show.
                while (!piece.isEmpty() && piece.back().isSpace()) {
                    piece.chop(1);
                }
            }
            lines << piece;
        }
    }
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

}  // namespace pinleaf
