#pragma once
// Where the main window stands at start-up.

#include "RegIniFile.h"

#include <QPoint>
#include <QRect>
#include <QSize>

namespace pinleaf {

// The top right corner of the desktop's free area (the work area: the screen less its panels),
// 10 pixels in from both edges. Without panels, the screen's top right corner.
QPoint defaultWindowPlace(const QRect& workArea, int windowWidth);

// The place from the stored "Left" and "Top" of the main section: the stored place when
// neither is missing, negative or greater than the screen's width (height); else the default
// place in `workArea`. An edge equal to the screen's size is accepted.
QPoint startupWindowPlace(const TRegIniFile& key, QSize screen, const QRect& workArea,
                          int windowWidth);

}  // namespace pinleaf
