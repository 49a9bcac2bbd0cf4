#pragma once
// Whether a top-level window asks the task bars (tint2's task list, lxpanel's task bar,
// xfce's tasklist) to leave it out: _NET_WM_STATE_SKIP_TASKBAR on X. Qt has no call for it,
// and a utility (Qt::Tool) window gets a button without it.

class QWidget;

namespace pinleaf {

// Asks to leave `window` out of the task bars, or to show it there again. Kept across the
// window's hiding and showing and across a new native window (a change of its flags). Where
// the program does not run on X only the wish is kept.
void SetSkipTaskBar(QWidget* window, bool skip);
// The wish last given for `window`; false before any.
bool SkipsTaskBar(const QWidget* window);

}  // namespace pinleaf
