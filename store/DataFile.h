#pragma once
// The Pinleaf data file: an SQLite database holding the message records.
//
// Layout (readable with the sqlite3 tool):
//   PRAGMA application_id = 0x50696E4C ('PinL'), PRAGMA user_version = format version;
//   table pinleaf(key TEXT PRIMARY KEY, value TEXT) with rows format = "Pinleaf data file",
//     version = "1", changes = the number of writes so far and generation = a random text
//     new at each write (together they tell one version of the file from another);
//   table messages(seq INTEGER PRIMARY KEY, NUMBER INTEGER, TITLE TEXT, MESSAGE TEXT,
//     DATE TEXT ("yyyy-MM-dd"), TIME TEXT, URL TEXT, LOCKED INTEGER, FINISHED INTEGER),
//     one row per message in the table's own order (seq), NULL where a field is empty;
//   table unsaved(owner TEXT PRIMARY KEY, and the message fields as above), present only
//     while edits not yet stored among the messages are kept: one row per owner;
//   (version 2) table stamps(seq INTEGER PRIMARY KEY, id TEXT, created INTEGER, changed
//     INTEGER, changed_by TEXT, versions TEXT): each message's identity and change stamp, by
//     its place (times in ms since the epoch, UTC; versions as "idA:3,idB:1");
//   (version 2) table deleted(id TEXT PRIMARY KEY, deleted INTEGER, versions TEXT): one row
//     per deleted message. Version-1 files have neither table: their messages get identities
//     derived from their contents, and the tables at their first write.
//
// Reading never writes to the file (but to roll back the one transaction of keepUnsaved
// that a crash interrupted). Writing builds the complete new database beside the target in
// one transaction, flushes it to disk and renames it over the target, so a crash or power cut
// at any moment leaves either the old file or the new one. New files are private to the user
// (mode 600); a replaced file keeps its mode.

#include "FieldValue.h"

#include <QString>

#include <QByteArray>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace pinleaf {

// A data file that cannot be read or written. what() is a complete sentence for the user
// that names the file and the reason.
class DataFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A data file that another program changed since it was read or last written here.
class DataFileChanged : public DataFileError {
  public:
    using DataFileError::DataFileError;
};

namespace datafile {

inline constexpr int kApplicationId = 0x50696E4C;
inline constexpr int kFormatVersion = 2;

// How often each installation changed a message: installation id -> counter.
using Versions = std::map<QString, qint64>;
// "idA:3,idB:1" and back; a part that is not "id:number" is left out.
QString versionsText(const Versions& versions);
Versions parseVersions(const QString& text);
// Whether `a` has seen every change `b` has (each counter at least as high).
bool dominates(const Versions& a, const Versions& b);

// Who made a message and when it last changed. `id` stays with the message for its life and
// is the same on every computer: "<created, UTC ISO with ms>/<installation id>", or for a
// message from a version-1 file "legacy/<hash of its fields>[/n for its n-th identical twin]".
struct MessageStamp {
    QString id;
    qint64 created = 0;  // ms since the epoch, UTC; 0 for a version-1 message
    qint64 changed = 0;
    QString changedBy;
    Versions versions;

    bool operator==(const MessageStamp&) const = default;
};

// The stamp of a message made now by `installation`.
MessageStamp newStamp(const QString& installation, qint64 nowMs);
// `stamp` raised for a change made now by `installation`.
void raiseStamp(MessageStamp& stamp, const QString& installation, qint64 nowMs);

// A deleted message: its identity, when it went, and its versions then.
struct DeletionRecord {
    QString id;
    qint64 deleted = 0;
    Versions versions;

    bool operator==(const DeletionRecord&) const = default;
};

// One version of a data file: its size and modification time on disk, and the change
// counter and generation its last write stored inside it. Two stamps differ when the file was
// written or replaced in between, by this program or another.
struct FileStamp {
    qint64 size = -1;
    qint64 modified = 0;  // nanoseconds since the epoch
    qint64 changes = 0;
    QByteArray generation;

    bool operator==(const FileStamp&) const = default;
};

// An edit that is not stored among the messages yet, kept in the data file so that a crash
// does not lose it. `owner` names who keeps it ("edit": the main window's message being typed).
struct UnsavedRecord {
    QString owner;
    Record record;

    bool operator==(const UnsavedRecord&) const = default;
};

struct Contents {
    std::vector<Record> records;
    std::vector<qint64> seqs;  // each record's place in the file's own order
    std::vector<UnsavedRecord> unsaved;
    FileStamp stamp;
    // Every message's stamp, by its place in the file's order (derived for a version-1 file).
    std::map<qint64, MessageStamp> stamps;
    std::vector<DeletionRecord> deletions;
    // The format the file was written in (a version-1 file gets the stamps at its first write).
    int formatVersion = kFormatVersion;
};

// Reads the file at `path`: every record in file order, the unsaved edits kept in it, and its
// stamp. Throws DataFileError when the file is missing, empty, not an SQLite database, another
// program's database, written by a newer Pinleaf, or damaged, and when a stored value is not
// of its field's kind (a number out of range, text that is not valid UTF-8, a bad date): a
// value is never changed on the way in.
Contents load(const QString& path);

// A message field as the file stores it, checked as load() checks it: null, a whole number
// (within -32768..32767), text (valid UTF-8, perhaps empty), a date (its
// Julian day, of a real day) or a flag (0 or 1). The text's bytes live only as long as the
// call that hands them over.
struct StoredField {
    enum class Kind : quint8 { Null, Number, Text, Date, Flag };
    Kind kind = Kind::Null;
    qint64 number = 0;  // Number; Date: the Julian day; Flag: 0 or 1
    QByteArrayView text;
};
using StoredRow = std::array<StoredField, MessageFieldCount>;

// The record a stored row makes.
Record toRecord(const StoredRow& row);

// How much an opening checks of the file's structure (SQLite's quick_check, which reads every
// page): always, or only when the last use of the file did not end cleanly (markCleanEnd).
enum class StructureCheck { Always, AfterUncleanEnd };

// Reads the file as load() does, but hands each message with its place in the file's order to
// `eachMessage` as it is read, instead of keeping them all: `records` and `seqs` stay empty.
// With AfterUncleanEnd the structure is checked unless the file is as a clean end left it;
// either way the opening takes the clean-end mark away, so that a use of the file that ends in
// a crash, a kill or a power cut is followed by a check.
Contents load(const QString& path,
              const std::function<void(qint64 seq, const StoredRow& row)>& eachMessage,
              StructureCheck check = StructureCheck::Always);

// Marks that the use of the file at `path` ended cleanly, as `stamp` (its size and time) says
// it was left; nothing when the file on disk is no longer so (another program changed it).
// The mark lies in $XDG_STATE_HOME/pinleaf/clean/; a mark that cannot be written costs only a
// check at the next opening.
void markCleanEnd(const QString& path, const FileStamp& stamp);
// Where the mark of the file at `path` lies (tests).
QString cleanEndMark(const QString& path);
// The records alone.
std::vector<Record> read(const QString& path);

// The stamp of the file at `path` as it is on disk now; none when it is missing or cannot be
// read as a data file.
std::optional<FileStamp> currentStamp(const QString& path);
// The size and modification time of the file at `path`, read from the disk alone (the change
// counter and generation left empty); none when it is missing.
std::optional<FileStamp> fileTimes(const QString& path);
// Whether the file at `path` is no longer the version `stamp` describes: written or replaced
// since, whether or not it can still be read as a data file (another program may leave one
// that cannot). A missing file has not changed here (it has gone), nor has one whose size and
// time are still those of `stamp` while it cannot be read for the moment.
bool changedSince(const QString& path, const FileStamp& stamp);

// Replaces the file at `path` (created when missing, mode 600) with `records` and `unsaved`
// atomically, storing `changes` as its change counter and a new generation. `seqs` gives each
// record its place in the file's order (ascending); by default 1, 2, 3... A link is followed,
// so the file it points to is replaced. The permissions of an existing file are kept. Returns
// the new file's stamp. Throws DataFileError when the file cannot be written; the old file is
// then unchanged. `stamps` (by place) and `deletions` are stored beside the records; a record
// without a stamp is given one derived from its fields when read.
FileStamp write(const QString& path, const std::vector<Record>& records, qint64 changes = 1,
                const std::vector<UnsavedRecord>& unsaved = {},
                const std::vector<qint64>& seqs = {},
                const std::map<qint64, MessageStamp>& stamps = {},
                const std::vector<DeletionRecord>& deletions = {});

// What changed among the messages since the file was read or last written: records added or
// changed, by their place in the file's order, and the places of records deleted.
// `stamps` holds the new stamps by place (those of the records upserted, or every record's when
// a version-1 file gets its stamps), `deletions` the deletion records to add.
struct RowChanges {
    std::vector<std::pair<qint64, Record>> upserted;
    std::vector<qint64> deleted;
    std::map<qint64, MessageStamp> stamps;
    std::vector<DeletionRecord> deletions;
};

// Writes `rows` into the existing data file at `path` in place, in one SQLite transaction
// (rollback journal, synchronous): a crash leaves the file as it was or with every change,
// never between. Stores `changes` as the change counter with a new generation, and replaces
// the unsaved edits kept in the file with `unsaved`. Costs what changed, not the file's size.
// Returns the file's new stamp. Throws DataFileError when the file cannot be written; the file
// is then as it was.
FileStamp update(const QString& path, const RowChanges& rows, qint64 changes,
                 const std::vector<UnsavedRecord>& unsaved);

// Keeps `record` as the unsaved edit of `owner` in the existing data file at `path`, in place
// and in one transaction (an empty record removes the owner's edit); the messages are not
// touched. Returns the file's new stamp (its change counter and generation stay). Throws
// DataFileError when the file cannot be written.
FileStamp keepUnsaved(const QString& path, const QString& owner, const Record& record);

// Copies the data file at `path` as one consistent version (SQLite's backup, under one read
// lock, so a save running meanwhile lands wholly before or after it) into a new file
// `target`, private to the user (mode 600). Throws DataFileError when the file cannot be read
// or the copy written; `target` is then removed.
void snapshot(const QString& path, const QString& target);

// Why changes could not be saved to the data file at `path` now (the reason, as a phrase
// such as "the file is read-only"), or "" when nothing stands in the way.
QString saveProblem(const QString& path);

// Test hook: called after each record row is inserted while writing, with the row's index.
// Lets a test stop a save part-way. Empty in the program.
void setWriteProgressHookForTesting(std::function<void(std::size_t)> hook);
// Test hook: asked before each write with the target path; a reason it returns makes that
// write fail with the reason, as a full disk would. Empty in the program.
void setWriteFailureForTesting(std::function<QString(const QString& path)> hook);
// How many structure checks the openings of this process ran (tests).
int structureChecksForTesting();

}  // namespace datafile
}  // namespace pinleaf
