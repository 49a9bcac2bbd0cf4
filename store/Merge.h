#pragma once
// Merging two versions of the data file message by message, as two computers that share the
// file through a sync tool make them: what changed on one side only is taken from that side,
// a deletion on one side wins over an unchanged message on the other, and a message changed on
// both sides keeps the later version in place and the other as a new message titled
// "Conflict: " and its title. The result is the same whichever side is called ours.

#include "DataFile.h"
#include "FieldValue.h"

#include <QString>

#include <map>
#include <set>
#include <vector>

namespace pinleaf::merge {

struct Message {
    Record record;
    datafile::MessageStamp stamp;

    bool operator==(const Message&) const = default;
};

// One version of the messages: each with its stamp, and the deletion records.
struct Side {
    std::vector<Message> messages;
    std::vector<datafile::DeletionRecord> deletions;

    bool operator==(const Side&) const = default;
};

struct Result {
    // The merged messages, ordered by NUMBER and then identity.
    Side merged;
    // What came from `theirs`: messages new there, changed there, deleted there, and changed
    // on both sides (each of these also left a "Conflict: " message).
    int added = 0;
    int changed = 0;
    int deleted = 0;
    int conflicts = 0;
    // Where our messages went: old NUMBER -> new NUMBER for those whose number changed, and
    // the old NUMBERs of those deleted, so that what belongs to a message by its number (a
    // note window, the current message, an edit in progress) can follow it.
    std::map<int, int> renumbered;
    std::set<int> removed;

    int fromTheirs() const { return added + changed + deleted + conflicts; }
};

inline const QString kConflictPrefix = QStringLiteral("Conflict: ");
// The installation a merge counts its own changes under (the new number of a message that
// met another of its NUMBER).
inline const QString kMergeInstallation = QStringLiteral("merge");

Result merge(const Side& ours, const Side& theirs);

// The message that keeps `loser`, a version of a message changed on both sides that does not
// stay in place: titled "Conflict: " and its title, with an identity of its own that every
// computer merging the same two versions gives it. Its NUMBER is left to the caller.
Message conflictMessage(const Message& loser);

// The messages of the data file at `path` with their stamps, and its deletion records.
// Throws DataFileError as datafile::load does.
Side readSide(const QString& path);

// Replaces the data file at `path` with `merged` in one step (datafile::write: a crash leaves
// the old file or the new one), with `unsaved` kept beside it. Returns the new file's stamp.
datafile::FileStamp writeSide(const QString& path, const Side& merged, qint64 changes,
                              const std::vector<datafile::UnsavedRecord>& unsaved = {});

}  // namespace pinleaf::merge
