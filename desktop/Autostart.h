#pragma once
// "Start with the Desktop": the autostart entry of the freedesktop.org desktops,
// $XDG_CONFIG_HOME/autostart/<application id>.desktop. The desktop starts the program at
// login; the program then shows its window only when it was showing at the last exit, so a
// user who keeps Pinleaf in the notification area finds it there.

#include <QString>

namespace pinleaf::autostart {

// The application id, also the name of the installed desktop entry and of the icons.
inline constexpr char kApplicationId[] = "io.github.corvane.Pinleaf";

// $XDG_CONFIG_HOME/autostart/<id>.desktop ($HOME/.config/... when unset or relative).
QString entryPath();

// The text of the autostart entry starting the program at `program`, a full path; a path
// found as "pinleaf" on PATH is written as that name, so that an upgrade keeps working.
QString entryText(const QString& program, const QString& onPath = QString());

// Whether an autostart entry with `text` starts the program: desktops switch an entry off
// with "Hidden=true" or "X-GNOME-Autostart-enabled=false" instead of removing it.
bool entryStarts(const QString& text);

// Whether the entry at `path` exists and starts the program.
bool isOn(const QString& path = entryPath());

// Writes (`on`) or removes the entry at `path`. Returns "" on success, else the reason.
QString setOn(bool on, const QString& program, const QString& path = entryPath());

}  // namespace pinleaf::autostart
