#include "DataFileSession.h"

#include "Backups.h"
#include "BrowseU.h"
#include "ClientDataSet.h"
#include "Clock.h"
#include "DataFile.h"
#include "Dialogs.h"
#include "ErrorReport.h"
#include "FirstDataFile.h"
#include "OpenU.h"
#include "OutsideChangeWatcher.h"
#include "PromptTexts.h"
#include "Recovery.h"
#include "Settings.h"
#include "SortMenu.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

#include <malloc.h>

namespace pinleaf {

namespace {

// The owner of the unsaved edit of the main window in the data file.
const QString kEditOwner = QStringLiteral("edit");

QString absolute(const QString& path) {
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

}  // namespace

DataFileSession::DataFileSession(const Controls& controls, TRegIniFile& settings,
                                 const Dialogs& dialogs, QObject* parent)
    : QObject(parent), controls_(controls), settings_(settings), dialogs_(dialogs) {
    TClientDataSet& table = *controls_.ClientDataSet1;
    // The program checks the file's structure only after a use of it that did not end well.
    table.SetStructureCheck(datafile::StructureCheck::AfterUncleanEnd);
    table.BeforeOpen = [this](TClientDataSet&) { ClientDataSet1BeforeOpen(); };
    table.AfterOpen = [this](TClientDataSet&) { ClientDataSet1AfterOpen(); };

    // A posted change reaches the data file about a second later.
    connect(controls_.SaveTimer, &QTimer::timeout, this, &DataFileSession::SaveTimerTimer);
    connect(&table, &TClientDataSet::tableChanged, this, [this] {
        if (!controls_.SaveTimer->isActive()) {
            controls_.SaveTimer->start();
        }
    });

    sortMenu_ = new SortMenu({.Title1 = controls_.Title1,
                              .Number1 = controls_.Number1,
                              .Date1 = controls_.Date1,
                              .Time1 = controls_.Time1,
                              .Ascending1 = controls_.Ascending1,
                              .Descending1 = controls_.Descending1},
                             table, this);
    connect(controls_.Open2, &QAction::triggered, this, &DataFileSession::Open2Click);

    // The message being typed reaches the data file within a second and a half.
    editTimer_ = new QTimer(this);
    editTimer_->setObjectName(QStringLiteral("EditTimer"));
    editTimer_->setSingleShot(true);
    editTimer_->setInterval(1500);
    connect(editTimer_, &QTimer::timeout, this, &DataFileSession::KeepEditInProgress);
    connect(&table, &TClientDataSet::dataChanged, this, [this] {
        if (editInProgress() && !editTimer_->isActive()) {
            editTimer_->start();
        }
    });
    connect(&table, &TClientDataSet::saved, this, [this] { saveFailureReported_ = false; });
    connect(&table, &TClientDataSet::saveFailed, this, &DataFileSession::saveFailed);
    // Posted (or deleted), the edit is among the messages: the next write leaves it out.
    connect(&table, &TClientDataSet::tableChanged, this,
            [this] { this->table().ForgetUnsaved(kEditOwner); });

    outside_ = new OutsideChangeWatcher(
        table,
        {.dataFilePath = [this] { return dataFilePath_; },
         .editInProgress = [this] { return editInProgress(); },
         .showMessage = [this](int number) { return ShowMessage(number); },
         .applySortOrder = [this] { ApplySortOrder(); },
         .tell = [this](const QString& text) { tell(text); },
         .notice =
             [this](const QString& line) {
                 // Without the notice strip (tools, some tests) told as any other news.
                 if (dialogs_.notice && !terminating_ && !windowless_) {
                     dialogs_.Tell(line);
                 } else {
                     tell(line);
                 }
             },
         .saveRecoveryFile = [this] { return SaveRecoveryFile(); },
         .messagesMoved =
             [this](const std::map<int, int>& renumbered, const std::map<int, Record>& removed) {
                 if (messagesMoved_) {
                     messagesMoved_(renumbered, removed);
                 }
             }},
        this);
}

TClientDataSet& DataFileSession::table() const {
    return *controls_.ClientDataSet1;
}

void DataFileSession::setPrompts(TBrowseForm* browse, TOpenForm* open) {
    browseForm_ = browse;
    openForm_ = open;
}

void DataFileSession::ChooseDataFile(const QStringList& arguments, bool firstStart) {
    const QString argument = arguments.value(1);
    if (!argument.isEmpty() && QFileInfo(argument).isFile()) {
        dataFilePath_ = absolute(argument);
    } else {
        dataFilePath_ = settings::read(settings_, settings::kFileLocation);
        if (firstStart && dataFilePath_ == settings::defaultDataFile()) {
            dataFilePath_ = createFirstDataFile(dataFilePath_);
        } else if (QFileInfo(dataFilePath_).isFile()) {
            dataFilePath_ = absolute(dataFilePath_);
        }
    }
    dataFilePending_ = true;
}

void DataFileSession::FormShow() {
    if (!dataFilePending_) {
        return;
    }
    QWindow* window = controls_.MainForm->windowHandle();
    if (openAfterFirstPaint_ && !painted_ && window) {
        // The window is painted when it is first exposed; the file opens right after. Should
        // no exposure come (a window system that never exposes a window it maps), the file
        // opens a moment later all the same.
        if (!openQueued_) {
            openQueued_ = true;
            window->installEventFilter(this);
            QTimer::singleShot(1000, this, &DataFileSession::openAfterPaint);
        }
        return;
    }
    OpenDataFile();
}

bool DataFileSession::eventFilter(QObject* watched, QEvent* event) {
    QWindow* window = controls_.MainForm->windowHandle();
    if (watched == window && event->type() == QEvent::Expose && window->isExposed()) {
        // The window paints itself as this exposure is handled; the file opens once it has.
        window->removeEventFilter(this);
        QTimer::singleShot(0, this, &DataFileSession::openAfterPaint);
    }
    return QObject::eventFilter(watched, event);
}

void DataFileSession::openAfterPaint() {
    if (painted_) {
        return;
    }
    painted_ = true;
    if (QWindow* window = controls_.MainForm->windowHandle()) {
        window->removeEventFilter(this);
    }
    // Hidden again meanwhile: the next showing opens the file.
    if (dataFilePending_ && controls_.MainForm->isVisible()) {
        OpenDataFile();
    }
}

bool DataFileSession::tryOpen(const QString& enteredPath) {
    const QString path = absolute(enteredPath);
    dataFilePath_ = path;
    try {
        table().SetFileName(path);
        table().Open();
    } catch (const std::exception& error) {
        // Not a data file: the table stays closed and the prompt open for another try.
        ShowError(ExceptionText(error));
        return false;
    }
    return true;
}

void DataFileSession::OpenDataFile() {
    if (QFileInfo(dataFilePath_).isFile()) {
        try {
            table().SetFileName(dataFilePath_);
            table().Open();
        } catch (const std::exception& error) {
            // The table stays closed and the file pending: the next showing tries again,
            // unless the user takes a backup of the file.
            if (!offerBackup(ExceptionText(error))) {
                return;
            }
        }
    } else if (browseForm_) {
        // Ask for the data file; cancelling ends the program.
        const bool opened = browseForm_->Ask(true, openingPromptText(dataFilePath_), dataFilePath_,
                                             [this](const QString& path) { return tryOpen(path); });
        // The path entered last is the data file's path, whatever followed.
        dataFilePath_ = browseForm_->EnteredPath();
        if (!opened) {
            // Closing the main window ends the program through the exit save. It closes once
            // the showing that asked for the data file is over.
            QTimer::singleShot(0, controls_.MainForm,
                               [form = controls_.MainForm] { form->close(); });
            return;
        }
    } else {
        // No prompt to ask with: the window stays hidden until there is a data file.
        controls_.MainForm->hide();
        return;
    }

    // Before the notes come back, so that they show the messages brought back.
    offerRecovery();
    emit opened();

    // The message of the last exit again; else the first of the chosen order.
    if (!ShowMessage(settings::read(settings_, settings::kRecordNumber))) {
        table().First();
    }

    dataFilePending_ = false;
}

void DataFileSession::ClientDataSet1BeforeOpen() {
    // The changes made here are stamped with this installation's identity, made once per
    // settings store (at the first opening, so that a new user's settings are still empty when
    // the first start is told from the others).
    QString installation = settings::read(settings_, settings::kInstallationId);
    if (installation.isEmpty()) {
        QByteArray bytes(16, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                              bytes.size() / int(sizeof(quint32)));
        installation = QString::fromLatin1(bytes.toHex());
        settings::write(settings_, settings::kInstallationId, installation);
    }
    table().SetInstallationId(installation);
    // Opening never asks for an index of the previous file.
    table().SetIndexName(QString());
}

void DataFileSession::ClientDataSet1AfterOpen() {
    // Whatever the table was saved to, it is on the file just read now.
    outside_->ForgetConflictCopy();
    sortMenu_->CreateSortIndexes();
    ApplySortOrder();
    rememberedPath_ = absolute(table().FileName());
    keepDailyBackup();
    recoverEditInProgress();
    outside_->Watch();
    // Conflict copies that sync tools left beside the file are merged once the opening is over;
    // the copies merged more than a month ago go.
    if (!std::exchange(mergedCopiesPruned_, true)) {
        pruneMergedCopies(Now());
    }
    QTimer::singleShot(0, this, [this] { MergeConflictCopies(); });
    const QString problem = datafile::saveProblem(table().FileName());
    if (!problem.isEmpty()) {
        // Said once, at the opening: the user should know before typing.
        saveFailureReported_ = true;
        tell(QStringLiteral("Changes cannot be saved to the data file %1: %2.")
                 .arg(quotedPath(table().FileName()), problem));
    } else {
        saveFailureReported_ = false;
    }
}

void DataFileSession::recoverEditInProgress() {
    for (const datafile::UnsavedRecord& edit : table().UnsavedOnOpen()) {
        if (edit.owner != kEditOwner) {
            continue;
        }
        // The program ended while a message was being typed: what was typed goes into it.
        const FieldValue number = edit.record.at(NUMBER);
        table().SetIndexName(kNumberAs);
        if (!isNull(number) && table().FindKey(number)) {
            table().Edit();
            const std::vector<FieldDef>& definitions = messageFields();
            for (std::size_t f = 0; f < definitions.size(); ++f) {
                table().FieldByName(definitions[f].name).SetValue(edit.record[f]);
            }
            table().Post();
        } else {
            table().InsertRecord(edit.record);
        }
        ApplySortOrder();
        table().ForgetUnsaved(kEditOwner);
        std::fprintf(stderr,
                     "Pinleaf: message %s was being typed when Pinleaf last ended; what was typed "
                     "has been put back into it.\n",
                     qPrintable(isNull(number) ? QStringLiteral("?")
                                               : table().FieldByName(fields::kNumber).AsString()));
    }
}

bool DataFileSession::editInProgress() const {
    return table().Active() &&
           (table().State() == DataSetState::Edit || table().State() == DataSetState::Insert) &&
           table().Modified();
}

void DataFileSession::KeepEditInProgress() {
    if (!editInProgress() || !QFileInfo(table().FileName()).isFile()) {
        return;
    }
    try {
        table().KeepUnsaved(kEditOwner, table().CurrentRecord());
    } catch (const DataFileChanged&) {
        outside_->ResolveConflict();
    } catch (const std::exception& error) {
        // The failure is told by the save of the posted change.
        std::fprintf(stderr, "Pinleaf: %s\n", error.what());
    }
}

void DataFileSession::CheckOutsideChange() {
    outside_->CheckOutsideChange();
}

void DataFileSession::MergeConflictCopies() {
    outside_->MergeConflictCopies();
}

void DataFileSession::tell(const QString& text) {
    if (terminating_ || windowless_) {
        std::fprintf(stderr, "Pinleaf: %s\n",
                     qPrintable(QString(text).replace(QLatin1Char('\r'), QLatin1Char(' '))));
    } else {
        ShowError(text);
    }
}

SortChoice DataFileSession::MarkedSortChoice() const {
    return sortMenu_->MarkedSortChoice();
}

void DataFileSession::MarkSortChoice(SortChoice choice) {
    sortMenu_->MarkSortChoice(choice);
}

bool DataFileSession::ShowMessage(int number) {
    table().SetIndexName(kNumberAs);
    const bool found = number >= kLowestMessageNumber && number <= kHighestMessageNumber &&
                       table().FindKey(number);
    ApplySortOrder();
    return found;
}

void DataFileSession::ApplySortOrder() {
    sortMenu_->ApplySortOrder();
}

void DataFileSession::SaveTimerTimer() {
    // Posted changes reach the disk within a second or two, so a crash or a power cut loses
    // at most the message being typed. A file that has gone is left to the exit save.
    if (!table().Active() || !table().ChangedSinceWrite() ||
        !QFileInfo(table().FileName()).isFile()) {
        return;
    }
    // Written on a worker thread; saveDone() or saveFailed() follows.
    try {
        table().SaveChangesInBackground();
    } catch (const std::exception& error) {
        saveFailed(QString::fromUtf8(error.what()), dynamic_cast<const DataFileChanged*>(&error));
    }
}

void DataFileSession::saveFailed(const QString& message, bool changedOutside) {
    if (changedOutside) {
        outside_->ResolveConflict();
        return;
    }
    std::fprintf(stderr, "Pinleaf: %s\n", qPrintable(message));
    // Told once; the changes stay in the window and the next change tries again.
    if (!saveFailureReported_) {
        saveFailureReported_ = true;
        tell(message +
             QStringLiteral("\rPinleaf keeps your changes and tries again at the next change."));
    }
}

bool DataFileSession::trySwitch(const QString& enteredPath) {
    const QString path = absolute(enteredPath);
    const QString previous = dataFilePath_;
    // A conflict copy in use stands in for the data file.
    const QString previousCopy = outside_->ConflictCopy();
    const QString previousFile = previousCopy.isEmpty() ? previous : previousCopy;
    const bool wasOpen = table().Active();
    const bool message = wasOpen && !MessageIsBlank(table());
    const int number = message ? table().FieldByName(fields::kNumber).AsInteger() : 0;
    try {
        // An edit in progress is kept: changed fields are posted before the old file is written.
        table().CheckBrowseMode();
        // Written to the old file when it changed.
        table().Close();
    } catch (const std::exception& error) {
        // The old file cannot be written: it stays open, nothing changes.
        ShowError(ExceptionText(error));
        return false;
    }

    dataFilePath_ = path;
    table().SetFileName(path);
    try {
        table().Open();
    } catch (const std::exception& error) {
        // Not a data file: back to the previous one, which was just written, so nothing is lost.
        dataFilePath_ = previous;
        table().SetFileName(previousFile);
        if (wasOpen) {
            try {
                table().Open();
                if (!previousCopy.isEmpty()) {
                    rememberedPath_ = previous;
                    outside_->ResumeConflictCopy(previousCopy, previous);
                }
                // Back on the message that was current.
                const bool found = message && ShowMessage(number);
                if (!message) {
                    ApplySortOrder();
                }
                if (!found) {
                    table().First();
                }
            } catch (const std::exception& again) {
                ShowError(ExceptionText(again));
            }
        }
        ShowError(ExceptionText(error));
        return false;
    }
    return true;
}

void DataFileSession::Open2Click() {
    if (HasUndockedNotes()) {
        // The notes hold messages of the open file: they go back first, and the user gives
        // the command again.
        if (dialogs_.Confirm(dockAllQuestion())) {
            emit dockAllRequested();
        }
        return;
    }
    if (!openForm_) {
        return;
    }
    openForm_->Ask(true, openOtherPromptText(), settings::defaultDataFile(),
                   [this](const QString& path) { return trySwitch(path); });
}

void DataFileSession::OpenRequested(const QString& path) {
    if (!QFileInfo(path).isFile() || absolute(path) == absolute(dataFilePath_)) {
        return;
    }
    if (HasUndockedNotes()) {
        if (!dialogs_.Confirm(dockAllQuestion())) {
            return;
        }
        emit dockAllRequested();
    }
    if (dataFilePending_) {
        // Not opened yet: the file named is the one to open.
        dataFilePath_ = absolute(path);
        OpenDataFile();
        return;
    }
    trySwitch(path);
}

bool DataFileSession::trySave(const QString& enteredPath) {
    const QString path = absolute(enteredPath);
    dataFilePath_ = path;
    try {
        table().CheckBrowseMode();
        table().SaveAs(path);
        rememberedPath_ = path;
        table().Close();
    } catch (const std::exception& error) {
        // The file could not be written: the table keeps its messages, the prompt stays.
        ShowError(ExceptionText(error));
        return false;
    }
    return true;
}

void DataFileSession::WriteOnExit() {
    controls_.SaveTimer->stop();
    editTimer_->stop();
    if (!table().Active()) {
        return;
    }
    try {
        settings::write(settings_, settings::kRecordNumber,
                        table().FieldByName(fields::kNumber).AsInteger());
        emit aboutToWrite();
        // What is being typed is stored; the file is written only when something changed.
        table().CheckBrowseMode();
    } catch (const std::exception& error) {
        tell(ExceptionText(error));
    }
    if (outside_->ConflictCopy().isEmpty() && !QFileInfo(dataFilePath_).isFile()) {
        if (browseForm_ && !terminating_ && !windowless_) {
            // The data file has gone while the program ran (deleted, or its disk taken away):
            // the user names a file for the messages, or lets them go.
            savingPromptOpen_ = true;
            browseForm_->Ask(false, savingPromptText(dataFilePath_), dataFilePath_,
                             [this](const QString& path) { return trySave(path); });
            savingPromptOpen_ = false;
            dataFilePath_ = browseForm_->EnteredPath();
        }
        if ((terminating_ || windowless_) && table().Active()) {
            // Ended (logout, shutdown, a signal, a lost display) with nobody to ask: keep the
            // messages in a file of their own rather than lose them.
            SaveRecoveryFile();
        }
        return;
    }
    try {
        table().Close();
    } catch (const DataFileChanged&) {
        // Another program changed the file since: its version is merged with this side's
        // (or, when it cannot be read, this side's messages go to a conflict copy beside it).
        try {
            outside_->ResolveConflict();
            table().Close();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Pinleaf: %s\n", error.what());
            SaveRecoveryFile();
        }
    } catch (const std::exception& error) {
        // The file cannot be written (read-only, disk full): the messages go to a recovery
        // file, which the user is told of.
        const QString recovered = SaveRecoveryFile();
        tell(recovered.isEmpty()
                 ? ExceptionText(error)
                 : ExceptionText(error) + QStringLiteral("\rYour messages were saved to %1.")
                                              .arg(quotedPath(recovered)));
    }
}

void DataFileSession::TerminationRequested() {
    terminating_ = true;
    if (savingPromptOpen_ && browseForm_) {
        // The exit save is waiting for the user: answer for them, so the program can end.
        browseForm_->close();
    }
}

QString DataFileSession::SaveRecoveryFile() {
    QDir().mkpath(recovery::folder());
    const QString path = recovery::newPath(dataFilePath_, QDateTime::currentDateTime());
    try {
        // Every message, in the file's own order, those shown in notes too.
        table().CheckBrowseMode();
        merge::writeSide(path, table().PostedSide(), 1);
        std::fprintf(stderr, "Pinleaf: the messages were saved to %s\n", qPrintable(path));
        return path;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Pinleaf: %s\n", error.what());
    }
    return QString();
}

// --- The messages of an exit that could not save ---

void DataFileSession::offerRecovery() {
    if (!dialogs_.confirm || terminating_ || windowless_) {
        // Nobody to ask: the files wait for an opening with a window.
        return;
    }
    const QString dataFile = table().FileName();
    for (const QString& pending : recovery::pendingFor(dataFile)) {
        std::vector<Record> recovered;
        try {
            recovered = datafile::read(pending);
        } catch (const std::exception& error) {
            tell(ExceptionText(error));
            continue;
        }
        // Written at the end of that run: newer than the data file unless another program
        // wrote the data file since.
        const bool newer = QFileInfo(pending).lastModified() >= QFileInfo(dataFile).lastModified();
        QString kept = pending;
        try {
            // Offered once; the file stays until the user removes it.
            kept = recovery::keepAside(pending);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Pinleaf: %s\n", error.what());
        }
        tell(QStringLiteral("When Pinleaf last ended, your messages could not be saved to the "
                            "data file %1. They were kept in the recovery file\r%2\rwhich "
                            "stays there until you remove it.")
                 .arg(quotedPath(dataFile), kept));
        if (!dialogs_.Confirm(
                QStringLiteral("Do you want to bring the messages of the recovery file back "
                               "into the data file?"))) {
            continue;
        }
        const recovery::Merge merge = recovery::merge(table().PostedRecords(), recovered, newer);
        table().CheckBrowseMode();
        table().SetIndexName(kNumberAs);
        const std::vector<FieldDef>& definitions = messageFields();
        for (const Record& record : merge.replaced) {
            if (!table().FindKey(record.at(NUMBER))) {
                continue;
            }
            table().Edit();
            for (std::size_t f = 0; f < definitions.size(); ++f) {
                table().FieldByName(definitions[f].name).SetValue(record[f]);
            }
            table().Post();
        }
        for (const Record& record : merge.added) {
            table().InsertRecord(record);
        }
        ApplySortOrder();
        std::fprintf(stderr,
                     "Pinleaf: %zu messages of %s were brought back, %zu of them new to the data "
                     "file.\n",
                     merge.replaced.size() + merge.added.size(), qPrintable(kept),
                     merge.added.size());
    }
}

// --- Daily backups ---

void DataFileSession::keepDailyBackup() {
    try {
        // What the file holds as read, before an edit of a crashed run is put back. The
        // messages are gathered only on the day's first opening.
        const QString made = backups::keepDailyBackup(
            table().FileName(),
            std::function<merge::Side()>([this] { return table().PostedSide(); }),
            table().UnsavedOnOpen(), Today());
        if (!made.isEmpty()) {
            // The gathered copy is gone: its memory goes back to the system.
            ::malloc_trim(0);
        }
    } catch (const std::exception& error) {
        // The data file itself is fine: a missing backup is no reason to stop the user.
        std::fprintf(stderr, "Pinleaf: no backup today: %s\n", error.what());
    }
}

bool DataFileSession::offerBackup(const QString& error) {
    const QStringList kept = backups::backupsOf(dataFilePath_);
    if (kept.isEmpty() || !browseForm_) {
        ShowError(error);
        return false;
    }
    const QDate day = backups::backupDay(kept.first());
    ShowError(error + QStringLiteral("\rPinleaf keeps daily backups of it; the newest is offered "
                                     "next."));
    return browseForm_->Ask(true, backupPromptText(dataFilePath_, day), kept.first(),
                            [this](const QString& path) { return tryRestore(path); });
}

bool DataFileSession::tryRestore(const QString& path) {
    const QString dataFile = dataFilePath_;
    if (!backups::backupsOf(dataFile).contains(QFileInfo(path).absoluteFilePath())) {
        // Another file entered instead: it becomes the data file, as in the opening prompt.
        return tryOpen(path);
    }
    QString damaged;
    try {
        damaged = backups::restoreBackup(path, dataFile);
    } catch (const std::exception& error) {
        ShowError(ExceptionText(error));
        return false;
    }
    if (!tryOpen(dataFile)) {
        return false;
    }
    if (!damaged.isEmpty()) {
        QTimer::singleShot(0, this, [this, damaged] {
            tell(QStringLiteral("The backup is now your data file; the damaged file is kept as "
                                "%1.")
                     .arg(quotedPath(damaged)));
        });
    }
    return true;
}

}  // namespace pinleaf
