#include "Application.h"

#include "CaretRest.h"
#include "ErrorReport.h"
#include "Fonts.h"

#include <exception>

namespace pinleaf {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // One font for the whole program rather than one per window: a window below one with a
    // style sheet, a menu or a tip would otherwise fall back to the desktop's font.
    LoadSkinFonts();
    setFont(SkinFont());
    // The caret rests after a while without input (CaretRest.h).
    new CaretRest(this);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowError(ExceptionText(error));
    }
    return false;
}

}  // namespace pinleaf
