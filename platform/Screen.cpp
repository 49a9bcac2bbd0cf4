/*
 * Reports the primary screen's size and work area from Qt, unless a test has set its own size or
 * area; with no screen, 1024×768 is used.
 */
#include "Screen.h"
#include "WorkArea.h"

#include <QGuiApplication>
#include <QScreen>

namespace pinleaf {

namespace {
QSize g_testSize;
QRect g_testWorkArea;
}  // namespace

QSize ScreenSize() {
    if (g_testSize.isValid()) {
        return g_testSize;
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        return screen->geometry().size();
    }
    return QSize(1024, 768);
}

void setScreenSizeForTesting(QSize size) {
    g_testSize = size;
}

QRect WorkArea() {
    if (g_testWorkArea.isValid()) {
        return g_testWorkArea;
    }
    // A test screen size without a test work area makes the whole test screen the work area.
    if (g_testSize.isValid()) {
        return QRect(QPoint(0, 0), g_testSize);
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        if (area.isValid()) {
            return area;
        }
    }
    return QRect(QPoint(0, 0), ScreenSize());
}

void setWorkAreaForTesting(const QRect& area) {
    g_testWorkArea = area;
}

}  // namespace pinleaf
