/*
 * Names, finds, writes, prunes and restores dated backups of a data file. A backup's name is the
 * data file's base name, an eight-hex-digit mark of its absolute path and the day, so two data
 * files with the same name keep separate backups. keepDailyBackup writes at most one backup a day
 * and then deletes all but the newest kKeptBackups. restoreBackup reads a backup, moves the
 * existing data file aside under a free ".damaged" name and writes the backup's contents in its
 * place, renaming the old file back when the write throws.
 */
#include "Backups.h"

#include "XdgFolders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace pinleaf::backups {

namespace {

const QString kDayFormat = QStringLiteral("yyyy-MM-dd");

// The name's start shared by every backup of the data file: its base name and a mark of
// its full path.
QString prefix(const QString& dataFile) {
    // completeBaseName drops only the last suffix: "notes.old.cds" gives "notes.old." followed by
    // the mark and a dot.
    return QFileInfo(dataFile).completeBaseName() + QLatin1Char('.') + pathMark(dataFile) +
           QLatin1Char('.');
}

}  // namespace

QString pathMark(const QString& dataFile) {
    // The first 8 hex characters of the SHA-1 of the UTF-8 absolute path; a relative path is first
    // resolved against the current folder, so both spellings of one file give the same mark.
    return QString::fromLatin1(
        QCryptographicHash::hash(QFileInfo(dataFile).absoluteFilePath().toUtf8(),
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(8));
}

QString defaultFolder() {
    return xdg::dataHome() + QStringLiteral("/pinleaf/backups");
}

QString backupName(const QString& dataFile, const QDate& day) {
    return prefix(dataFile) + day.toString(kDayFormat) + QStringLiteral(".cds");
}

QDate backupDay(const QString& backupPath) {
    // The day must come right before the final ".cds" and after a dot; a well-formed but
    // impossible day parses to an invalid QDate.
    static const QRegularExpression day(QStringLiteral("\\.(\\d{4}-\\d{2}-\\d{2})\\.cds$"));
    const QRegularExpressionMatch match = day.match(QFileInfo(backupPath).fileName());
    return match.hasMatch() ? QDate::fromString(match.captured(1), kDayFormat) : QDate();
}

QStringList backupsOf(const QString& dataFile, const QString& folder) {
    const QString start = prefix(dataFile);
    QStringList found;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        // The day is compared as a whole: "a.1234abcd.x" belongs to no data file.
        if (name.startsWith(start) && name.size() == start.size() + 14 &&
            backupDay(name).isValid()) {
            found << dir.filePath(name);
        }
    }
    // yyyy-MM-dd sorts by day.
    std::sort(found.begin(), found.end(), std::greater<>());
    return found;
}

QString keepDailyBackup(const QString& dataFile, const std::function<std::vector<Record>()>& gather,
                        const std::vector<datafile::UnsavedRecord>& unsaved, const QDate& today,
                        const QString& folder) {
    // Wraps each gathered record as a message with an empty second member, then writes as the
    // other overload does.
    return keepDailyBackup(dataFile, std::function<merge::Side()>([&gather] {
                               merge::Side side;
                               for (Record& record : gather()) {
                                   side.messages.push_back({std::move(record), {}});
                               }
                               return side;
                           }),
                           unsaved, today, folder);
}

QString keepDailyBackup(const QString& dataFile, const std::function<merge::Side()>& gather,
                        const std::vector<datafile::UnsavedRecord>& unsaved, const QDate& today,
                        const QString& folder) {
    const QString path = QDir(folder).filePath(backupName(dataFile, today));
    // A backup already made today means nothing is written and an empty string is returned.
    if (QFileInfo::exists(path)) {
        return QString();
    }
    if (!QFileInfo(folder).isDir()) {
        // mkpath also makes missing parents, but the owner-only permissions go on the last folder
        // alone, and only when it did not exist before.
        QDir().mkpath(folder);
        // Backups hold every note: the folder is the user's alone.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    merge::writeSide(path, gather(), 1, unsaved);
    // Only a day with a good backup pushes the oldest one out.
    const QStringList all = backupsOf(dataFile, folder);
    for (qsizetype i = kKeptBackups; i < all.size(); ++i) {
        QFile::remove(all.at(i));
    }
    return path;
}

QString restoreBackup(const QString& backup, const QString& dataFile) {
    // The backup is read before anything is moved, so if reading throws, the data file is still
    // untouched.
    const datafile::Contents contents = datafile::load(backup);
    QString kept;
    if (QFileInfo::exists(dataFile)) {
        kept = dataFile + QStringLiteral(".damaged");
        // Tries ".damaged", then ".damaged-2", ".damaged-3" and so on, also passing over a name
        // held by a dangling symbolic link, which exists() alone does not report.
        for (int n = 2; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n) {
            kept = dataFile + QStringLiteral(".damaged-%1").arg(n);
        }
        if (!QFile::rename(dataFile, kept)) {
            throw DataFileError(QStringLiteral("The data file ‘%1’ could not be set aside to "
                                               "make room for its backup.")
                                    .arg(QFileInfo(dataFile).fileName())
                                    .toStdString());
        }
    }
    try {
        datafile::write(dataFile, contents.records, 1, contents.unsaved, contents.seqs,
                        contents.stamps, contents.deletions);
    } catch (...) {
        if (!kept.isEmpty()) {
            QFile::rename(kept, dataFile);
        }
        throw;
    }
    // The name the old file was set aside under, or an empty string when there was no data file.
    return kept;
}

}  // namespace pinleaf::backups
