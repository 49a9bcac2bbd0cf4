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
//   build/bench/bench_table [--benchmark_min_time=0.05]
//   build/bench/bench_table --benchmark_filter=Memory

#include "ClientDataSet.h"
#include "DataFile.h"
#include "RealisticMessages.h"
#include "ReminderRules.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <benchmark/benchmark.h>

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

// A data file of `count` messages, written once per size.
QString dataFile(int count) {
    static std::map<int, QString> files;
    auto it = files.find(count);
    if (it != files.end()) {
        return it->second;
    }
    std::vector<Record> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        records.push_back(messageRecord(i));
    }
    const QString path = tempDir().filePath(QStringLiteral("bench-%1.cds").arg(count));
    datafile::write(path, records);
    return files.emplace(count, path).first->second;
}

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
void BM_SaveOneChange(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::unique_ptr<TClientDataSet> table = openTable(dataFile(count));
    int i = 0;
    for (auto _ : state) {
        postOneChange(*table, ++i);
        table->SaveChanges();
    }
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
void BM_SaveWholeFile(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::unique_ptr<TClientDataSet> table = openTable(dataFile(count));
    const QString copy = dataFile(count) + QStringLiteral(".copy");
    int i = 0;
    for (auto _ : state) {
        table->Edit();
        table->FieldByName(QStringLiteral("TITLE"))
            .SetAsString(QStringLiteral("change %1").arg(++i));
        table->Post();
        datafile::write(copy, table->PostedRecords());
    }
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
BENCHMARK(BM_SaveOneChange)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOneChangeInBackground)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWholeFile)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
