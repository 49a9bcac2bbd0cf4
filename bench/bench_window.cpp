// Start-up, memory and idle of the program beside a bare Qt 6 window (bare_window), on the
// X display of the environment (bench/run-window-bench.sh starts an Xvfb with a notification
// area and runs this):
//
//   bench_window PINLEAF BARE_WINDOW [--runs N] [--rss-runs N] [--idle-seconds S]
//                [--animated-only [--rounds N]]
//
// - Start-up: fork to the window mapped (seen by this program as a MapNotify on the root
//   window), warm, for an empty data file, 1,000 messages and 32,767 messages (about 9 MB),
//   the program and the bare window taking turns; medians and the ratio to the bare window.
// - Memory: the resident set 3 s after the start, medians.
// - Idle: wake-ups (context switches of every thread) per second and the share of a core,
//   over S seconds (30 by default) after 5 s of settling, with the animated icon off and on;
//   with it on, also the X server's share (XVFB_PID names it). With the icon off also from
//   11 s on, once the caret has stopped blinking. Beside them, a bare window with a timer
//   of the animation's rate, the least waking up that often costs on the machine.
// - --animated-only measures only the idle with the animated icon on and the bare timer, with
//   the share of every other process named in BENCH_ALSO ("name=pid name=pid"), such as the
//   message bus and the panel on a desktop whose notification area is a StatusNotifier host
//   (bench/run-sni-bench.sh). With --rounds N the two take turns N times, and the medians
//   give the whole cost of the icon as a ratio to the bare timer (bench/run-tray-bench.sh).
//
// Every program runs with a home, settings and data folder of its own under a temporary
// folder.

#include "DataFile.h"
#include "RealisticMessages.h"
#include "RegIniFile.h"
#include "Settings.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTime>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace pinleaf;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Subject {
    QString name;
    QStringList command;  // program and arguments
    QString home;         // HOME and the XDG folders under it; empty for the bare window
};

// A home of its own with the settings that open `data` with the window showing.
Subject programSubject(const QString& root, const QString& name, const QString& program,
                       int messages, bool animatedIcon) {
    const QString home = root + QLatin1Char('/') + name;
    for (const char* folder : {"", "/.config", "/.local/share", "/.cache", "/run"}) {
        QDir().mkpath(home + QLatin1String(folder));
    }
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString data = home + QStringLiteral("/Pinleaf.cds");
    std::vector<Record> records;
    records.reserve(size_t(messages));
    for (int i = 1; i <= messages; ++i) {
        records.push_back(bench::messageRecord(i));
    }
    datafile::write(data, records);
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    TRegIniFile key(settings::kCompanyKey);
    settings::write(key, settings::kFileLocation, data);
    settings::write(key, settings::kAnimatedIcon, animatedIcon);
    settings::write(key, settings::kShowing, true);
    return {name, {program}, home};
}

class Display {
  public:
    Display() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) {
            std::fprintf(stderr, "bench_window: no X display (DISPLAY=%s)\n",
                         std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
            std::exit(1);
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        pidAtom_ = atom("_NET_WM_PID");
        xcb_flush(connection_);
    }
    ~Display() { xcb_disconnect(connection_); }

    // Waits for a window of `pid` larger than an icon to be mapped on the root window.
    bool waitForWindow(pid_t pid, int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const bool found =
                    (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                    isWindowOf(reinterpret_cast<xcb_map_notify_event_t*>(event)->window, pid);
                std::free(event);
                if (found) {
                    return true;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0 || xcb_connection_has_error(connection_)) {
                return false;
            }
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&fd, 1, int(left));
        }
    }

    // Throws away the events of earlier runs.
    void drain() {
        xcb_flush(connection_);
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            std::free(event);
        }
    }

  private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    bool isWindowOf(xcb_window_t window, pid_t pid) {
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        bool ours = property && xcb_get_property_value_length(property) == 4 &&
                    *static_cast<uint32_t*>(xcb_get_property_value(property)) == uint32_t(pid);
        std::free(property);
        if (!ours) {
            return false;
        }
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        ours = geometry && geometry->width > 64 && geometry->height > 64;
        std::free(geometry);
        return ours;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_atom_t pidAtom_;
};

pid_t start(const Subject& subject) {
    std::vector<std::string> arguments;
    for (const QString& a : subject.command) {
        arguments.push_back(a.toStdString());
    }
    const std::string home = subject.home.toStdString();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!home.empty()) {
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
            if (chdir(home.c_str()) != 0) {
                _exit(127);
            }
        }
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& a : arguments) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Milliseconds from the fork to the window mapped, or nothing when no window came.
std::optional<double> timeToWindow(Display& display, const Subject& subject) {
    display.drain();
    const auto begin = Clock::now();
    const pid_t pid = start(subject);
    const bool mapped = display.waitForWindow(pid, 30000);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    stop(pid);
    if (!mapped) {
        std::fprintf(stderr, "bench_window: %s showed no window\n", qPrintable(subject.name));
        return std::nullopt;
    }
    return ms;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

double residentMiB(pid_t pid) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::atof(status.c_str() + at + 6) / 1024.0;
}

// Time on a core (ns) and context switches of every thread of `pid`.
struct Activity {
    double cpuNs = 0;
    double switches = 0;
};

Activity activity(pid_t pid) {
    Activity total;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::string folder = (tasks + QLatin1Char('/') + task).toStdString();
        std::istringstream schedstat(readFile(folder + "/schedstat"));
        double ns = 0;
        schedstat >> ns;
        total.cpuNs += ns;
        const std::string status = readFile(folder + "/status");
        for (const char* name : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
            const size_t at = status.find(name);
            if (at != std::string::npos) {
                total.switches += std::atof(status.c_str() + at + std::strlen(name));
            }
        }
    }
    return total;
}

// Other processes whose share is told beside the program's: BENCH_ALSO="name=pid ...".
std::vector<std::pair<std::string, pid_t>> alsoMeasured() {
    std::vector<std::pair<std::string, pid_t>> others;
    std::istringstream words(qgetenv("BENCH_ALSO").toStdString());
    std::string word;
    while (words >> word) {
        const size_t at = word.find('=');
        if (at != std::string::npos) {
            others.emplace_back(word.substr(0, at), pid_t(std::atoi(word.c_str() + at + 1)));
        }
    }
    return others;
}

struct Idle {
    double wakeupsPerSecond;
    double corePercent;
    double serverCorePercent;
    std::vector<double> othersCorePercent;  // in the order of alsoMeasured()
};

Idle idle(Display& display, const Subject& subject, int seconds, pid_t server, int settle = 5) {
    display.drain();
    const pid_t pid = start(subject);
    display.waitForWindow(pid, 30000);
    std::this_thread::sleep_for(std::chrono::seconds(settle));
    const auto others = alsoMeasured();
    std::vector<Activity> othersBefore;
    for (const auto& other : others) {
        othersBefore.push_back(activity(other.second));
    }
    const Activity before = activity(pid);
    const Activity serverBefore = server > 0 ? activity(server) : Activity{};
    const auto begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Activity after = activity(pid);
    const Activity serverAfter = server > 0 ? activity(server) : Activity{};
    std::vector<double> othersShare;
    const double elapsedNs = std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    for (size_t i = 0; i < others.size(); ++i) {
        othersShare.push_back(100.0 * (activity(others[i].second).cpuNs - othersBefore[i].cpuNs) /
                              elapsedNs);
    }
    stop(pid);
    return {(after.switches - before.switches) / (elapsedNs / 1e9),
            100.0 * (after.cpuNs - before.cpuNs) / elapsedNs,
            100.0 * (serverAfter.cpuNs - serverBefore.cpuNs) / elapsedNs, othersShare};
}

void printAnimated(const Idle& animated, pid_t server) {
    std::printf("  animated icon on:      %5.2f wake-ups/s   %.3f %% of a core",
                animated.wakeupsPerSecond, animated.corePercent);
    double all = animated.corePercent;
    if (server > 0) {
        all += animated.serverCorePercent;
        std::printf("   with the X server %.3f %%", all);
    }
    const auto others = alsoMeasured();
    for (size_t i = 0; i < others.size() && i < animated.othersCorePercent.size(); ++i) {
        all += animated.othersCorePercent[i];
        std::printf("   %s %.3f %%", others[i].first.c_str(), animated.othersCorePercent[i]);
    }
    if (!others.empty()) {
        std::printf("   all together %.3f %%", all);
    }
    std::printf("\n");
}

// The medians of the rounds of --animated-only, and the whole cost of the icon (the program,
// the X server and every process of BENCH_ALSO) as a ratio to the bare window's 50 ms timer.
// The last line, "RESULT|label|timer %|program %|all %|ratio", is for bench/run-tray-bench.sh.
void printMedians(const std::vector<Idle>& ticks, const std::vector<Idle>& icons, pid_t server) {
    const auto medianOf = [](const std::vector<Idle>& runs, auto field) {
        std::vector<double> values;
        for (const Idle& run : runs) {
            values.push_back(field(run));
        }
        return median(values);
    };
    const double timer = medianOf(ticks, [](const Idle& i) { return i.corePercent; });
    const double timerWakeups = medianOf(ticks, [](const Idle& i) { return i.wakeupsPerSecond; });
    const double own = medianOf(icons, [](const Idle& i) { return i.corePercent; });
    const double wakeups = medianOf(icons, [](const Idle& i) { return i.wakeupsPerSecond; });
    // The whole is the median of each round's sum, not the sum of the medians.
    const double all = medianOf(icons, [server](const Idle& i) {
        double sum = i.corePercent + (server > 0 ? i.serverCorePercent : 0);
        for (double other : i.othersCorePercent) {
            sum += other;
        }
        return sum;
    });
    std::printf("medians of %zu rounds:\n", icons.size());
    std::printf("  bare window, 50 ms timer: %5.2f wake-ups/s   %.3f %% of a core\n", timerWakeups,
                timer);
    std::printf("  animated icon: program %5.2f wake-ups/s   %.3f %%", wakeups, own);
    if (server > 0) {
        std::printf("   X server %.3f %%",
                    medianOf(icons, [](const Idle& i) { return i.serverCorePercent; }));
    }
    const auto others = alsoMeasured();
    for (size_t o = 0; o < others.size(); ++o) {
        std::printf("   %s %.3f %%", others[o].first.c_str(), medianOf(icons, [o](const Idle& i) {
                        return o < i.othersCorePercent.size() ? i.othersCorePercent[o] : 0.0;
                    }));
    }
    std::printf("\n  all together %.3f %% of a core: %.2f x the bare 50 ms timer\n", all,
                timer > 0 ? all / timer : 0);
    std::printf("RESULT|%s|%.3f|%.3f|%.3f|%.2f\n", qgetenv("BENCH_LABEL").constData(), timer, own,
                all, timer > 0 ? all / timer : 0);
}

// Medians of the time to the window of `bare` and of `subject`, the two taking turns.
std::pair<double, double> takingTurns(Display& display, const Subject& bare, const Subject& subject,
                                      int runs) {
    std::vector<double> bareTimes, subjectTimes;
    for (int i = 0; i < runs; ++i) {
        const bool bareFirst = i % 2 == 0;
        const auto first = timeToWindow(display, bareFirst ? bare : subject);
        const auto second = timeToWindow(display, bareFirst ? subject : bare);
        if (first) {
            (bareFirst ? bareTimes : subjectTimes).push_back(*first);
        }
        if (second) {
            (bareFirst ? subjectTimes : bareTimes).push_back(*second);
        }
    }
    return {median(bareTimes), median(subjectTimes)};
}

// Median of the resident memory 3 s after the start.
double residentAfterStart(const Subject& subject, int runs) {
    std::vector<double> rss;
    for (int i = 0; i < runs; ++i) {
        const pid_t pid = start(subject);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        rss.push_back(residentMiB(pid));
        stop(pid);
    }
    return median(rss);
}

bool flag(int argc, char** argv, const char* name) {
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return true;
        }
    }
    return false;
}

int option(int argc, char** argv, const char* name, int fallback) {
    for (int i = 3; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return std::max(1, std::atoi(argv[i + 1]));
        }
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s PINLEAF BARE_WINDOW [--runs N] [--rss-runs N] "
                     "[--idle-seconds S] [--animated-only [--rounds N]]\n",
                     argv[0]);
        return 2;
    }
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString bare = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const int runs = option(argc, argv, "--runs", 15);
    const int rssRuns = option(argc, argv, "--rss-runs", 5);
    const int idleSeconds = option(argc, argv, "--idle-seconds", 30);
    const pid_t server = pid_t(std::atoi(qgetenv("XVFB_PID").constData()));

    QTemporaryDir root;
    // BENCH_WINDOW_KEEP=1 keeps the homes of the runs, to look into a run by hand.
    root.setAutoRemove(qEnvironmentVariableIntValue("BENCH_WINDOW_KEEP") == 0);
    std::printf("homes of the runs: %s\n", qPrintable(root.path()));
    const Subject bareWindow{QStringLiteral("bare Qt window"), {bare}, QString()};
    Display display;
    if (flag(argc, argv, "--animated-only")) {
        const Subject animated =
            programSubject(root.path(), QStringLiteral("m1000"), program, 1000, true);
        Subject ticking = bareWindow;
        ticking.command << QStringLiteral("--tick") << QStringLiteral("50");
        const int rounds = option(argc, argv, "--rounds", 1);
        std::printf(
            "\nidle over %d s (1,000 messages), after 5 s of settling, %d round(s), "
            "the two taking turns:\n",
            idleSeconds, rounds);
        std::vector<Idle> ticks, icons;
        for (int round = 0; round < rounds; ++round) {
            const bool tickFirst = round % 2 == 0;
            const Idle first = idle(display, tickFirst ? ticking : animated, idleSeconds, server);
            const Idle second = idle(display, tickFirst ? animated : ticking, idleSeconds, server);
            ticks.push_back(tickFirst ? first : second);
            icons.push_back(tickFirst ? second : first);
            std::printf("  bare window, 50 ms timer: %5.2f wake-ups/s   %.3f %% of a core\n",
                        ticks.back().wakeupsPerSecond, ticks.back().corePercent);
            printAnimated(icons.back(), server);
        }
        if (rounds > 1 || qEnvironmentVariableIsSet("BENCH_LABEL")) {
            printMedians(ticks, icons, server);
        }
        return 0;
    }
    const std::vector<std::pair<int, Subject>> sizes = {
        {0, programSubject(root.path(), QStringLiteral("empty"), program, 0, true)},
        {1000, programSubject(root.path(), QStringLiteral("m1000"), program, 1000, true)},
        {32767, programSubject(root.path(), QStringLiteral("m32767"), program, 32767, true)},
    };
    const Subject quiet =
        programSubject(root.path(), QStringLiteral("still"), program, 1000, false);
    std::printf("data file of 32,767 messages: %.1f MB\n",
                QFileInfo(root.path() + QStringLiteral("/m32767/Pinleaf.cds")).size() / 1e6);

    // Warm: every program once, so that files and fonts come from memory.
    timeToWindow(display, bareWindow);
    for (const auto& [count, subject] : sizes) {
        timeToWindow(display, subject);
    }

    std::printf("\nfork to window mapped, warm, medians of %d runs, programs taking turns:\n",
                runs);
    for (const auto& [count, subject] : sizes) {
        const auto [b, p] = takingTurns(display, bareWindow, subject, runs);
        std::printf("  %-14s Pinleaf %7.1f ms   bare window %6.1f ms   ratio %.2f\n",
                    qPrintable(QStringLiteral("%1 messages:").arg(count)), p, b, b > 0 ? p / b : 0);
    }
    // The least a window with text costs: fonts are read at its first paint.
    Subject withText = bareWindow;
    withText.command << QStringLiteral("--text");
    {
        const auto [b, t] = takingTurns(display, bareWindow, withText, runs);
        std::printf(
            "  (bare window with one line of text %6.1f ms   bare window %6.1f ms   "
            "ratio %.2f)\n",
            t, b, b > 0 ? t / b : 0);
    }

    std::printf("\nresident memory 3 s after the start, medians of %d runs:\n", rssRuns);
    const double bareMiB = residentAfterStart(bareWindow, rssRuns);
    std::printf("  bare window:          %6.1f MiB\n", bareMiB);
    const double textMiB = residentAfterStart(withText, rssRuns);
    std::printf("  (bare window with text: %6.1f MiB   ratio %.2f)\n", textMiB, textMiB / bareMiB);
    for (const auto& [count, subject] : sizes) {
        const double mib = residentAfterStart(subject, rssRuns);
        std::printf("  %-21s %6.1f MiB   ratio %.2f\n",
                    qPrintable(QStringLiteral("%1 messages:").arg(count)), mib, mib / bareMiB);
    }

    std::printf("\nidle over %d s (1,000 messages), after 5 s of settling:\n", idleSeconds);
    const Idle bareIdle = idle(display, bareWindow, idleSeconds, server);
    std::printf("  bare window:           %5.2f wake-ups/s   %.3f %% of a core\n",
                bareIdle.wakeupsPerSecond, bareIdle.corePercent);
    // What the animation's 20 steps a second cost at the least: a timer that does nothing.
    Subject ticking = bareWindow;
    ticking.command << QStringLiteral("--tick") << QStringLiteral("50");
    const Idle tickIdle = idle(display, ticking, idleSeconds, server);
    std::printf("  bare window, 50 ms timer: %5.2f wake-ups/s   %.3f %% of a core\n",
                tickIdle.wakeupsPerSecond, tickIdle.corePercent);
    const Idle still = idle(display, quiet, idleSeconds, server);
    std::printf("  animated icon off:     %5.2f wake-ups/s   %.3f %% of a core\n",
                still.wakeupsPerSecond, still.corePercent);
    // The caret blinks for the first 10 s without input, then rests.
    const Idle resting = idle(display, quiet, idleSeconds, server, 11);
    std::printf("  icon off, caret at rest (from 11 s): %5.2f wake-ups/s   %.3f %% of a core\n",
                resting.wakeupsPerSecond, resting.corePercent);
    printAnimated(idle(display, sizes[1].second, idleSeconds, server), server);
    return 0;
}
