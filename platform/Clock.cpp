/*
 * Gives the current local time, or a fixed test time when one is set.
 */
#include "Clock.h"

namespace pinleaf {

namespace {
// Default-constructed and therefore invalid, so the real clock is used until tests set it.
QDateTime g_testNow;
}

QDateTime Now() {
    return g_testNow.isValid() ? g_testNow : QDateTime::currentDateTime();
}

void setNowForTesting(const QDateTime& now) {
    g_testNow = now;
}

}  // namespace pinleaf
