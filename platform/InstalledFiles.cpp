/*
 * Finds the program's files by trying the program's own folder first, then ../share/pinleaf/ for
 * data files or ../lib/pinleaf/ for modules, with paths cleaned of "..".
 */
#include "InstalledFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace pinleaf {

QString installedFile(const QString& name, const QString& programDir) {
    const QDir dir(programDir);
    const QString beside = dir.filePath(name);
    if (QFileInfo(beside).isFile()) {
        return beside;
    }
    const QString shared =
        QDir::cleanPath(dir.filePath(QStringLiteral("../share/pinleaf/") + name));
    if (QFileInfo(shared).isFile()) {
        return shared;
    }
    // Found in neither place: the path beside the program is returned so the caller's message
    // names it.
    return beside;
}

QString installedFile(const QString& name) {
    return installedFile(name, QCoreApplication::applicationDirPath());
}

QString installedModule(const QString& name) {
    const QDir program(QCoreApplication::applicationDirPath());
    const QString beside = program.filePath(name);
    if (QFileInfo(beside).isFile()) {
        return beside;
    }
    // Returned whether or not the file exists; loading it then reports what is wrong.
    return QDir::cleanPath(program.filePath(QStringLiteral("../lib/pinleaf/") + name));
}

}  // namespace pinleaf
