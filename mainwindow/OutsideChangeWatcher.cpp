#include "OutsideChangeWatcher.h"

#include "ClientDataSet.h"
#include "EditingRules.h"
#include "ErrorReport.h"
#include "PathText.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <cstdio>

namespace pinleaf {

QString quotedPath(const QString& path) {
    return QStringLiteral("\u2018") + shortPath(path) + QStringLiteral("\u2019");
}

OutsideChangeWatcher::OutsideChangeWatcher(TClientDataSet& table, OutsideChangeHooks hooks,
                                           QObject* parent)
    : QObject(parent), table_(table), hooks_(std::move(hooks)) {
    // Another program's change of the data file is looked at once it has settled.
    watcher_ = new QFileSystemWatcher(this);
    outsideChangeTimer_ = new QTimer(this);
    outsideChangeTimer_->setSingleShot(true);
    outsideChangeTimer_->setInterval(500);
    connect(outsideChangeTimer_, &QTimer::timeout, this, &OutsideChangeWatcher::CheckOutsideChange);
    connect(watcher_, &QFileSystemWatcher::fileChanged, outsideChangeTimer_,
            qOverload<>(&QTimer::start));
    connect(watcher_, &QFileSystemWatcher::directoryChanged, outsideChangeTimer_,
            qOverload<>(&QTimer::start));
}

void OutsideChangeWatcher::ForgetConflictCopy() {
    conflictCopy_.clear();
    unreadable_.reset();
}

void OutsideChangeWatcher::ResumeConflictCopy(const QString& copy, const QString& dataFile) {
    conflictCopy_ = copy;
    unreadable_ = datafile::fileTimes(dataFile);
    Watch();
}

void OutsideChangeWatcher::Watch() {
    const QStringList watched = watcher_->files() + watcher_->directories();
    if (!watched.isEmpty()) {
        watcher_->removePaths(watched);
    }
    // While the messages go to a conflict copy, the data file is the one to look at.
    const QFileInfo file(conflictCopy_.isEmpty() ? table().FileName() : dataFilePath());
    watcher_->addPath(file.absoluteFilePath());
    watcher_->addPath(file.absolutePath());
}

void OutsideChangeWatcher::CheckOutsideChange() {
    if (!table().Active()) {
        return;
    }
    if (!conflictCopy_.isEmpty()) {
        readDataFileAgain();
        return;
    }
    if (!table().ChangedOnDisk()) {
        return;
    }
    if (!table().ChangedSinceWrite() && !hooks_.editInProgress()) {
        const QString path = table().FileName();
        QString error;
        if (!reload(QString(), &error)) {
            keepOnConflictCopy(error, QString());
            return;
        }
        tell(QStringLiteral("The data file %1 was changed by another program. Pinleaf has read it "
                            "again.")
                 .arg(quotedPath(path)));
    } else {
        ResolveConflict();
    }
}

bool OutsideChangeWatcher::reload(const QString& path, QString* error) {
    const bool message = !MessageIsBlank(table());
    const int number = message ? table().FieldByName(fields::kNumber).AsInteger() : 0;
    try {
        // Read before anything changes: a file that cannot be read leaves the table as it was.
        table().Reload(path);
    } catch (const std::exception& failure) {
        *error = ExceptionText(failure);
        return false;
    }
    const bool found = message && hooks_.showMessage(number);
    if (!message) {
        hooks_.applySortOrder();
    }
    if (!found) {
        table().First();
    }
    return true;
}

QString OutsideChangeWatcher::conflictCopyPath() const {
    const QFileInfo file(dataFilePath());
    const QString name =
        QStringLiteral("%1 (conflict %2).%3")
            .arg(file.completeBaseName(),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")),
                 file.suffix().isEmpty() ? QStringLiteral("cds") : file.suffix());
    return file.absoluteDir().filePath(name);
}

QString OutsideChangeWatcher::WriteConflictCopy() {
    table().CheckBrowseMode();
    const QString path = conflictCopyPath();
    datafile::write(path, table().PostedRecords());
    return path;
}

void OutsideChangeWatcher::keepOnConflictCopy(const QString& error, QString copy) {
    const QString dataFile = table().FileName();
    try {
        if (copy.isEmpty()) {
            copy = conflictCopyPath();
        }
        // The table's file from now on: every save, an edit kept safe and the exit save go
        // there, and the file another program left is not touched.
        table().SaveAs(copy);
    } catch (const std::exception& failure) {
        tell(QStringLiteral("The data file %1 was changed by another program, and the changed "
                            "file cannot be read:\r%2\rPinleaf keeps your messages as they were, "
                            "but cannot save them beside it: %3")
                 .arg(quotedPath(dataFile), error, ExceptionText(failure)));
        return;
    }
    conflictCopy_ = copy;
    unreadable_ = datafile::fileTimes(dataFile);
    tell(QStringLiteral("The data file %1 was changed by another program, and the changed file "
                        "cannot be read:\r%2\rPinleaf keeps your messages as they were and saves "
                        "them to %3 until the data file can be read again.")
             .arg(quotedPath(dataFile), error, quotedPath(copy)));
}

void OutsideChangeWatcher::readDataFileAgain() {
    const std::optional<datafile::FileStamp> times = datafile::fileTimes(dataFilePath());
    if (!times || times == unreadable_) {
        return;
    }
    unreadable_ = times;
    const QString copy = conflictCopy_;
    try {
        // All that was typed is in the copy before the data file takes its place.
        table().CheckBrowseMode();
        table().SaveChanges();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Pinleaf: %s\n", error.what());
        return;
    }
    QString error;
    if (!reload(dataFilePath(), &error)) {
        std::fprintf(stderr, "Pinleaf: %s\n", qPrintable(error));
        return;
    }
    tell(QStringLiteral("The data file %1 can be read again; Pinleaf now shows it.\rYour version "
                        "is kept in %2.")
             .arg(quotedPath(dataFilePath()), quotedPath(copy)));
}

void OutsideChangeWatcher::ResolveConflict() {
    // Both sides changed: nothing is lost, this side's messages go beside the file.
    QString copy;
    try {
        copy = WriteConflictCopy();
    } catch (const std::exception&) {
        copy = hooks_.saveRecoveryFile();
    }
    if (copy.isEmpty()) {
        tell(QStringLiteral("The data file %1 was changed by another program, and your changes "
                            "could not be kept beside it.")
                 .arg(quotedPath(table().FileName())));
        return;
    }
    const QString path = table().FileName();
    QString error;
    if (!reload(QString(), &error)) {
        keepOnConflictCopy(error, copy);
        return;
    }
    tell(QStringLiteral("The data file %1 was changed by another program while you changed it "
                        "here.\rYour version is kept in %2; Pinleaf now shows the changed file.")
             .arg(quotedPath(path), quotedPath(copy)));
}

}  // namespace pinleaf
