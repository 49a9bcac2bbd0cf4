/*
 * Adds the Import and Export commands to the Extra menu and carries out both. An import is queued
 * in waiting_ while another runs or the data file is closed. Otherwise it becomes a Batch that a
 * detached thread fills while a single-shot timer limits how long it may take. The
 * QFutureWatcher's finished signal brings the work back to the interface thread for finishImport,
 * which then starts anything queued meanwhile. The timer, by contrast, gives the batch up and
 * drops it from running_. Export overlays the open notes' texts on the posted records and writes
 * them in the chosen order.
 */
#include "ExchangeController.h"

#include "ClientDataSet.h"
#include "DataFileSession.h"
#include "Dialogs.h"
#include "ExchangeForm.h"
#include "Export.h"
#include "PathText.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMenu>
#include <QPromise>
#include <QTimer>

#include <thread>

namespace pinleaf {

using namespace exchange;

// One import: the paths, what the worker read of them, and the flag that stops it.
struct ExchangeController::Batch {
    // Absolute paths, in the order they are read.
    QStringList paths;
    // Set by the timer or the destructor; the worker checks it before each path, and the reader
    // receives it too.
    std::atomic_bool cancelled{false};
    // One entry per path read, in path order. The worker stops pushing at the first cancel, so the
    // list may be shorter than paths.
    std::vector<SourceContents> read;  // the worker's until the future has finished
    // Parented to the controller; deleted later once finished or given up.
    QFutureWatcher<void>* watcher = nullptr;
};

ExchangeController::ExchangeController(const Controls& controls, DataFileSession& session,
                                       const Dialogs& dialogs, QObject* parent)
    : QObject(parent), controls_(controls), session_(session), dialogs_(dialogs) {
    import1_ = new QAction(QStringLiteral("&Import..."), this);
    import1_->setObjectName(QStringLiteral("Import1"));
    // "S&end to" of the same menu has E: the key stays its own.
    export1_ = new QAction(QStringLiteral("E&xport..."), this);
    export1_->setObjectName(QStringLiteral("Export1"));
    // After "Open...", the other command on whole files.
    const QList<QAction*> entries = controls_.Extra1->actions();
    const qsizetype open = entries.indexOf(controls_.Open2);
    // The entry after "Open...", or null when "Open..." is absent or last, in which case both
    // actions are appended.
    QAction* before = open >= 0 && open + 1 < entries.size() ? entries.at(open + 1) : nullptr;
    controls_.Extra1->insertAction(before, import1_);
    // Both go before the same entry, so Import comes first and Export follows it.
    controls_.Extra1->insertAction(before, export1_);
    connect(import1_, &QAction::triggered, this, &ExchangeController::Import1Click);
    connect(export1_, &QAction::triggered, this, &ExchangeController::Export1Click);

    prompt_ = new ExchangeForm(controls_.MainForm);
    importTimer_ = new QTimer(this);
    importTimer_->setObjectName(QStringLiteral("ImportTimer"));
    importTimer_->setSingleShot(true);
    // One shot per batch, 60000 ms, restarted by each StartImport.
    importTimer_->setInterval(kReadTimeLimitMs);
    connect(importTimer_, &QTimer::timeout, this, &ExchangeController::ImportTimerTimer);
    // An import asked for before the data file was open starts at its opening.
    connect(&session_, &DataFileSession::opened, this, [this] {
        if (!waiting_.isEmpty()) {
            // The queue is emptied before StartImport runs, so paths it queues again are not
            // doubled.
            const QStringList paths = std::exchange(waiting_, {});
            StartImport(paths);
        }
    });
}

ExchangeController::~ExchangeController() {
    if (running_) {
        // The detached worker owns its own share of the batch, so only the flag is set. The worker
        // stops at its next check.
        running_->cancelled = true;
    }
}

void ExchangeController::tell(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    dialogs_.ShowWarning(shown);
}

void ExchangeController::Import1Click() {
    if (Importing()) {
        tell(QStringLiteral("Notes are being imported already."));
        return;
    }
    // Where the programs keep their notes, the first that exists, as the first guess.
    const QString home = QDir::homePath();
    QString guess = home;
    for (const QString& place :
         {QStringLiteral("/.config/xpad"), QStringLiteral("/.local/share/gnote"),
          QStringLiteral("/.local/share/tomboy-ng"), QStringLiteral("/.local/share/notes"),
          QStringLiteral("/.config/sticky/notes.json")}) {
        if (QFileInfo::exists(home + place)) {
            guess = home + place;
            break;
        }
    }
    // The callback always reports success; how the import went is told later, by finishImport or
    // the timer.
    prompt_->AskForImport(importPromptText(), guess, [this](const QString& path) {
        StartImport({path});
        return true;
    });
}

void ExchangeController::StartImport(const QStringList& paths) {
    if (paths.isEmpty()) {
        return;
    }
    if (Importing()) {
        // Paths asked for during a running import are started by the finished handler once it
        // ends.
        waiting_ += paths;
        return;
    }
    if (!controls_.ClientDataSet1->Active()) {
        // Started by the session's opened signal.
        waiting_ += paths;
        return;
    }
    auto batch = std::make_shared<Batch>();
    for (const QString& path : paths) {
        // Resolved now, against the current directory at the time of asking.
        batch->paths << QFileInfo(path).absoluteFilePath();
    }
    running_ = batch;
    batch->watcher = new QFutureWatcher<void>(this);
    QPromise<void> promise;
    batch->watcher->setFuture(promise.future());
    // Connected before the thread starts, so the finished signal can't be missed.
    connect(batch->watcher, &QFutureWatcherBase::finished, this, [this, batch] {
        batch->watcher->deleteLater();
        // The timer has given up on any batch no longer in running_, so only the current batch is
        // finished here.
        if (running_ == batch) {
            importTimer_->stop();
            running_.reset();
            finishImport(batch);
        }
        // Queued paths start only after the current batch is cleared, whether or not this batch
        // was finished.
        if (!Importing() && !waiting_.isEmpty()) {
            StartImport(std::exchange(waiting_, {}));
        }
    });
    // The test reader when one is set, else readSource.
    SourceReader reader = reader_ ? reader_ : SourceReader(&readSource);
    // Another program's files may lie on a slow or hung disk: the worker is never waited for.
    std::thread([batch, reader, promise = std::move(promise)]() mutable {
        promise.start();
        for (const QString& path : batch->paths) {
            if (batch->cancelled) {
                break;
            }
            // Only the worker touches read until promise.finish(); the interface thread reads it
            // only after the watcher reports finished.
            batch->read.push_back(reader(path, &batch->cancelled));
        }
        promise.finish();
    }).detach();
    importTimer_->start();
}

void ExchangeController::ImportTimerTimer() {
    if (!running_) {
        return;
    }
    running_->cancelled = true;
    // The watcher is disconnected so a late finish never reaches finishImport. The worker may
    // still be running and keeps the batch alive.
    running_->watcher->disconnect(this);
    running_->watcher->deleteLater();
    const QStringList paths = running_->paths;
    running_.reset();
    QStringList names;
    for (const QString& path : paths) {
        names << QStringLiteral("\u2018%1\u2019").arg(shortPath(path));
    }
    const QString report =
        QStringLiteral(
            "Reading %1 took longer than %2 seconds and was given up; nothing was "
            "imported.")
            .arg(names.join(QStringLiteral(", ")))
            .arg(kReadTimeLimitMs / 1000);
    tell(report);
    emit importFinished(report);
}

void ExchangeController::finishImport(const std::shared_ptr<Batch>& batch) {
    std::vector<SourceNote> notes;
    std::vector<SourceReport> reports;
    for (int i = 0; i < int(batch->read.size()); ++i) {
        SourceContents& contents = batch->read[i];
        // paths.value(i) gives an empty string past the end; index i of read belongs to path i.
        reports.push_back({batch->paths.value(i), contents.program, int(contents.notes.size()),
                           contents.emptyNotes, contents.problems});
        for (SourceNote& note : contents.notes) {
            notes.push_back(std::move(note));
        }
    }
    ImportOutcome outcome;
    TClientDataSet& table = *controls_.ClientDataSet1;
    // Checked again because the data file may have closed while the files were read. The reports
    // gathered above are then dropped.
    if (!table.Active()) {
        const QString report = QStringLiteral("No data file is open; nothing was imported.");
        tell(report);
        emit importFinished(report);
        return;
    }
    try {
        // On an exception, outcome stays default, so no notes are shown below.
        outcome = addNotes(table, session_.UndockedNumbers(), notes);
    } catch (const std::exception& e) {
        // What came in before stays; the rest is told.
        tell(QString::fromUtf8(e.what()));
    }
    if (undock_) {
        for (const auto& [number, place] : outcome.shown) {
            undock_(number, place);
        }
    }
    const QString report = importReport(reports, outcome);
    tell(report);
    emit importFinished(report);
}

void ExchangeController::Export1Click() {
    if (!controls_.ClientDataSet1->Active()) {
        return;
    }
    const QFileInfo data(session_.DataFilePath());
    // Only the last suffix is replaced: "/x/a.b.dat" gives "/x/a.b.md".
    const QString guess =
        data.absoluteDir().filePath(data.completeBaseName() + QStringLiteral(".md"));
    prompt_->AskForExport(exportPromptText(), guess,
                          [this](const QString& path) { return ExportTo(path); });
}

bool ExchangeController::ExportTo(const QString& target) {
    TClientDataSet& table = *controls_.ClientDataSet1;
    if (!table.Active()) {
        return false;
    }
    if (!exportFormatOf(target)) {
        dialogs_.ShowError(
            QStringLiteral("Cannot export to \u2018%1\u2019: the name must end in .md or .json.")
                .arg(shortPath(target)));
        return false;
    }
    // Only an existing regular file asks for confirmation.
    if (QFileInfo(target).isFile() &&
        !dialogs_.Confirm(QStringLiteral("\u2018%1\u2019 exists. Do you want to replace it?")
                              .arg(shortPath(target)))) {
        return false;
    }
    // What is typed counts, and what the notes hold.
    table.CheckBrowseMode();
    std::vector<Record> records = table.PostedRecords();
    const std::vector<datafile::MessageStamp> stamps = table.PostedStamps();
    if (openNotes_) {
        for (const OpenNote& note : openNotes_()) {
            for (Record& record : records) {
                // Matched by NUMBER when it holds an int; only the first matching record takes the
                // note.
                const int* number = std::get_if<int>(&record[NUMBER]);
                if (number && *number == note.number) {
                    // An empty note text becomes an empty field value rather than an empty string.
                    record[MESSAGE] = note.text.isEmpty() ? FieldValue{} : FieldValue(note.text);
                    record[LOCKED] = note.locked;
                    record[FINISHED] = note.finished;
                    break;
                }
            }
        }
    }
    try {
        writeExport(target, inChosenOrder(records, stamps, session_.MarkedSortChoice()));
    } catch (const ExportError& e) {
        dialogs_.ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    tell(QStringLiteral("%1 %2 exported to \u2018%3\u2019.")
             .arg(records.size())
             .arg(records.size() == 1 ? QStringLiteral("message was")
                                      : QStringLiteral("messages were"))
             .arg(shortPath(target)));
    return true;
}

}  // namespace pinleaf
