#pragma once
// How much slower than usual the tests run: a build that checks itself as it runs (the
// sanitizer build) takes several times as long for the same work. The few tests that bound
// a time multiply their bound by it. PINLEAF_TEST_TIME_SCALE, 1 when unset.

#include <QtGlobal>

namespace pinleaf::test {

inline qint64 timeScale() {
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("PINLEAF_TEST_TIME_SCALE", &ok);
    return ok && scale > 1 ? scale : 1;
}

}  // namespace pinleaf::test
