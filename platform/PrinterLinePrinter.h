#pragma once
// The line printer channel (LinePrinter.h) on a QPrinter. It lives in the print module,
// pinleaf-print.so, with Qt's print support; the program loads it at the first print
// (PrintBackend.h).

#include "LinePrinter.h"

#include <memory>

namespace pinleaf {

// The channel on a QPrinter: the desktop's default printer (CUPS), or a PDF file. On a
// printer each job is handed to its CUPS queue at Close, which throws PrinterError when the
// queue does not accept it (CupsJob.h).
class PrinterLinePrinter : public LinePrinter {
  public:
    // The least margin kept from each edge of the paper, in millimetres; a printer that
    // cannot print so near an edge keeps its own, wider margin there.
    static constexpr double kLeastMarginMm = 10.0;

    // Prints on the default printer.
    PrinterLinePrinter();
    // Writes each job to `pdfPath` instead (a PDF, the page size A4).
    explicit PrinterLinePrinter(const QString& pdfPath);
    ~PrinterLinePrinter() override;

    void Open(const QString& title) override;
    void SetFont(const QFont& font) override;
    void Write(const QString& text) override;
    void Flush() override;
    void WriteLine(const QString& text = QString()) override;
    void Close() override;
    void Abort() noexcept override;

    // The text of the failure when no printer, or no default printer, is set up; empty when
    // there is a default printer.
    static QString MissingPrinterText();

  private:
    struct Job;
    void handOver();
    void lineEnd();
    void newPage();
    void drawPiece(const QString& piece);

    QString pdfPath_;
    std::unique_ptr<Job> job_;
    QFont font_;
    QString kept_;
};

}  // namespace pinleaf
