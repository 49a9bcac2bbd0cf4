// Export and import of a full data file: 32,767 realistic messages exported to JSON and to
// Markdown (goal: under a second each), and the JSON imported into an empty message table
// (goal: under five seconds), as "Import..." reads and adds it.
//
//     build/bench/bench_exchange [runs]
//
// Prints the median of the runs for each step, in milliseconds.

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
#include <functional>
#include <vector>

using namespace pinleaf;

namespace {

double medianMs(int runs, const std::function<void()>& step) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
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
    const double exportMarkdown = medianMs(runs, [&] {
        exchange::exportDataFile(data, markdown, {SortField::Title, true});
    });
    int added = 0;
    const double import = medianMs(runs, [&] {
        const exchange::SourceContents contents = exchange::readSource(json);
        TClientDataSet table;
        table.CreateDataSet();
        added = exchange::addNotes(table, {}, contents.notes).added;
    });
    std::printf(
        "%d messages (data file %.1f MB, JSON %.1f MB, Markdown %.1f MB), median of %d "
        "runs:\n",
        kMessages, QFileInfo(data).size() / 1e6, QFileInfo(json).size() / 1e6,
        QFileInfo(markdown).size() / 1e6, runs);
    std::printf("  export to JSON      %8.1f ms  (goal < 1000)\n", exportJson);
    std::printf("  export to Markdown  %8.1f ms  (goal < 1000)\n", exportMarkdown);
    std::printf("  import of the JSON  %8.1f ms  (goal < 5000), %d messages added\n", import,
                added);
    return added == kMessages ? 0 : 1;
}
