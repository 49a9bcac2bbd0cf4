#pragma once
// Where the program's own files (the help page, the read-me, sounds) are: beside the program
// when it runs from its build folder, in ../share/pinleaf/ when it is installed
// (bin/pinleaf and share/pinleaf/Pinleaf.html under one prefix); its modules in
// ../lib/pinleaf/.

#include <QString>

namespace pinleaf {

// The file `name` beside the program file when it is there, else in ../share/pinleaf/ from
// the program's folder when it is there; else the path beside the program (which then names
// a missing file, for the caller's message).
QString installedFile(const QString& name);
// The same, from the folder `programDir` (tests).
QString installedFile(const QString& name, const QString& programDir);

// The program's module `name` (a library it loads at a first use): beside the program file
// when it is there (the build folder), else in ../lib/pinleaf/ from the program's folder.
QString installedModule(const QString& name);

}  // namespace pinleaf
