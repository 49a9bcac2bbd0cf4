#pragma once
// Recovery files: the messages of a run that could not write its data file at the end (a full
// or read-only disk, a data file that had gone), kept in a data file of their own so that
// nothing is lost:
//
//     $XDG_DATA_HOME/pinleaf/Pinleaf-recovered-20260501-101500.3fa2c1d0.cds
//
// named after the time and a mark of the data file's full path (Backups.h, pathMark). The next
// opening of that data file offers to bring the messages back; once offered, the file is
// moved aside into $XDG_DATA_HOME/pinleaf/recovered/ under the same name, where it stays until
// the user removes it.

#include "FieldValue.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace pinleaf::recovery {

// $XDG_DATA_HOME/pinleaf ($HOME/.local/share/... when XDG_DATA_HOME is unset or relative).
QString folder();
// Where recovery files go once they have been offered: folder() + "/recovered".
QString keptFolder();

// The path for a new recovery file of the data file at `dataFile`, written at `now`, in
// folder(): one that does not exist yet. The folder is not made here.
QString newPath(const QString& dataFile, const QDateTime& now);

// The recovery files of the data file at `dataFile` that have not been offered yet, oldest
// first, as full paths.
QStringList pendingFor(const QString& dataFile);

// Moves the recovery file at `path` into keptFolder() (made, mode 700, when missing) under its
// own name, or that name with "-2", "-3"... before ".cds" when it is taken. Returns the new
// path. Throws DataFileError when the file cannot be moved; it then stays where it was.
QString keepAside(const QString& path);

// What bringing the recovered messages back changes among the data file's messages.
struct Merge {
    // Recovered versions that take the place of the data file's message of the same number.
    std::vector<Record> replaced;
    // Recovered messages the data file does not hold, in the recovery file's order.
    std::vector<Record> added;
};

// Brings `recovered` into `current` (both in file order): a message is known by its NUMBER
// where that number is given once in each file; of two different versions the newer is kept
// (the recovered one when `recoveredIsNewer`). Every other recovered message is added unless
// the data file holds one exactly like it. Messages only in the data file stay.
Merge merge(const std::vector<Record>& current, const std::vector<Record>& recovered,
            bool recoveredIsNewer);

}  // namespace pinleaf::recovery
