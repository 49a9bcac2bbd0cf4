// Export and import of a full data file: 32,767 realistic messages exported to JSON and to
// Markdown (goal: under a second each), and the JSON imported into an empty message table
// (goal: under five seconds), as "Import..." reads and adds it.
//
//     build/bench/bench_exchange [runs]
//
// Prints the median of the runs for each step, in milliseconds, wall time and CPU time.

#include "ClientDataSet.h"
#include "Export.h"
#include "ImportRules.h"
#include "Readers.h"
#include "RealisticMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

using namespace pinleaf;

namespace {

// The CPU time of the process, in ms: on a busy machine the wall time says more of the
// other programs than of this one.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The last CPU time measured by medianMs, the median of its runs.
double g_cpu = 0;

double medianMs(int runs, const std::function<void()>& step) {
    std::vector<double> times;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const double cpuBefore = cpuMs();
        timer.start();
        step();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(cpuMs() - cpuBefore);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    g_cpu = cpu[cpu.size() / 2];
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    constexpr int kMessages = 32767;
    QTemporaryDir dir;
    const QString data = dir.filePath("Pinleaf.cds");
    std::vector<Record> records;
    records.reserve(kMessages);
    for (int i = 1; i <= kMessages; ++i) {
        records.push_back(bench::messageRecord(i));
    }
    datafile::write(data, records);
    const QString json = dir.filePath("messages.json");
    const QString markdown = dir.filePath("messages.md");

    const double exportJson = medianMs(runs, [&] {
        exchange::exportDataFile(data, json, {SortField::Title, true});
    });
    const double exportJsonCpu = g_cpu;
    const double exportMarkdown = medianMs(runs, [&] {
        exchange::exportDataFile(data, markdown, {SortField::Title, true});
    });
    const double exportMarkdownCpu = g_cpu;
    // The export's steps: reading the data file, putting it in order, making the text.
    datafile::Contents contents;
    const double load = medianMs(runs, [&] { contents = datafile::load(data); });
    std::vector<datafile::MessageStamp> stamps;
    for (qint64 seq : contents.seqs) {
        stamps.push_back(contents.stamps[seq]);
    }
    std::vector<exchange::ExportedMessage> ordered;
    const double order = medianMs(runs, [&] {
        ordered = exchange::inChosenOrder(contents.records, stamps, {SortField::Title, true});
    });
    const double text = medianMs(runs, [&] { exchange::messagesJson(ordered); });
    const double write =
        medianMs(runs, [&] { exchange::writeExport(dir.filePath("written.json"), ordered); });
    int added = 0;
    const double import = medianMs(runs, [&] {
        const exchange::SourceContents contents = exchange::readSource(json);
        TClientDataSet table;
        table.CreateDataSet();
        added = exchange::addNotes(table, {}, contents.notes).added;
    });
    const double importCpu = g_cpu;
    std::printf(
        "%d messages (data file %.1f MB, JSON %.1f MB, Markdown %.1f MB), median of %d "
        "runs:\n",
        kMessages, QFileInfo(data).size() / 1e6, QFileInfo(json).size() / 1e6,
        QFileInfo(markdown).size() / 1e6, runs);
    std::printf("  export to JSON      %8.1f ms  (CPU %.1f ms; goal < 1000)\n", exportJson,
                exportJsonCpu);
    std::printf("  export to Markdown  %8.1f ms  (CPU %.1f ms; goal < 1000)\n", exportMarkdown,
                exportMarkdownCpu);
    std::printf(
        "    of which: reading %.1f ms, ordering %.1f ms, JSON text %.1f ms, text and "
        "file %.1f ms\n",
        load, order, text, write);
    std::printf("  import of the JSON  %8.1f ms  (CPU %.1f ms; goal < 5000), %d messages added\n",
                import, importCpu, added);
    return added == kMessages ? 0 : 1;
}
