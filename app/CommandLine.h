#pragma once
// The program's command line:
//
//     pinleaf [OPTION]... [DATAFILE]
//     pinleaf --import PATH...
//     pinleaf --export FILE.md|FILE.json [DATAFILE]
//
// -h/--help and -v/--version print and end the program before any window or display is
// needed. The options of the window system that Qt understands (-display, -platform,
// -session, -style…) are let through to the application object. "--" ends the options, so a
// data file whose name starts with a dash can be given. A file:// address names a local file
// (what a file manager may hand over). Anything else that starts with a dash is an error.
// --import takes every argument after it that is not an option as a file or folder of notes
// to import (the program runs as usual and imports them once its data file is open);
// --export writes the messages of the data file to FILE and ends, without a display.

#include <QString>
#include <QStringList>

namespace pinleaf {

struct CommandLine {
    enum class Action { Run, Help, Version, Export, Error };
    Action action = Action::Run;
    // The data file named on the command line; empty when none was.
    QString dataFile;
    // The files and folders of notes to import (with Action::Run).
    QStringList importPaths;
    // For Action::Export: the file to write, ending in .md or .json.
    QString exportFile;
    // For Action::Error: what was wrong, one sentence without the program's name.
    QString error;
};

// Reads `arguments` (argument 0 is the program). Never fails: a wrong command line gives
// Action::Error with its reason.
CommandLine parseCommandLine(const QStringList& arguments);

// The text of --help (ends in a line break); `program` is the name the program was started by.
QString commandLineHelp(const QString& program);
// The text of --version (ends in a line break).
QString commandLineVersion();
// The exit status of a wrong command line, as the shell's tools use it.
inline constexpr int kUsageExitStatus = 2;

}  // namespace pinleaf
