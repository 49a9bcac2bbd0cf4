#pragma once
// Choosing a command in a test as the user would: through its action, which must be enabled.
// A disabled action cannot be chosen from a menu or by its shortcut, so triggering one from a
// test would show nothing about the program; the test fails instead.

#include <source_location>

class QAction;

namespace pinleaf::test {

// Triggers `action` and returns true; when it is disabled (or missing), records a failure of
// the running test at the caller's line and returns false without triggering it.
bool triggerAction(QAction* action, std::source_location where = std::source_location::current());

}  // namespace pinleaf::test
