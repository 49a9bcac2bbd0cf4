// The line printer channel on a QPrinter.

#include "PrinterLinePrinter.h"

#include "CupsJob.h"

#include <QDir>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

namespace pinleaf {

// Everything one open job needs: made at Open and destroyed by Close or Abort, so no pen position
// or page carries over from one job to the next.
struct PrinterLinePrinter::Job {
    explicit Job(const QPrinterInfo& info) : printer(info, QPrinter::HighResolution) {}
    Job() : printer(QPrinter::HighResolution) {}

    // On a printer: the file the job is drawn into, handed to the queue at Close. It outlives
    // the printer and painter that write it.
    std::unique_ptr<QTemporaryFile> spool;
    QString queue;
    QPrinter printer;
    // Declared after printer, so it is destroyed first and never outlives the device it paints on.
    QPainter painter;
    // The printable area on the paper, in device pixels: its top-left corner and its size.
    int left = 0;
    int top = 0;
    // The pen's place inside the printable area, measured from its top-left corner in device
    // pixels; drawing adds left and top to it.
    int x = 0;
    int y = 0;
    // 0 while nothing was drawn on the line.
    int lineHeight = 0;
    int pageWidth = 0;
    int pageHeight = 0;
};

PrinterLinePrinter::PrinterLinePrinter() = default;

PrinterLinePrinter::PrinterLinePrinter(const QString& pdfPath) : pdfPath_(pdfPath) {}

// A job that was never closed is discarded, not printed, when the printer goes away.
PrinterLinePrinter::~PrinterLinePrinter() {
    Abort();
}

// The two texts tell a machine with no printers apart from one that has printers but no default
// among them.
QString PrinterLinePrinter::MissingPrinterText() {
    if (!QPrinterInfo::defaultPrinter().isNull()) {
        return QString();
    }
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        return QStringLiteral(
            "No default printer is set up. No printer is installed at all: add one in the "
            "system's printer settings, then print again.");
    }
    return QStringLiteral(
        "No default printer is set up. Choose a default printer in the system's printer "
        "settings, then print again.");
}

void PrinterLinePrinter::Open(const QString& title) {
    // A job still open is discarded and leftover text is dropped, so each Open starts on a fresh
    // first page.
    Abort();
    kept_.clear();
    QString name;
    if (pdfPath_.isEmpty()) {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) {
            throw PrinterError(MissingPrinterText());
        }
        name = info.printerName();
        job_ = std::make_unique<Job>(info);
        // Drawn into a file of our own and handed to the queue at Close, where the spooler's
        // answer is read: Qt's engine would send it without telling whether it was taken.
        job_->spool = std::make_unique<QTemporaryFile>(
            QDir::temp().filePath(QStringLiteral("pinleaf-print-XXXXXX")));
        if (!job_->spool->open()) {
            const QString why = job_->spool->errorString();
            // The job is dropped before throwing, so a later Write finds no job and throws as
            // well.
            job_.reset();
            throw PrinterError(
                QStringLiteral("The print job could not be prepared: no file could be made in "
                               "‘%1’ (%2).")
                    .arg(QDir::tempPath(), why));
        }
        // Only the name is needed from here on, because QPrinter writes to it. The QTemporaryFile
        // held by the job removes the file when the job is destroyed.
        job_->spool->close();
        job_->queue = name;
        // No ".pdf": the printer's own page layout stays in force.
        job_->printer.setOutputFileName(job_->spool->fileName());
    } else {
        // A PDF job has no spool file, so Close hands nothing to a queue.
        job_ = std::make_unique<Job>();
        job_->printer.setOutputFormat(QPrinter::PdfFormat);
        job_->printer.setOutputFileName(pdfPath_);
        job_->printer.setPageSize(QPageSize(QPageSize::A4));
        name = pdfPath_;
    }
    QPrinter& printer = job_->printer;
    printer.setDocName(title);
    // The whole sheet: the margins are ours, whatever the printer reports as unprintable.
    printer.setFullPage(true);
    if (!job_->painter.begin(&printer)) {
        job_.reset();
        throw PrinterError(
            QStringLiteral("The print job could not be started on the printer ‘%1’. Check "
                           "that the printer is switched on and its queue accepts jobs.")
                .arg(name));
    }
    QPageLayout layout = printer.pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    const QMarginsF hardware = layout.minimumMargins();
    // Resolution is in dots per inch, and an inch is 25.4 mm, so at 600 dpi one millimetre is
    // about 23.62 pixels.
    const double pixelsPerMm = printer.resolution() / 25.4;
    // Each margin is the wider of kLeastMarginMm and the printer's own least margin on that side.
    // At 600 dpi, 10 mm gives 236 pixels and a 12.7 mm hardware margin gives 300.
    auto margin = [&](qreal least) { return qRound(qMax(kLeastMarginMm, least) * pixelsPerMm); };
    job_->left = margin(hardware.left());
    job_->top = margin(hardware.top());
    // With the full page in use, width() and height() span the whole sheet, so both margins come
    // off. A4 at 600 dpi is about 4961 pixels wide, which leaves 4489 inside two 236-pixel
    // margins.
    job_->pageWidth = printer.width() - job_->left - margin(hardware.right());
    job_->pageHeight = printer.height() - job_->top - margin(hardware.bottom());
    job_->painter.setPen(Qt::black);
}

void PrinterLinePrinter::SetFont(const QFont& font) {
    font_ = font;
}

// Text is only gathered here; it is drawn when Flush, WriteLine or Close calls handOver.
void PrinterLinePrinter::Write(const QString& text) {
    if (!job_) {
        throw PrinterError(QStringLiteral("No print job is open."));
    }
    kept_ += text;
}

void PrinterLinePrinter::Flush() {
    handOver();
}

// The line ends even for empty text, so WriteLine() with no text leaves a blank line of the font's
// height.
void PrinterLinePrinter::WriteLine(const QString& text) {
    Write(text);
    handOver();
    lineEnd();
}

void PrinterLinePrinter::Close() {
    if (!job_) {
        return;
    }
    handOver();
    // The job is moved out first, so the printer holds no job whatever end or the submission
    // throws. The job, and with it the spool file, lasts until this method returns.
    const std::unique_ptr<Job> job = std::move(job_);
    const bool ended = job->painter.end();
    if (!ended || job->printer.printerState() == QPrinter::Error) {
        throw PrinterError(
            QStringLiteral("The print job could not be handed over to the printer."));
    }
    if (job->spool) {
        // The page size's key goes as the media option, so the queue prints on the size the pages
        // were laid out for.
        SubmitCupsJob(job->queue, job->spool->fileName(), job->printer.docName(),
                      {{"media", job->printer.pageLayout().pageSize().key().toUtf8()}});
    }
}

// This runs from the destructor and before each Open, so it must not throw. The painter is ended
// only when it is still painting.
void PrinterLinePrinter::Abort() noexcept {
    if (!job_) {
        return;
    }
    job_->printer.abort();
    if (job_->painter.isActive()) {
        job_->painter.end();
    }
    job_.reset();
    kept_.clear();
}

void PrinterLinePrinter::handOver() {
    if (!job_) {
        throw PrinterError(QStringLiteral("No print job is open."));
    }
    // The kept text is taken and cleared before drawing, so a throw part way through does not
    // leave it to be drawn a second time.
    const QString text = kept_;
    kept_.clear();
    // The font is set at each handover, so a SetFont between writes applies from the next text
    // drawn.
    job_->painter.setFont(font_);
    QString piece;
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '\t': {
                drawPiece(piece);
                piece.clear();
                const QFontMetrics metrics(font_, &job_->printer);
                // Tab stops lie every eight average character widths, at least one pixel apart;
                // with an average width of 10, the stops are 80 pixels apart.
                const int stop = qMax(1, 8 * metrics.averageCharWidth());
                // This finds the next stop strictly right of x: from 0 it is 80, from 80 it is
                // 160, and from 100 it is 160.
                const int next = stop * ((job_->x + 1) / stop + 1);
                // A stop beyond the printable width ends the line instead of moving the pen.
                if (next > job_->pageWidth) {
                    lineEnd();
                } else {
                    job_->x = next;
                }
                break;
            }
            case '\f':
                drawPiece(piece);
                piece.clear();
                newPage();
                break;
            // A carriage return is dropped, so "\r\n" ends only one line.
            case '\r':
                break;
            case '\n':
                drawPiece(piece);
                piece.clear();
                lineEnd();
                break;
            default:
                piece += c;
        }
    }
    // This draws the text after the last tab, form feed or line break.
    drawPiece(piece);
    // The printer's state is checked once per handover, after all the text is drawn.
    if (job_->printer.printerState() == QPrinter::Error) {
        throw PrinterError(QStringLiteral("The printer reported an error while printing."));
    }
}

void PrinterLinePrinter::drawPiece(const QString& piece) {
    if (piece.isEmpty()) {
        return;
    }
    Job& job = *job_;
    const QFontMetrics metrics(font_, &job.printer);
    // Each run is drawn at its baseline, one ascent below the pen's top, and the pen then moves
    // right by the run's width.
    auto draw = [&](const QString& run) {
        if (run.isEmpty()) {
            return;
        }
        job.painter.drawText(QPoint(job.left + job.x, job.top + job.y + metrics.ascent()), run);
        job.x += metrics.horizontalAdvance(run);
        const int height = metrics.height();
        // The first run drawn on a line sets the line's height to the font's height plus two
        // pixels of spacing. A later run changes it only when its font is taller than that.
        if (height > job.lineHeight) {
            job.lineHeight = height + 2;
        }
    };
    QString run;
    // Wrapping is greedy, one character at a time: the run grows while the pen plus the run's
    // measured width stays within pageWidth. With pageWidth 4489, x at 4400 and a run that would
    // measure 95, the run drawn so far is drawn, the line ends and the character starts a new run.
    for (qsizetype i = 0; i < piece.size(); ++i) {
        // A surrogate pair stays whole.
        const qsizetype length = piece.at(i).isHighSurrogate() && i + 1 < piece.size() ? 2 : 1;
        const QString character = piece.mid(i, length);
        i += length - 1;
        const QString longer = run + character;
        const bool fits = job.x + metrics.horizontalAdvance(longer) <= job.pageWidth;
        // A character wider than the whole line is drawn alone rather than never.
        if (!fits && !(run.isEmpty() && job.x == 0)) {
            draw(run);
            lineEnd();
            run = character;
        } else {
            run = longer;
        }
    }
    draw(run);
}

// After a line with something drawn, the pen moves down by that line's height; after a line with
// nothing drawn, it moves down by the font's height.
void PrinterLinePrinter::lineEnd() {
    Job& job = *job_;
    const bool drew = job.lineHeight > 0;
    const int move = drew ? job.lineHeight : QFontMetrics(font_, &job.printer).height();
    job.x = 0;
    job.y += move;
    // A drawn line starts a new page when y passes pageHeight minus two of its heights; with
    // pageHeight 6000 and lineHeight 100, that is past 5800. An empty line starts a new page only
    // past pageHeight itself.
    const int limit = drew ? job.pageHeight - 2 * job.lineHeight : job.pageHeight;
    job.lineHeight = 0;
    if (job.y > limit) {
        newPage();
    }
}

// QPrinter::newPage reports failure by returning false, which becomes a PrinterError. After a new
// page, the pen starts again at the top-left of the printable area.
void PrinterLinePrinter::newPage() {
    Job& job = *job_;
    if (!job.printer.newPage()) {
        throw PrinterError(QStringLiteral("The printer could not start a new page."));
    }
    job.x = 0;
    job.y = 0;
    job.lineHeight = 0;
}

}  // namespace pinleaf
