#pragma once
// The part of the primary screen that panels leave free (the work area), read through one
// seam so that tests can set it (beside the screen's size in Screen.h).

#include <QRect>

namespace pinleaf {

// The primary screen less the panels along its edges, in the screen's coordinates: on X the
// desktop's _NET_WORKAREA as Qt reads it (the whole screen where the window manager sets
// none). The area set for testing when there is one; else, while a screen size is set for
// testing, that whole screen.
QRect WorkArea();
// An invalid rectangle goes back to the real work area.
void setWorkAreaForTesting(const QRect& area);

}  // namespace pinleaf
