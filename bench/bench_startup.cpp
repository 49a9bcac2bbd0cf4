// The program's start-up with and without large browser histories in the home folder: a
// Firefox profile of 100,000 places and a Chromium profile of 100,000 addresses. The
// histories are read in the background, so the start-up should take the same time.
//
//   build/bench/bench_startup [runs]
//
// Each run makes the program (the main window with its start-up, the dialogs, the
// controllers) and handles the events that are waiting, as the first turn of the event loop
// would; the median of the runs is printed. Everything lives in a temporary folder.

#include "BrowserFixtures.h"
#include "BrowserHistory.h"
#include "DataFile.h"
#include "Program.h"
#include "RegIniFile.h"
#include "Settings.h"
#include "WebController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pinleaf;

namespace {

struct Run {
    double startupMs;
    double historyMs;  // until every history had been read, from the start of the start-up
};

Run runOnce() {
    QElapsedTimer clock;
    clock.start();
    Dialogs dialogs;
    auto program = std::make_unique<Program>(QStringList{QStringLiteral("pinleaf")}, dialogs);
    QCoreApplication::processEvents();
    const double startup = clock.nsecsElapsed() / 1e6;
    BrowserHistoryReader* reader = program->web().HistoryReader();
    QSignalSpy finished(reader, &BrowserHistoryReader::finished);
    if (!reader->isFinished()) {
        finished.wait(60000);
    }
    const double history = clock.nsecsElapsed() / 1e6;
    program.reset();
    QCoreApplication::processEvents();
    return {startup, history};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    QTemporaryDir root;
    for (const char* folder : {"home", "config", "data", "work", "runtime"}) {
        QDir(root.path()).mkpath(QLatin1String(folder));
    }
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString home = root.filePath(QStringLiteral("home"));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("runtime")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QDir::setCurrent(root.filePath(QStringLiteral("work")));
    QApplication app(argc, argv);

    const QString data = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
    datafile::write(data, {});
    TRegIniFile(settings::kCompanyKey)
        .WriteString(settings::kSection, settings::kFileLocation.name, data);

    const QString firefox = home + QStringLiteral("/.mozilla/firefox/bench.default-release");
    const QString chromium =
        root.filePath(QStringLiteral("config")) + QStringLiteral("/chromium/Default");
    QDir().mkpath(firefox);
    QDir().mkpath(chromium);
    if (!test::makeFirefoxPlaces(firefox + QStringLiteral("/places.sqlite"),
                                 test::manyFirefoxVisits(100000)) ||
        !test::makeChromiumHistory(chromium + QStringLiteral("/History"),
                                   test::manyChromiumUrls(100000))) {
        std::fprintf(stderr, "could not make the histories\n");
        return 1;
    }
    // The histories are put in place and taken away between runs, so that both kinds of run
    // meet the same load of the machine.
    const QString mozilla = home + QStringLiteral("/.mozilla");
    const QString chromiumRoot =
        root.filePath(QStringLiteral("config")) + QStringLiteral("/chromium");
    auto histories = [&](bool present) {
        const QString away = QStringLiteral(".away");
        QDir().rename(present ? mozilla + away : mozilla, present ? mozilla : mozilla + away);
        QDir().rename(present ? chromiumRoot + away : chromiumRoot,
                      present ? chromiumRoot : chromiumRoot + away);
    };

    for (int i = 0; i < 3; ++i) {
        runOnce();  // warm up: fonts, pictures, the first window
    }
    std::vector<double> withoutStartup, withStartup, withHistory;
    for (int i = 0; i < runs; ++i) {
        histories(false);
        withoutStartup.push_back(runOnce().startupMs);
        histories(true);
        const Run run = runOnce();
        withStartup.push_back(run.startupMs);
        withHistory.push_back(run.historyMs);
    }
    const double without = median(withoutStartup);
    const double with = median(withStartup);

    std::printf("start-up without browser histories: %.2f ms (median of %d)\n", without, runs);
    std::printf("start-up with 100,000 Firefox places and 100,000 Chromium addresses: %.2f ms\n",
                with);
    std::printf("difference: %+.2f ms\n", with - without);
    std::printf("histories read in the background after: %.0f ms\n", median(withHistory));
    return 0;
}
