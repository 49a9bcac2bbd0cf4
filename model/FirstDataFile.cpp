/*
 * Ensures a data file exists at the given path, writing an empty one when it is missing, and
 * returns its absolute path, or the path as given when the write fails.
 */
#include "FirstDataFile.h"

#include "DataFile.h"

#include <QFileInfo>

#include <cstdio>

namespace pinleaf {

QString createFirstDataFile(const QString& path) {
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    if (info.exists()) {
        return absolute;
    }
    try {
        datafile::write(absolute, {});
    } catch (const DataFileError& error) {
        std::fprintf(stderr, "Pinleaf: %s\n", error.what());
        return path;
    }
    return absolute;
}

}  // namespace pinleaf
