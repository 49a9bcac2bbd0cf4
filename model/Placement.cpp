#include "Placement.h"

#include "Settings.h"

namespace pinleaf {

QPoint defaultWindowPlace(const QRect& workArea, int windowWidth) {
    return QPoint(workArea.x() + workArea.width() - windowWidth - 10, workArea.y() + 10);
}

QPoint startupWindowPlace(const TRegIniFile& key, QSize screen, const QRect& workArea,
                          int windowWidth) {
    // A missing entry reads as a place beyond any screen, so a first start lands on the
    // default place.
    const int left = settings::read(key, settings::kLeft);
    const int top = settings::read(key, settings::kTop);
    if (left > screen.width() || top > screen.height() || left < 0 || top < 0) {
        return defaultWindowPlace(workArea, windowWidth);
    }
    return QPoint(left, top);
}

}  // namespace pinleaf
