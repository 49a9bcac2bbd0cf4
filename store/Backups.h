#pragma once
// Daily backups of the data files. The first opening of a data file on a day keeps a copy
// of it in the backup folder, named after the file, a short mark of its full path (two data
// files of the same name in different folders keep backups of their own) and the day:
//
//     $XDG_DATA_HOME/pinleaf/backups/Pinleaf.3fa2c1d0.2026-05-01.cds
//
// The newest kKeptBackups of each data file are kept, older ones removed. A backup is an
// ordinary data file, private to the user (mode 600), written as every data file is: whole,
// beside its place and then renamed into it, so a crash never leaves a broken backup.

#include "DataFile.h"
#include "Merge.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace pinleaf::backups {

inline constexpr int kKeptBackups = 7;

// $XDG_DATA_HOME/pinleaf/backups ($HOME/.local/share/... when XDG_DATA_HOME is unset or
// relative). The folder is not made here.
QString defaultFolder();

// A short mark of the full path of the data file at `dataFile` (8 hexadecimal digits), by
// which files kept for it (backups, recovery files) are told from those of another data file
// of the same name.
QString pathMark(const QString& dataFile);

// The name of the backup of the data file at `dataFile` made on `day`.
QString backupName(const QString& dataFile, const QDate& day);

// The backups of the data file at `dataFile` in `folder`, newest first, as full paths.
QStringList backupsOf(const QString& dataFile, const QString& folder = defaultFolder());

// The day a backup was made, from its name; invalid for a name that is no backup's.
QDate backupDay(const QString& backupPath);

// Keeps the backup of `dataFile` for `today` in `folder` (made, mode 700, when missing),
// holding the records `gather` gives and `unsaved` (what the file held when it was read),
// unless that file has a backup of `today` already; then removes all but the newest
// kKeptBackups of its backups. The records are gathered only when a backup is due (once a day).
// Returns the new backup's path, or "" when none was due. Throws DataFileError when the backup
// cannot be written; nothing is removed then.
QString keepDailyBackup(const QString& dataFile, const std::function<std::vector<Record>()>& gather,
                        const std::vector<datafile::UnsavedRecord>& unsaved, const QDate& today,
                        const QString& folder = defaultFolder());

// The same, the backup holding the messages' stamps and the deletion records `gather` gives.
QString keepDailyBackup(const QString& dataFile, const std::function<merge::Side()>& gather,
                        const std::vector<datafile::UnsavedRecord>& unsaved, const QDate& today,
                        const QString& folder = defaultFolder());

// Puts the backup at `backup` in the place of the data file at `dataFile`, which could not be
// read: that file is kept beside itself as "<name>.damaged" (or "<name>.damaged-2"...), then
// the backup's messages are written to `dataFile`. Returns the path the damaged file was kept
// at, "" when there was none. Throws DataFileError when the backup cannot be read or the data
// file not written; the damaged file is then back in its place.
QString restoreBackup(const QString& backup, const QString& dataFile);

}  // namespace pinleaf::backups
