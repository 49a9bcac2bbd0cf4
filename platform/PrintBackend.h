#pragma once
// The channel on a real printer (PrinterLinePrinter.h, on Qt's print support) lives in a module
// of its own, pinleaf-print.so, loaded at the first print: the program starts without loading
// Qt's print support. The module lies beside the program in the build folder and in
// ../lib/pinleaf/ from it when installed.
//
// When the module cannot be loaded, every Open throws PrinterError saying that printing is not
// available and why.

#include "LinePrinter.h"

#include <QString>

#include <memory>

namespace pinleaf {

// A line printer on the default printer, loading the module at its first Open.
std::unique_ptr<LinePrinter> MakeLinePrinter();
// The same from the module file at `modulePath`; with `pdfPath`, each job is written to that
// PDF file instead of the default printer (tests).
std::unique_ptr<LinePrinter> MakeLinePrinter(const QString& modulePath,
                                             const QString& pdfPath = QString());

// The module's file name and the name of its maker, which takes the PDF file's path (empty
// for the default printer).
inline constexpr char kPrintModuleName[] = "pinleaf-print.so";
inline constexpr char kMakeLinePrinter[] = "pinleaf_make_line_printer";

}  // namespace pinleaf
