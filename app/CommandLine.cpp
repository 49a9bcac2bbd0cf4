/*
 * Turns the program's arguments into one CommandLine result. parseCommandLine walks them left to
 * right and sorts each one into an option of its own, an option of Qt's (skipped together with its
 * value), or a plain argument that becomes an import path or the data file. It stops at the first
 * wrong argument through failure(). The checks that need the whole line (export with import, the
 * export suffix, a single data file) come after the walk.
 */
#include "CommandLine.h"

#include <QUrl>

namespace pinleaf {

namespace {

// Qt's own options, which the application object takes out of the command line itself.
// Options of the first list take a value (the next argument, or after '=').
const QStringList kQtOptionsWithValue = {
    QStringLiteral("platform"),
    QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"),
    QStringLiteral("geometry"),
    QStringLiteral("qwindowicon"),
    QStringLiteral("icon"),
    QStringLiteral("qwindowtitle"),
    QStringLiteral("title"),
    QStringLiteral("name"),
    QStringLiteral("session"),
    QStringLiteral("display"),
    QStringLiteral("style"),
    QStringLiteral("stylesheet"),
    QStringLiteral("qmljsdebugger"),
};
// These are accepted only without '=': '-sync' passes, while '-sync=1' is an unknown option.
const QStringList kQtFlags = {
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
    QStringLiteral("dograb"),  QStringLiteral("sync"),        QStringLiteral("testability"),
};

// Every error result is made here. The other fields keep their defaults, and the caller returns
// the result at once, so later arguments are never read.
CommandLine failure(const QString& error) {
    CommandLine line;
    line.action = CommandLine::Action::Error;
    line.error = error;
    return line;
}

QString localFile(const QString& argument) {
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(argument);
        if (url.isLocalFile()) {
            return url.toLocalFile();
        }
    }
    return argument;
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine line;
    QStringList files;
    // optionsEnded is set by '--'. importing, once set by '--import', stays set over every plain
    // argument up to the next option.
    bool optionsEnded = false;
    bool importing = false;
    bool exporting = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) ||
            argument == QLatin1String("-")) {
            // Import paths are converted as they come; the data file is converted only after the
            // walk, once it is known that there is just one.
            if (importing) {
                line.importPaths << localFile(argument);
            } else {
                files << argument;
            }
            continue;
        }
        // Any option ends an import list. With 'pinleaf --import a b -- -x.cds', a and b are
        // imported and '-x.cds' becomes the data file.
        importing = false;
        if (argument == QLatin1String("--import")) {
            importing = true;
            // At least one path must follow at once; a next argument starting with a dash, a lone
            // '-' included, is refused.
            if (i + 1 >= arguments.size() || arguments.at(i + 1).startsWith(QLatin1Char('-'))) {
                return failure(QStringLiteral("option '--import' needs a file or folder"));
            }
            continue;
        }
        if (argument == QLatin1String("--export")) {
            // Unlike --import, the value is taken even when it starts with a dash; only an empty
            // one is refused.
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
                return failure(QStringLiteral("option '--export' needs a file"));
            }
            exporting = true;
            line.exportFile = localFile(arguments.at(++i));
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            // Read in order: help answers whatever follows it.
            line.action = CommandLine::Action::Help;
            return line;
        }
        // The walk goes on after a version request, so an unknown option after -v still gives an
        // error.
        if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
            if (line.action != CommandLine::Action::Error) {
                line.action = CommandLine::Action::Version;
            }
            continue;
        }
        // Qt reads its options with one dash or two, and some of them as name=value.
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        // '-style=fusion' gives the name 'style' with its value attached. '-style fusion' instead
        // takes the next argument, whatever it is, as the value.
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        const bool hasValue = equals >= 0;
        if (hasValue) {
            name.truncate(equals);
        }
        if (kQtOptionsWithValue.contains(name)) {
            if (!hasValue) {
                if (i + 1 >= arguments.size()) {
                    return failure(QStringLiteral("option '%1' needs a value").arg(argument));
                }
                ++i;
            }
            continue;
        }
        if (kQtFlags.contains(name) && !hasValue) {
            continue;
        }
        return failure(QStringLiteral("unknown option '%1'").arg(argument));
    }
    // A version request skips every check below, so '-v --import a --export b.md' still prints the
    // version.
    if (line.action == CommandLine::Action::Version) {
        return line;
    }
    if (exporting && !line.importPaths.isEmpty()) {
        return failure(QStringLiteral("'--import' and '--export' cannot be given together"));
    }
    if (exporting) {
        // This is the text after the last dot, lowercased: 'notes.tar.JSON' gives 'json' and is
        // accepted. A name without a dot is refused by the contains check, because section would
        // return the whole name.
        const QString suffix = line.exportFile.section(QLatin1Char('.'), -1).toLower();
        if (!line.exportFile.contains(QLatin1Char('.')) ||
            (suffix != QLatin1String("md") && suffix != QLatin1String("markdown") &&
             suffix != QLatin1String("json"))) {
            return failure(QStringLiteral("the file of '--export' must end in .md or .json"));
        }
        line.action = CommandLine::Action::Export;
    }
    // Two plain arguments, as in 'pinleaf a.cds b.cds', give 'only one data file can be given, not
    // 2'.
    if (files.size() > 1) {
        return failure(QStringLiteral("only one data file can be given, not %1").arg(files.size()));
    }
    if (!files.isEmpty()) {
        line.dataFile = localFile(files.first());
    }
    return line;
}

// Every %1 in the text becomes the program's name.
QString commandLineHelp(const QString& program) {
    return QStringLiteral(
               "Usage: %1 [OPTION]... [DATAFILE]\n"
               "       %1 --import PATH...\n"
               "       %1 --export FILE.md|FILE.json [DATAFILE]\n"
               "Pinleaf keeps short notes (messages) in one data file and shows them one at a\n"
               "time in a small window at the edge of the screen.\n"
               "\n"
               "  DATAFILE       a Pinleaf data file (.cds) to use; it is remembered for the\n"
               "                 next start. Without it, the data file of the last run.\n"
               "  --import PATH...  import the notes of xpad, Gnote, Tomboy, KNotes or Sticky\n"
               "                 (a file or folder of theirs), a text or Markdown file, or a\n"
               "                 JSON export of Pinleaf's into the data file\n"
               "  --export FILE.md|FILE.json\n"
               "                 write the messages of the data file to FILE and exit\n"
               "  -h, --help     show this help and exit\n"
               "  -v, --version  show the version and exit\n"
               "\n"
               "Qt's options for the window system (-display, -platform, -style...) are\n"
               "accepted too. Only one Pinleaf runs per user: starting it again shows the\n"
               "window of the one that runs.\n"
               "\n"
               "Settings: $XDG_CONFIG_HOME/pinleaf/registry.txt\n"
               "Daily backups of the data file: $XDG_DATA_HOME/pinleaf/backups/\n")
        .arg(program);
}

// PINLEAF_VERSION must expand to a string literal, since QStringLiteral accepts only one.
QString commandLineVersion() {
    return QStringLiteral("Pinleaf %1\n").arg(QStringLiteral(PINLEAF_VERSION));
}

}  // namespace pinleaf
