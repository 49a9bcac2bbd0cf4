/*
 * Each of the four folders is read from the environment on every call, so a changed variable takes
 * effect at the next call.
 */
#include "XdgFolders.h"

#include <QDir>

namespace pinleaf::xdg {

namespace {

// An unset, empty or relative value, such as "cfg", falls back to the default under the home
// folder.
QString folder(const char* variable, const char* underHome) {
    const QString set = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(set) ? set : QDir::homePath() + QLatin1String(underHome);
}

}  // namespace

QString configHome() {
    return folder("XDG_CONFIG_HOME", "/.config");
}

QString dataHome() {
    return folder("XDG_DATA_HOME", "/.local/share");
}

QString cacheHome() {
    return folder("XDG_CACHE_HOME", "/.cache");
}

QString stateHome() {
    return folder("XDG_STATE_HOME", "/.local/state");
}

}  // namespace pinleaf::xdg
