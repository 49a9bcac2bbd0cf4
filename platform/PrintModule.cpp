// The print module's maker (PrintBackend.h): the line printer on a QPrinter.

#include "PrintBackend.h"
#include "PrinterLinePrinter.h"

extern "C" Q_DECL_EXPORT pinleaf::LinePrinter* pinleaf_make_line_printer(const QString* pdfPath) {
    if (!pdfPath || pdfPath->isEmpty()) {
        return new pinleaf::PrinterLinePrinter;
    }
    return new pinleaf::PrinterLinePrinter(*pdfPath);
}
