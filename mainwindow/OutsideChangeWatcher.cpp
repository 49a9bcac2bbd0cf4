/*
 * Reacts to changes another program makes to the open data file. Each file or folder signal from
 * the watcher restarts a 500 ms single-shot timer, so a burst of writes ends in one Settled call:
 * first the data file is checked, then the conflict copies beside it are merged. A readable
 * changed file goes through mergeIn, which merges it with the table's posted messages, writes the
 * result back and tells the user. An unreadable one moves saving to a conflict copy, and
 * readDataFileAgain reads the data file again once its size or time changes. conflictCopy_ and
 * unreadable_ carry that state between calls.
 */
#include "OutsideChangeWatcher.h"

#include "ClientDataSet.h"
#include "Clock.h"
#include "EditingRules.h"
#include "ErrorReport.h"
#include "PathText.h"
#include "XdgFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

namespace pinleaf {

// Wraps the path, in shortPath's form, in single curly quotation marks.
QString quotedPath(const QString& path) {
    return QStringLiteral("\u2018") + shortPath(path) + QStringLiteral("\u2019");
}

bool isConflictCopyName(const QString& name, const QString& dataFileName) {
    const QFileInfo data(dataFileName);
    const QString base = QRegularExpression::escape(data.completeBaseName());
    // The base name and suffix are escaped, so dots or brackets in them match only themselves. A
    // data file without a suffix gives patterns with no extension part.
    const QString ext = data.suffix().isEmpty()
                            ? QString()
                            : QStringLiteral("\\.") + QRegularExpression::escape(data.suffix());
    const QString patterns[] = {
        // Syncthing
        base + QStringLiteral("\\.sync-conflict-\\d{8}-\\d{6}-[A-Za-z0-9]+") + ext,
        // Nextcloud
        base + QStringLiteral(" \\(conflicted copy \\d{4}-\\d{2}-\\d{2} \\d{6}\\)") + ext,
        // Dropbox
        base + QStringLiteral(" \\(.+['\u2019]s conflicted copy \\d{4}-\\d{2}-\\d{2}\\)") + ext,
        // This program's own
        base + QStringLiteral(" \\(conflict \\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2}\\)") + ext,
    };
    // Each pattern is anchored, so the whole name must match. A name with extra text after the
    // extension matches none of them.
    for (const QString& pattern : patterns) {
        if (QRegularExpression(QRegularExpression::anchoredPattern(pattern))
                .match(name)
                .hasMatch()) {
            return true;
        }
    }
    return false;
}

QString mergedCopiesFolder() {
    return QDir(xdg::dataHome()).filePath(QStringLiteral("pinleaf/merged"));
}

// Compares each file's modification time with now minus kMergedCopyDays. moveAside sets a moved
// copy's time to the moment of the move, so the age counts from then. Symbolic links are not
// listed, so they are never removed.
void pruneMergedCopies(const QDateTime& now) {
    const QDateTime limit = now.addDays(-kMergedCopyDays);
    const QDir folder(mergedCopiesFolder());
    for (const QFileInfo& copy :
         folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (copy.lastModified() < limit) {
            QFile::remove(copy.absoluteFilePath());
        }
    }
}

// Uses the singular wording only for exactly 1 message from theirs. With 3 from theirs and 2
// conflicts the text becomes "3 messages changed on another computer (2 of them were changed here
// too: ...)". It has no final period; mergeIn adds one.
QString mergeNotice(const merge::Result& result) {
    const int count = result.fromTheirs();
    QString text = count == 1
                       ? QStringLiteral("1 message changed on another computer")
                       : QStringLiteral("%1 messages changed on another computer").arg(count);
    if (result.conflicts == 1) {
        text += QStringLiteral(
                    " (1 of them was changed here too: both versions are kept, the "
                    "other one as a message titled \u201c%1\u2026\u201d)")
                    .arg(merge::kConflictPrefix);
    } else if (result.conflicts > 1) {
        text += QStringLiteral(
                    " (%1 of them were changed here too: both versions are kept, the "
                    "others as messages titled \u201c%2\u2026\u201d)")
                    .arg(result.conflicts)
                    .arg(merge::kConflictPrefix);
    }
    return text;
}

OutsideChangeWatcher::OutsideChangeWatcher(TClientDataSet& table, OutsideChangeHooks hooks,
                                           QObject* parent)
    : QObject(parent), table_(table), hooks_(std::move(hooks)) {
    // Another program's change of the data file is looked at once it has settled.
    watcher_ = new QFileSystemWatcher(this);
    // Every fileChanged or directoryChanged signal restarts the timer. Settled therefore runs only
    // after 500 ms with no further change to the watched file or its folder.
    outsideChangeTimer_ = new QTimer(this);
    outsideChangeTimer_->setSingleShot(true);
    outsideChangeTimer_->setInterval(500);
    connect(outsideChangeTimer_, &QTimer::timeout, this, &OutsideChangeWatcher::Settled);
    connect(watcher_, &QFileSystemWatcher::fileChanged, outsideChangeTimer_,
            qOverload<>(&QTimer::start));
    connect(watcher_, &QFileSystemWatcher::directoryChanged, outsideChangeTimer_,
            qOverload<>(&QTimer::start));
}

// Clears both parts of the conflict-copy state together, since unreadable_ has meaning only while
// conflictCopy_ is set.
void OutsideChangeWatcher::ForgetConflictCopy() {
    conflictCopy_.clear();
    unreadable_.reset();
}

// Records the data file's current times as the unreadable version, so readDataFileAgain waits for
// a later change before trying it. Watch then follows the data file rather than the copy.
void OutsideChangeWatcher::ResumeConflictCopy(const QString& copy, const QString& dataFile) {
    conflictCopy_ = copy;
    unreadable_ = datafile::fileTimes(dataFile);
    Watch();
}

// Drops every path watched so far before adding the new ones, so afterwards exactly one file and
// its folder are watched. removePaths is skipped on an empty list.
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

// The data file is handled first. MergeConflictCopies returns at once while a conflict copy is in
// use, so copies are never merged into a file that cannot be read.
void OutsideChangeWatcher::Settled() {
    CheckOutsideChange();
    MergeConflictCopies();
}

// A closed table is ignored. While a conflict copy is in use, any change means trying the data
// file again rather than merging. Otherwise only a change that ChangedOnDisk reports leads to a
// merge.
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
    ResolveConflict();
}

// Repeats the guards of CheckOutsideChange because a save that found the file changed also calls
// it. If reading throws, saving moves to a new conflict copy; a readable file is merged in as the
// data file's version.
void OutsideChangeWatcher::ResolveConflict() {
    if (!table().Active() || !conflictCopy_.isEmpty()) {
        return;
    }
    Version theirs;
    try {
        theirs = readVersion(table().FileName());
    } catch (const std::exception& failure) {
        keepOnConflictCopy(ExceptionText(failure), QString());
        return;
    }
    mergeIn(theirs, true, QString());
}

// Pairs each record with the stamp its seq points to, so contents.stamps is indexed by seq value,
// not by position. The contents are moved from, since the local copy is not used afterwards.
OutsideChangeWatcher::Version OutsideChangeWatcher::readVersion(const QString& path) {
    datafile::Contents contents = datafile::load(path);
    Version version;
    version.side.messages.reserve(contents.records.size());
    for (std::size_t i = 0; i < contents.records.size(); ++i) {
        version.side.messages.push_back(
            {std::move(contents.records[i]), std::move(contents.stamps[contents.seqs[i]])});
    }
    version.side.deletions = std::move(contents.deletions);
    version.seqs = std::move(contents.seqs);
    version.stamp = contents.stamp;
    version.formatVersion = contents.formatVersion;
    return version;
}

namespace {

// Whether two versions hold the same messages and deletion records, whatever their order.
bool sameMessages(const merge::Side& a, const merge::Side& b) {
    // Checking the sizes first lets the lookups stand for set equality: with equal counts, every
    // id of b that finds an equal entry in a means the two sides match.
    if (a.messages.size() != b.messages.size() || a.deletions.size() != b.deletions.size()) {
        return false;
    }
    std::map<QString, const merge::Message*> messages;
    for (const merge::Message& message : a.messages) {
        messages.emplace(message.stamp.id, &message);
    }
    for (const merge::Message& message : b.messages) {
        const auto it = messages.find(message.stamp.id);
        if (it == messages.end() || !(*it->second == message)) {
            return false;
        }
    }
    std::map<QString, const datafile::DeletionRecord*> deletions;
    for (const datafile::DeletionRecord& deletion : a.deletions) {
        deletions.emplace(deletion.id, &deletion);
    }
    for (const datafile::DeletionRecord& deletion : b.deletions) {
        const auto it = deletions.find(deletion.id);
        if (it == deletions.end() || !(*it->second == deletion)) {
            return false;
        }
    }
    return true;
}

// Linear search. It returns the first message with that id, or null when there is none.
const merge::Message* findMessage(const merge::Side& side, const QString& id) {
    for (const merge::Message& message : side.messages) {
        if (message.stamp.id == id) {
            return &message;
        }
    }
    return nullptr;
}

// The fields of a message but its NUMBER.
Record contentOf(Record record) {
    // The record is taken by value, so clearing NUMBER leaves the caller's record alone. Two
    // messages that differ only in number compare equal.
    record[NUMBER] = FieldValue{};
    return record;
}

// The lowest number above the highest in use (or, when none is left above it, the lowest
// free one).
int freeNumber(const merge::Side& side) {
    // Only int NUMBER values count. Numbers {1, 2, 7} give 8. When the highest already equals
    // kHighestMessageNumber, the first gap is returned instead, e.g. 3 for {1, 2, 4, ...}.
    std::set<int> used;
    for (const merge::Message& message : side.messages) {
        if (const int* n = std::get_if<int>(&message.record[NUMBER])) {
            used.insert(*n);
        }
    }
    const int highest = used.empty() ? 0 : std::max(0, *used.rbegin());
    if (highest < kHighestMessageNumber) {
        return highest + 1;
    }
    int number = 1;
    while (used.contains(number)) {
        ++number;
    }
    return number;
}

}  // namespace

// Merges the table's posted messages with theirs. If the file already holds exactly the merge, its
// version is adopted as it is; otherwise the merge is written to the table's file. Returns false
// only when a copy's merge could not be written.
bool OutsideChangeWatcher::mergeIn(const Version& theirs, bool dataFile, const QString& copy) {
    const QString path = table().FileName();
    const merge::Side ours = table().PostedSide();
    merge::Result result = merge::merge(ours, theirs.side);

    // A message being typed into that changed elsewhere: what is typed goes into it when
    // posted, and the version that came in is kept beside it.
    if (table().State() == DataSetState::Edit && table().Modified()) {
        const QString id = table().CurrentStamp().id;
        const merge::Message* before = findMessage(ours, id);
        const merge::Message* now = findMessage(result.merged, id);
        if (before && now && contentOf(before->record) != contentOf(now->record)) {
            merge::Message kept = merge::conflictMessage(*now);
            kept.record[NUMBER] = freeNumber(result.merged);
            if (!findMessage(result.merged, kept.stamp.id)) {
                result.merged.messages.push_back(std::move(kept));
                ++result.conflicts;
            }
        }
    }
    // Returning true lets MergeConflictCopies move the copy aside even though nothing was written.
    if (!dataFile && result.fromTheirs() == 0) {
        // Nothing new in the copy: the data file holds it all.
        return true;
    }

    // Keeps our records of the messages the merge removed, keyed by their old NUMBER, for the
    // messagesMoved hook.
    std::map<int, Record> removed;
    for (const merge::Message& message : ours.messages) {
        if (const int* n = std::get_if<int>(&message.record[NUMBER]);
            n && result.removed.contains(*n)) {
            removed.emplace(*n, message.record);
        }
    }

    // Only a file already in the current format is adopted unchanged; an older format is rewritten
    // even when its messages match.
    if (dataFile && theirs.formatVersion == datafile::kFormatVersion &&
        sameMessages(result.merged, theirs.side)) {
        // The file holds the merge already: nothing to write.
        table().TakeMessages(theirs.side, theirs.seqs, theirs.stamp, false);
    } else {
        // The written file gets fresh seqs 1, 2, 3 ... in merged order, with a change count one
        // above the version read.
        std::vector<qint64> seqs(result.merged.messages.size());
        for (std::size_t i = 0; i < seqs.size(); ++i) {
            seqs[i] = qint64(i) + 1;
        }
        try {
            const datafile::FileStamp written = merge::writeSide(
                path, result.merged, theirs.stamp.changes + 1, table().KeptUnsaved());
            table().TakeMessages(result.merged, seqs, written, true);
        } catch (const std::exception& failure) {
            // The table holds the merge all the same, and writes it whole at the next save.
            if (dataFile) {
                // For the data file, the table still takes the merge, with no seqs and theirs'
                // stamp, so the next save writes it whole. A failed copy merge leaves the table
                // untouched, and the false return stops MergeConflictCopies before the copy is
                // moved.
                table().TakeMessages(result.merged, {}, theirs.stamp, false);
            }
            tell(QStringLiteral("The data file %1 was changed on another computer, and the "
                                "messages merged with it cannot be written to it: %2")
                     .arg(quotedPath(path), ExceptionText(failure)));
            if (!dataFile) {
                return false;
            }
        }
    }
    // The hook is optional and is called only when numbers changed or messages went away.
    if (hooks_.messagesMoved && (!result.renumbered.empty() || !removed.empty())) {
        hooks_.messagesMoved(result.renumbered, removed);
    }
    // Only a merge that brought something in produces a notice; a copy's notice also names the
    // copy.
    if (result.fromTheirs() > 0) {
        QString notice = mergeNotice(result);
        if (!copy.isEmpty()) {
            notice += QStringLiteral(", from the conflict copy %1").arg(quotedPath(copy));
        }
        hooks_.notice(notice + QLatin1Char('.'));
    }
    return true;
}

void OutsideChangeWatcher::MergeConflictCopies() {
    if (!table().Active() || !conflictCopy_.isEmpty()) {
        return;
    }
    const QFileInfo data(table().FileName());
    if (!data.isFile()) {
        return;
    }
    if (table().ChangedOnDisk()) {
        // The data file as it is now first; a copy waits for the next look when it cannot be.
        CheckOutsideChange();
        if (!conflictCopy_.isEmpty() || table().ChangedOnDisk()) {
            return;
        }
    }
    const QFileInfoList files =
        data.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& file : files) {
        if (!isConflictCopyName(file.fileName(), data.fileName()) || file.isSymLink()) {
            continue;
        }
        const QString path = file.absoluteFilePath();
        // A copy's version key is its path, size and modification time in milliseconds. A copy the
        // user was told about is tried again only after it changes; the same path with a new size
        // gives a new key.
        const QString version = QStringLiteral("%1\n%2\n%3")
                                    .arg(path)
                                    .arg(file.size())
                                    .arg(file.lastModified().toMSecsSinceEpoch());
        if (told_.contains(version)) {
            continue;
        }
        Version theirs;
        try {
            theirs = readVersion(path);
        } catch (const std::exception& failure) {
            told_.insert(version);
            tell(QStringLiteral("The conflict copy %1 beside the data file cannot be merged "
                                "into it, and stays where it is:\r%2")
                     .arg(quotedPath(path), ExceptionText(failure)));
            continue;
        }
        // A write failure stops the loop, leaving this copy and the remaining ones in place for
        // the next settled change.
        if (!mergeIn(theirs, false, path)) {
            return;
        }
        moveAside(path);
    }
}

// Creates the folder when it is missing and sets it to owner-only on every call. Until the target
// names nothing, a number goes before the suffix: a.cds becomes a (2).cds, then a (3).cds. A
// dangling symlink counts as taken.
void OutsideChangeWatcher::moveAside(const QString& path) {
    const QString folder = mergedCopiesFolder();
    if (!QFileInfo(folder).isDir()) {
        QDir().mkpath(folder);
    }
    // Copies hold notes: the folder is the user's alone.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFileInfo file(path);
    QString target = QDir(folder).filePath(file.fileName());
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        target = QDir(folder).filePath(
            QStringLiteral("%1 (%2)%3")
                .arg(file.completeBaseName())
                .arg(n)
                .arg(file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix()));
    }
    // When the rename fails, the copy stays beside the data file, and the failure is reported only
    // on stderr.
    if (!QFile::rename(path, target)) {
        std::fprintf(stderr, "Pinleaf: the merged conflict copy %s could not be moved to %s\n",
                     qPrintable(path), qPrintable(folder));
        return;
    }
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    // Kept for kMergedCopyDays from now on.
    QFile moved(target);
    // If the file cannot be opened, the copy keeps its old modification time.
    if (moved.open(QIODevice::ReadOnly)) {
        moved.setFileTime(Now().toUTC(), QFileDevice::FileModificationTime);
    }
}

// Remembers the current message's number before reloading, 0 when it is blank. After a successful
// reload, showMessage tries to make that number current again. A blank message only reapplies the
// sort order. When no message was found, the table moves to its first record.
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

// The name carries the current local time to the second and keeps the data file's suffix, or cds
// when it has none. notes.cds gives "notes (conflict YYYY-MM-DD hh-mm-ss).cds", the form
// isConflictCopyName treats as this program's own.
QString OutsideChangeWatcher::conflictCopyPath() const {
    const QFileInfo file(dataFilePath());
    const QString name =
        QStringLiteral("%1 (conflict %2).%3")
            .arg(file.completeBaseName(),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")),
                 file.suffix().isEmpty() ? QStringLiteral("cds") : file.suffix());
    return file.absoluteDir().filePath(name);
}

// If SaveAs throws, nothing changes: no conflict copy is set, and the user is told both errors. On
// success, the data file's current times are recorded so that readDataFileAgain skips this same
// unreadable file.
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

// Acts only when fileTimes gives a value that differs from the version that failed. The new times
// are recorded first, so a file that fails again is not retried until it changes once more.
// Failures while saving or reloading go only to stderr.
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

}  // namespace pinleaf
