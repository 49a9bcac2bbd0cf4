/*
 * Shortens a path for texts shown to the user, leaving only the file name.
 */
#include "PathText.h"

#include <QDir>
#include <QFileInfo>

namespace pinleaf {

QString shortPath(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return QDir::isAbsolutePath(path) ? QStringLiteral("/.../") + name : name;
}

}  // namespace pinleaf
