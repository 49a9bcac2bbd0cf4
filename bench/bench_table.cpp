// The message table at a typical size (1,000 messages) and at the largest one NUMBER allows
// (32,767): opening a data file with the program's five sort indexes, closing with a write,
// FindKey on the number index and on the temporary time order, a walk with Next, and the
// reminder check of one tick (and of a tick that makes up a whole day after a suspend).
// The messages are of a realistic size: a title of about 30 characters, a text of about 250,
// an address of 30 to 60 (32,767 of them make a data file of about 9 MB).
//
// BM_OpenMemory opens the file in a fresh process and reports what the open table costs in
// resident memory: the growth of VmRSS ("rss_growth", also per message) and the peak while
// opening ("peak_growth", from VmHWM).
//
// The saves report what one save writes: "wchar" (bytes handed to write calls) and
// "write_bytes" (bytes the storage was made to write, in whole pages) from /proc/self/io;
// SQLite's writes to the data file ("db_written") and to its rollback journal
// ("journal_written"); the journal's largest size ("journal_size") and the data file's size
// after ("file_size"). Also for 1,000 messages of 100 KB each ("large"). The files lie in
// $TMPDIR: on a tmpfs, write_bytes stays 0.
//
//   build/bench/bench_table [--benchmark_min_time=0.05]
//   build/bench/bench_table --benchmark_filter=Memory
//   build/bench/bench_table --benchmark_filter='Save(OneChange|WholeFile)/'

#include "ClientDataSet.h"
#include "DataFile.h"
#include "RealisticMessages.h"
#include "ReminderRules.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>

#include <cstdio>
#include <cstring>

using namespace pinleaf;
using bench::messageRecord;
using bench::timeOf;

namespace {

QTemporaryDir& tempDir() {
    static QTemporaryDir dir;
    return dir;
}

// A data file of `count` messages, written once per size; with `textBytes`, each message's
// text is about that long.
QString dataFile(int count, int textBytes = 0) {
    static std::map<std::pair<int, int>, QString> files;
    auto it = files.find({count, textBytes});
    if (it != files.end()) {
        return it->second;
    }
    quint32 seed = 1;
    const QString longText = textBytes > 0 ? bench::words(seed, textBytes) : QString();
    std::vector<Record> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        records.push_back(messageRecord(i));
        if (textBytes > 0) {
            records.back()[MESSAGE] = QString::number(i) + u' ' + longText;
        }
    }
    const QString path =
        tempDir().filePath(QStringLiteral("bench-%1-%2.cds").arg(count).arg(textBytes));
    datafile::write(path, records);
    return files.emplace(std::pair{count, textBytes}, path).first->second;
}

// SQLite's writes, counted by a file system layer laid over the default one: each file it
// opens keeps the real methods but for xWrite, which counts and passes on.
namespace sqlitewrites {

qint64 dbWritten = 0, journalWritten = 0, journalSize = 0;
sqlite3_vfs* real = nullptr;
sqlite3_vfs counting;

// Kept after the real file's own data.
struct Tag {
    const sqlite3_io_methods* methods;
    bool journal;
};

int tagOffset() {
    return (real->szOsFile + 7) & ~7;
}

Tag& tagOf(sqlite3_file* file) {
    return *reinterpret_cast<Tag*>(reinterpret_cast<char*>(file) + tagOffset());
}

int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    const Tag& tag = tagOf(file);
    if (tag.journal) {
        journalWritten += amount;
        journalSize = std::max(journalSize, qint64(offset) + amount);
    } else {
        dbWritten += amount;
    }
    return tag.methods->xWrite(file, data, amount, offset);
}

int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    static std::map<const sqlite3_io_methods*, sqlite3_io_methods> wrapped;
    const int rc = real->xOpen(real, name, file, flags, outFlags);
    if (file->pMethods) {
        tagOf(file) = {file->pMethods, (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0};
        auto [it, added] = wrapped.try_emplace(file->pMethods, *file->pMethods);
        it->second.xWrite = write;
        file->pMethods = &it->second;
    }
    return rc;
}

void install() {
    real = sqlite3_vfs_find(nullptr);
    counting = *real;
    counting.zName = "counting";
    counting.szOsFile = tagOffset() + int(sizeof(Tag));
    counting.xOpen = open;
    sqlite3_vfs_register(&counting, 1);
}

}  // namespace sqlitewrites

// "wchar" and "write_bytes" of /proc/self/io.
std::pair<qint64, qint64> processWrites() {
    QFile io(QStringLiteral("/proc/self/io"));
    qint64 wchar = -1, writeBytes = -1;
    if (io.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : io.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(':');
            if (parts.size() == 2 && parts[0] == "wchar") {
                wchar = parts[1].trimmed().toLongLong();
            } else if (parts.size() == 2 && parts[0] == "write_bytes") {
                writeBytes = parts[1].trimmed().toLongLong();
            }
        }
    }
    return {wchar, writeBytes};
}

// What the saves of a benchmark's loop wrote, per save: made before the loop, reports after.
class WriteMeter {
  public:
    WriteMeter() : process_(processWrites()) {
        sqlitewrites::dbWritten = sqlitewrites::journalWritten = sqlitewrites::journalSize = 0;
    }

    void report(benchmark::State& state, const QString& path) const {
        const auto [wchar, writeBytes] = processWrites();
        const auto perSave = [](qint64 bytes) {
            return benchmark::Counter(double(bytes), benchmark::Counter::kAvgIterations,
                                      benchmark::Counter::kIs1024);
        };
        const auto once = [](qint64 bytes) {
            return benchmark::Counter(double(bytes), benchmark::Counter::kDefaults,
                                      benchmark::Counter::kIs1024);
        };
        state.counters["wchar"] = perSave(wchar - process_.first);
        state.counters["write_bytes"] = perSave(writeBytes - process_.second);
        state.counters["db_written"] = perSave(sqlitewrites::dbWritten);
        state.counters["journal_written"] = perSave(sqlitewrites::journalWritten);
        state.counters["journal_size"] = once(sqlitewrites::journalSize);
        state.counters["file_size"] = once(QFile(path).size());
    }

  private:
    std::pair<qint64, qint64> process_;
};

// Opens the file as the program does: the five sort indexes, then "NumberAs" in force.
std::unique_ptr<TClientDataSet> openTable(const QString& path) {
    auto table = std::make_unique<TClientDataSet>();
    table->SetFileName(path);
    table->AfterOpen = [](TClientDataSet& t) {
        t.AddIndex(QStringLiteral("TitleDe"), QStringLiteral("TITLE"), true);
        t.AddIndex(QStringLiteral("NumberAs"), QStringLiteral("NUMBER"), false);
        t.AddIndex(QStringLiteral("NumberDe"), QStringLiteral("NUMBER"), true);
        t.AddIndex(QStringLiteral("DateDe"), QStringLiteral("DATE"), true);
        t.AddIndex(QStringLiteral("TimeDe"), QStringLiteral("TIME"), true);
        t.SetIndexName(QStringLiteral("NumberAs"));
    };
    table->Open();
    return table;
}

void BM_Open(benchmark::State& state) {
    const QString path = dataFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<TClientDataSet> table = openTable(path);
        benchmark::DoNotOptimize(table->RecordCount());
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A figure of /proc/self/status, in bytes ("VmRSS", "VmHWM").
qint64 statusBytes(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

// What opening `path` costs in a fresh process (this program run with --measure-open): the
// resident memory before, after, and at its peak. A small file is opened and closed first, so
// that what any first opening sets up once (SQLite, the locale) is not counted.
int measureOpen(const QString& path, const QString& warmUp) {
    openTable(warmUp).reset();
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly)) {
        reset.write("5");  // the peak counts from here
        reset.close();
    }
    const qint64 before = statusBytes("VmRSS");
    std::unique_ptr<TClientDataSet> table = openTable(path);
    benchmark::DoNotOptimize(table->RecordCount());
    std::printf("%lld %lld %lld\n", static_cast<long long>(before),
                static_cast<long long>(statusBytes("VmRSS")),
                static_cast<long long>(statusBytes("VmHWM")));
    return 0;
}

void BM_OpenMemory(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QString path = dataFile(count);
    long long before = -1, after = -1, peak = -1;
    for (auto _ : state) {
        const QByteArray command = "'" +
                                   QFile::encodeName(QCoreApplication::applicationFilePath()) +
                                   "' --measure-open '" + QFile::encodeName(path) + "' '" +
                                   QFile::encodeName(dataFile(1)) + "'";
        FILE* child = ::popen(command.constData(), "r");
        if (!child || std::fscanf(child, "%lld %lld %lld", &before, &after, &peak) != 3) {
            state.SkipWithError("the measuring process failed");
        }
        if (child) {
            ::pclose(child);
        }
    }
    const double growth = double(after - before);
    state.counters["rss_growth"] =
        benchmark::Counter(growth, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["peak_growth"] = benchmark::Counter(
        double(peak - before), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["bytes_per_message"] = growth / count;
    state.counters["file_size"] = benchmark::Counter(
        double(QFile(path).size()), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

void BM_CloseWithWrite(benchmark::State& state) {
    const QString path = dataFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TClientDataSet> table = openTable(path);
        state.ResumeTiming();
        table->Edit();
        table->Post();
        table->Close();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The title of the current message changed and posted.
void postOneChange(TClientDataSet& table, int i) {
    table.Edit();
    table.FieldByName(QStringLiteral("TITLE")).SetAsString(QStringLiteral("change %1").arg(i));
    table.Post();
}

// One posted change saved: written in place, only the changed row.
void BM_SaveOneChange(benchmark::State& state, int textBytes) {
    const int count = static_cast<int>(state.range(0));
    const QString path = dataFile(count, textBytes);
    std::unique_ptr<TClientDataSet> table = openTable(path);
    int i = 0;
    const WriteMeter meter;
    for (auto _ : state) {
        postOneChange(*table, ++i);
        table->SaveChanges();
    }
    meter.report(state, path);
}

// The same, as the program does it: the interface thread only hands the changed row over;
// the writing (timed apart, not counted here) runs on a worker thread.
void BM_SaveOneChangeInBackground(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::unique_ptr<TClientDataSet> table = openTable(dataFile(count));
    int i = 0;
    for (auto _ : state) {
        postOneChange(*table, ++i);
        table->SaveChangesInBackground();
        state.PauseTiming();
        table->WaitForSaves();
        state.ResumeTiming();
    }
}

// The same change saved by writing the whole file anew (to another path, as the saving
// prompt, recovery files and conflict copies do): what every save cost before.
void BM_SaveWholeFile(benchmark::State& state, int textBytes) {
    const int count = static_cast<int>(state.range(0));
    std::unique_ptr<TClientDataSet> table = openTable(dataFile(count, textBytes));
    const QString copy = dataFile(count, textBytes) + QStringLiteral(".copy");
    int i = 0;
    const WriteMeter meter;
    for (auto _ : state) {
        table->Edit();
        table->FieldByName(QStringLiteral("TITLE"))
            .SetAsString(QStringLiteral("change %1").arg(++i));
        table->Post();
        datafile::write(copy, table->PostedRecords());
    }
    meter.report(state, copy);
}

// Every record made as values at once (what a daily backup or a copy to another path takes).
void BM_PostedRecords(benchmark::State& state) {
    std::unique_ptr<TClientDataSet> table = openTable(dataFile(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(table->PostedRecords());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FindKeyNumber(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::unique_ptr<TClientDataSet> table = openTable(dataFile(count));
    int i = 0;
    for (auto _ : state) {
        i = (i + 7919) % count;
        benchmark::DoNotOptimize(table->FindKey(FieldValue(i)));
    }
}

void BM_FindKeyTime(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::unique_ptr<TClientDataSet> table = openTable(dataFile(count));
    table->SetIndexFieldNames(QStringLiteral("TIME"));
    std::vector<FieldValue> keys;
    for (int i = 0; i < 1024; ++i) {
        keys.emplace_back(timeOf((i * 7919) % count));
    }
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table->FindKey(keys[k++ % keys.size()]));
    }
}

void BM_WalkNext(benchmark::State& state) {
    std::unique_ptr<TClientDataSet> table = openTable(dataFile(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        int seen = 0;
        table->First();
        while (!table->Eof()) {
            ++seen;
            table->Next();
        }
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The table's part of one reminder tick, as Timer4Timer does it: the temporary TIME order
// (finishing an edit), the look at the seconds since the last tick for a message due on its
// day, and the chosen order put back. Each tick is one second later than the one before.
bool remindTick(TClientDataSet& table, ReminderSchedule& schedule, WallSecond now) {
    table.SetIndexFieldNames(QStringLiteral("TIME"));
    bool found = false;
    for (const SecondSpan& span : schedule.spansUpTo(now)) {
        found = table.FindRange(
            span.first.toString(QStringLiteral("hh:mm:ss")),
            span.last.toString(QStringLiteral("hh:mm:ss")), [&](const Record& record) {
                const QString* text = std::get_if<QString>(&record[TIME]);
                const QDate* date = std::get_if<QDate>(&record[DATE]);
                return text && date && *date == span.date && dueTime(*text).isValid();
            });
        if (found) {
            break;
        }
    }
    schedule.markExamined(now);
    table.SetIndexName(QStringLiteral("NumberAs"));
    return found;
}

void BM_ReminderTick(benchmark::State& state) {
    std::unique_ptr<TClientDataSet> table = openTable(dataFile(static_cast<int>(state.range(0))));
    ReminderSchedule schedule;
    // A day none of the messages is dated: every tick looks and finds nothing due.
    WallSecond now = wallSecond(QDate(2030, 1, 1), QTime(8, 0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(remindTick(*table, schedule, ++now));
    }
}

// The first tick after a day's suspend: 86,400 seconds looked at in one walk of the TIME
// order (every message's time lies in the day).
void BM_ReminderTickAfterADay(benchmark::State& state) {
    std::unique_ptr<TClientDataSet> table = openTable(dataFile(static_cast<int>(state.range(0))));
    WallSecond now = wallSecond(QDate(2030, 1, 1), QTime(8, 0));
    for (auto _ : state) {
        ReminderSchedule schedule;
        schedule.markExamined(now);
        now += kMakeUpLimit;
        benchmark::DoNotOptimize(remindTick(*table, schedule, now));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_OpenMemory)->Arg(1000)->Arg(32767)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseWithWrite)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);
constexpr int kLargeText = 100 * 1024;
BENCHMARK_CAPTURE(BM_SaveOneChange, realistic, 0)
    ->Arg(1000)
    ->Arg(32767)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveOneChange, large, kLargeText)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOneChangeInBackground)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveWholeFile, realistic, 0)
    ->Arg(1000)
    ->Arg(32767)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveWholeFile, large, kLargeText)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostedRecords)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindKeyNumber)->Arg(1000)->Arg(32767);
BENCHMARK(BM_FindKeyTime)->Arg(1000)->Arg(32767);
BENCHMARK(BM_WalkNext)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReminderTick)->Arg(1000)->Arg(32767);
BENCHMARK(BM_ReminderTickAfterADay)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--measure-open") == 0) {
        return measureOpen(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]));
    }
    sqlitewrites::install();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
