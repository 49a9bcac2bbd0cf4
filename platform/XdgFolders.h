#pragma once
// The user's base folders, as the XDG base-directory rules give them: the variable when it
// holds an absolute path, else its default under the home folder. Nothing is made here.

#include <QString>

namespace pinleaf::xdg {

QString configHome();  // $XDG_CONFIG_HOME, else ~/.config
QString dataHome();    // $XDG_DATA_HOME, else ~/.local/share
QString cacheHome();   // $XDG_CACHE_HOME, else ~/.cache
QString stateHome();   // $XDG_STATE_HOME, else ~/.local/state

}  // namespace pinleaf::xdg
