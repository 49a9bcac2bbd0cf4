// Pinleaf: a desktop organiser for short notes.

#include "Application.h"
#include "CommandLine.h"
#include "DataFileSession.h"
#include "Dialogs.h"
#include "ErrorReport.h"
#include "ExchangeController.h"
#include "Export.h"
#include "MainU.h"
#include "MainWindow.h"
#include "Program.h"
#include "RegIniFile.h"
#include "Settings.h"
#include "SingleInstance.h"
#include "TrayController.h"
#include "UnixSignals.h"

#include <QCoreApplication>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace pinleaf;

namespace {

// The window of the run, while the exit save may still be due.
MainWindow* g_window = nullptr;

// --export: the messages of the data file (named, or the one of the last run) written to a
// file, in the order the Sort on menu chose. Needs no display; the data file is only read.
int exportMessages(int argc, char** argv, const CommandLine& commandLine,
                   const QString& programName) {
    QCoreApplication core(argc, argv);
    const TRegIniFile settingsKey(settings::kCompanyKey);
    const QString dataFile = !commandLine.dataFile.isEmpty()
                                 ? commandLine.dataFile
                                 : settings::read(settingsKey, settings::kFileLocation);
    try {
        const int count =
            exchange::exportDataFile(dataFile, commandLine.exportFile, readSortChoice(settingsKey));
        std::printf("%d %s exported to %s.\n", count, count == 1 ? "message" : "messages",
                    qPrintable(commandLine.exportFile));
        return 0;
    } catch (const exchange::ExportError& e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(programName), e.what());
        return 1;
    }
}

// The X display can go away under the program (a crashed session, a closed remote display);
// the window system then ends the process with exit(). The exit save still runs, without
// windows.
void saveWithoutDisplay() {
    if (g_window && !g_window->ExitSaved()) {
        g_window->SaveWithoutDisplay();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The command line is read before the application object, which needs a display:
    // --help and --version answer without one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const CommandLine commandLine = parseCommandLine(arguments);
    const QString programName =
        arguments.value(0, QStringLiteral("pinleaf")).section(QLatin1Char('/'), -1);
    switch (commandLine.action) {
        case CommandLine::Action::Help:
            std::fputs(qPrintable(commandLineHelp(programName)), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::fputs(qPrintable(commandLineVersion()), stdout);
            return 0;
        case CommandLine::Action::Error:
            std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n",
                         qPrintable(programName), qPrintable(commandLine.error),
                         qPrintable(programName));
            return kUsageExitStatus;
        case CommandLine::Action::Export:
            return exportMessages(argc, argv, commandLine, programName);
        case CommandLine::Action::Run:
            break;
    }

    // Notes and the main window stand at exact screen places and above other windows, which
    // Qt's Wayland backend cannot do: under Wayland Pinleaf runs on XWayland, unless the user
    // chose a platform.
    if (qEnvironmentVariableIsSet("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !arguments.contains(QStringLiteral("-platform"))) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    TApplication app(argc, argv);
    // The program lives on while its window is hidden; closing the main window ends it.
    app.setQuitOnLastWindowClosed(false);
    app.setApplicationName(QStringLiteral("Pinleaf"));
    app.setApplicationDisplayName(QStringLiteral("Pinleaf"));
    // The desktop entry of the installed program: the launcher and the task list match the
    // windows to it.
    app.setDesktopFileName(QStringLiteral("io.github.corvane.Pinleaf"));
    app.setApplicationVersion(QStringLiteral(PINLEAF_VERSION));

    // Installed first, so that a signal that comes during start-up is not lost: it is
    // handled as soon as the event loop runs.
    TerminationSignals terminationSignals;

    SingleInstance instance;
    if (!instance.claim(commandLine.dataFile, commandLine.importPaths)) {
        return 0;
    }

    // The program's dialogs, filled in by the program once it has made them. They stay for
    // the whole process: the error handler below reads them until the end.
    static Dialogs dialogs;

    // An error that no caller handles is shown in the error dialog, and the program goes on.
    // An error of the start-up, before the dialog exists, is shown once the program runs.
    setErrorHandler([](const QString& text) {
        if (dialogs.error) {
            dialogs.ShowError(text);
        } else {
            QTimer::singleShot(0, [text] { ShowError(text); });
        }
    });

    // Argument 1 of the program's arguments is the data file, as the command line named it.
    QStringList programArguments{arguments.value(0)};
    if (!commandLine.dataFile.isEmpty()) {
        programArguments << commandLine.dataFile;
    }
    // The window shows before the data file is read: it opens right after the first paint.
    Program program(programArguments, dialogs, StartOptions{.openAfterFirstPaint = true});
    MainWindow& window = program.mainWindow();
    QObject::connect(&window, &MainWindow::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&instance, &SingleInstance::showRequested, &window.tray(),
                     &TrayController::Open1Click);
    QObject::connect(&instance, &SingleInstance::openRequested, &window.session(),
                     &DataFileSession::OpenRequested);
    // --import, of this start or of a later one: the window shows, and the notes come in once
    // the data file is open.
    QObject::connect(&instance, &SingleInstance::importRequested, &program.exchange(),
                     &ExchangeController::StartImport);
    if (!commandLine.importPaths.isEmpty()) {
        const QStringList paths = commandLine.importPaths;
        QTimer::singleShot(0, &window, [&window, &program, paths] {
            window.tray().Open1Click();
            program.exchange().StartImport(paths);
        });
    }

    // A logout, a shutdown or a termination signal closes the program as "Exit" does.
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &window,
                     [&window] { window.TerminationRequested(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.TerminationRequested(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window,
                     [&window] { window.SaveOnExit(); });

    g_window = &window;
    std::atexit(saveWithoutDisplay);
    const int status = app.exec();
    g_window = nullptr;
    return status;
}
