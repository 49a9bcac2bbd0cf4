/*
 * Saves the data file, a SQLite database, in one of two ways. write builds a whole new database in
 * an exclusively created temporary file beside the target, syncs it and renames it over the
 * target. update and keepUnsaved change the existing file in one immediate, synced transaction
 * opened through InPlace. Both paths bind record fields with bindField against messageFields,
 * store stamps and deletion records with storeStamps and unsaved edits with storeUnsaved, and
 * return a FileStamp holding the change counter and the generation. snapshot copies a consistent
 * image of the file with SQLite's backup API, and saveProblem runs write's path checks without
 * writing anything.
 */
#include "DataFile.h"
#include "DataFileParts.h"

#include "PathText.h"
#include "XdgFolders.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pinleaf::datafile {

using namespace detail;

namespace {

// Keyed by owner, so each owner has at most one row. It uses the same column definitions as
// messages, so insertRow's placeholders fit both tables.
QByteArray createUnsaved() {
    return "CREATE TABLE IF NOT EXISTS unsaved(owner TEXT PRIMARY KEY, " +
           messageColumnDefinitions() + ")";
}

// stamps shares its seq key with messages, so update can delete a message and its stamp with the
// same seq. deleted is keyed by id, so recording one deletion twice replaces the row. IF NOT
// EXISTS lets the script run on files that already have the tables.
constexpr char kCreateStampTables[] =
    "CREATE TABLE IF NOT EXISTS stamps(seq INTEGER PRIMARY KEY, id TEXT, created INTEGER, "
    "changed INTEGER, changed_by TEXT, versions TEXT);"
    "CREATE TABLE IF NOT EXISTS deleted(id TEXT PRIMARY KEY, deleted INTEGER, versions TEXT);";

void bindText(sqlite3_stmt* statement, int column, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes now, because `bytes` is destroyed when this
    // function returns, before the statement is stepped.
    sqlite3_bind_text(statement, column, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// Stores the stamps and adds the deletion records, in the transaction under way.
void storeStamps(sqlite3* db, const std::map<qint64, MessageStamp>& stamps,
                 const std::vector<DeletionRecord>& deletions,
                 const std::function<void(int)>& check) {
    // Creates the tables in a fresh database, and in an older file that lacks them.
    check(sqlite3_exec(db, kCreateStampTables, nullptr, nullptr, nullptr));
    Statement put = prepare(db, "INSERT OR REPLACE INTO stamps VALUES (?, ?, ?, ?, ?, ?)", check);
    // INSERT OR REPLACE gives a seq that already has a stamp the new one instead of failing on the
    // key.
    for (const auto& [seq, stamp] : stamps) {
        sqlite3_bind_int64(put.get(), 1, seq);
        bindText(put.get(), 2, stamp.id);
        sqlite3_bind_int64(put.get(), 3, stamp.created);
        sqlite3_bind_int64(put.get(), 4, stamp.changed);
        bindText(put.get(), 5, stamp.changedBy);
        bindText(put.get(), 6, versionsText(stamp.versions));
        check(sqlite3_step(put.get()));
        // Reset lets the statement be stepped again; all six parameters are bound anew in each
        // round.
        sqlite3_reset(put.get());
    }
    Statement gone = prepare(db, "INSERT OR REPLACE INTO deleted VALUES (?, ?, ?)", check);
    for (const DeletionRecord& deletion : deletions) {
        bindText(gone.get(), 1, deletion.id);
        sqlite3_bind_int64(gone.get(), 2, deletion.deleted);
        bindText(gone.get(), 3, versionsText(deletion.versions));
        check(sqlite3_step(gone.get()));
        sqlite3_reset(gone.get());
    }
}

// Puts a row in `table`: its key and its message columns.
QByteArray insertRow(const char* verb, const char* table) {
    // For example, insertRow("INSERT OR REPLACE", "messages") yields "INSERT OR REPLACE INTO
    // messages VALUES (" followed by the placeholders and ")". Callers bind the key at column 1
    // and the message fields from column 2.
    return QByteArray(verb) + " INTO " + table + " VALUES (" + rowPlaceholders() + ")";
}

// Made before main() runs, so that they outlive an exit save run while the process ends.
std::function<void(std::size_t)> g_progressHook;
std::function<QString(const QString&)> g_failureHook;

// Both accessors return the global by reference, so the testing setters and the save code share
// one object.
std::function<void(std::size_t)>& progressHook() {
    return g_progressHook;
}

std::function<QString(const QString&)>& failureHook() {
    return g_failureHook;
}

// ---- Writing -----------------------------------------------------------------------------

// Follows a chain of links to the file it finally names (which need not exist yet).
QString resolveTarget(const QString& path) {
    // Example: a link a pointing to b, which points to a regular file c, returns c's absolute path
    // after two hops. After 40 hops the save fails with the ELOOP reason.
    QString target = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            return target;
        target = info.symLinkTarget();
        // An empty target means the link could not be read, so the save fails.
        if (target.isEmpty())
            failSave(path, QStringLiteral("the link could not be followed"));
    }
    failSave(path, writeErrnoReason(ELOOP));
}

// The new file beside the target: created exclusively, so no other file is ever overwritten.
struct TempFile {
    // Empty until createTempFile succeeds, so the destructor unlinks nothing for an object that
    // never got a file.
    QByteArray path;
    // -1 whenever no descriptor is open, which tells the destructor whether to close.
    int fd = -1;
    // Set only after the rename. From then on the path names the user's file, which the destructor
    // must not unlink.
    bool keep = false;

    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd >= 0)
            ::close(fd);
        if (!keep && !path.isEmpty())
            ::unlink(path.constData());
    }
    // Closes now and reports the result: on some file systems a failed write surfaces here.
    int close() { return ::close(std::exchange(fd, -1)); }
};

void createTempFile(const QString& userPath, const QByteArray& directory, const QByteArray& name,
                    mode_t mode, TempFile& temp) {
    // Long names get a fixed base. Then "." plus 180 bytes plus ".saving-" plus six letters stays
    // at most 195 bytes, under the usual 255-byte name limit.
    const QByteArray base = name.size() > 180 ? QByteArray("pinleaf") : name;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = directory + "/." + base + ".saving-";
        for (int i = 0; i < 6; ++i)
            candidate += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        const int fd =
            ::open(candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            temp.path = candidate;
            temp.fd = fd;
            return;
        }
        if (errno != EEXIST)
            failSave(userPath, writeErrnoReason(errno));
    }
    failSave(userPath, QStringLiteral("no temporary file could be created beside it"));
}

// Binds one field by its declared type. `text` must outlive the step, because strings and dates
// are bound with SQLITE_STATIC and SQLite does not copy them. Callers pass one slot per field, so
// each buffer stays alive until the same field of the next record is bound. A value whose kind
// does not match def.type reaches misfit at the end.
void bindField(sqlite3_stmt* insert, int column, const FieldDef& def, const FieldValue& value,
               QByteArray& text, const std::function<void(const QString&)>& misfit) {
    if (isNull(value)) {
        sqlite3_bind_null(insert, column);
        return;
    }
    switch (def.type) {
        case FieldType::SmallInt:
            if (const int* n = std::get_if<int>(&value)) {
                // Example: 40000 is above 32767, so misfit reports the field name and the value.
                if (*n < std::numeric_limits<qint16>::min() ||
                    *n > std::numeric_limits<qint16>::max())
                    misfit(QStringLiteral("its %1 %2 is outside -32768 to 32767")
                               .arg(def.name)
                               .arg(*n));
                sqlite3_bind_int(insert, column, *n);
                return;
            }
            break;
        case FieldType::String:
        case FieldType::Memo:
            if (const QString* s = std::get_if<QString>(&value)) {
                text = s->toUtf8();
                sqlite3_bind_text64(insert, column, text.constData(), sqlite3_uint64(text.size()),
                                    SQLITE_STATIC, SQLITE_UTF8);
                return;
            }
            break;
        case FieldType::Date:
            if (const QDate* d = std::get_if<QDate>(&value)) {
                // An invalid QDate is stored as NULL rather than reported.
                if (!d->isValid()) {
                    // An invalid date is no date.
                    sqlite3_bind_null(insert, column);
                    return;
                }
                // A valid date outside the years 1 to 9999, such as year 0 or 10000, goes to
                // misfit before dateText runs.
                if (d->year() < 1 || d->year() > 9999)
                    misfit(QStringLiteral("its %1 lies outside the years 1 to 9999").arg(def.name));
                text = dateText(*d);
                sqlite3_bind_text(insert, column, text.constData(), int(text.size()),
                                  SQLITE_STATIC);
                return;
            }
            break;
        case FieldType::Boolean:
            if (const bool* b = std::get_if<bool>(&value)) {
                // Booleans are stored as the integers 1 and 0.
                sqlite3_bind_int(insert, column, *b ? 1 : 0);
                return;
            }
            break;
    }
    misfit(QStringLiteral("its %1 holds a value of the wrong kind").arg(def.name));
}

// Adds `unsaved` to the table of unsaved edits, made when missing; none adds nothing.
void storeUnsaved(sqlite3* db, const QString& userPath, const std::vector<UnsavedRecord>& unsaved,
                  const std::function<void(int)>& check) {
    // With no edits this writes nothing and creates no unsaved table.
    if (unsaved.empty())
        return;
    check(sqlite3_exec(db, createUnsaved().constData(), nullptr, nullptr, nullptr));
    const std::vector<FieldDef>& fields = messageFields();
    std::array<QByteArray, MessageFieldCount> texts;
    Statement keep = prepare(db, insertRow("INSERT", "unsaved").constData(), check);
    for (const UnsavedRecord& edit : unsaved) {
        auto misfit = [&](const QString& what) {
            failSave(userPath, QStringLiteral("an unsaved edit cannot be stored: %1").arg(what));
        };
        // A record with the wrong number of fields fails before anything of it is bound.
        if (edit.record.size() != fields.size())
            misfit(QStringLiteral("it has %1 fields instead of %2")
                       .arg(edit.record.size())
                       .arg(fields.size()));
        const QByteArray owner = edit.owner.toUtf8();
        // The owner takes column 1, and field f is bound at column f + 2.
        sqlite3_bind_text(keep.get(), 1, owner.constData(), int(owner.size()), SQLITE_TRANSIENT);
        for (std::size_t f = 0; f < fields.size(); ++f)
            bindField(keep.get(), int(f) + 2, fields[f], edit.record[f], texts[f], misfit);
        check(sqlite3_step(keep.get()));
        sqlite3_reset(keep.get());
    }
}

// The data file itself opened for one transaction in place (a rollback journal makes it all
// or nothing, synchronous writes make it last). Fails with the user's sentence when the file
// is missing or read-only.
struct InPlace {
    QByteArray encoded;
    FileStamp stamp;
    DbHandle db;
    std::function<void(int)> check;

    // resolveTarget makes the transaction run on the real file behind any links.
    explicit InPlace(const QString& path) : encoded(QFile::encodeName(resolveTarget(path))) {
        // The stamp is read before opening, so a missing file fails with a plain sentence instead
        // of SQLite creating it.
        if (!statStamp(encoded, stamp))
            failSave(path, QStringLiteral("the file is missing"));
        if (::access(encoded.constData(), W_OK) != 0)
            failSave(path, QStringLiteral("the file is read-only"));
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(encoded.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        db.reset(raw);
        if (rc != SQLITE_OK)
            failSave(path, raw ? writeSqliteReason(raw, rc) : QStringLiteral("out of memory"));
        sqlite3_extended_result_codes(db.get(), 1);
        // Other connections' locks are waited on for up to 2 seconds before a busy error is
        // reported.
        sqlite3_busy_timeout(db.get(), 2000);
        // Rows and completion count as success, so check can wrap both sqlite3_exec and
        // sqlite3_step results.
        check = [this, path](int code) {
            if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
                failSave(path, writeSqliteReason(db.get(), code));
        };
        // BEGIN IMMEDIATE takes the write lock at once, so no other writer can slip in between the
        // version check and the writes. Full synchronous mode makes the commit durable.
        check(sqlite3_exec(db.get(), "PRAGMA synchronous = FULL; BEGIN IMMEDIATE", nullptr, nullptr,
                           nullptr));
        // A newer Pinleaf's file is left as it is: its layout may hold what this one would drop.
        Statement version = prepare(db.get(), "PRAGMA user_version", check);
        check(sqlite3_step(version.get()));
        // For example, a file with user_version kFormatVersion + 1 is refused before anything in
        // it changes.
        if (const int found = sqlite3_column_int(version.get(), 0); found > kFormatVersion)
            failSave(path, QStringLiteral("the file was written by a newer version of Pinleaf "
                                          "(file format %1; this version writes format %2)")
                               .arg(found)
                               .arg(kFormatVersion));
    }

    // Commits and closes; the file's stamp afterwards (the counter and generation as given).
    FileStamp commit(const QString& path) {
        // release hands the handle to sqlite3_close, so DbHandle does not close it again. A failed
        // close fails the save.
        check(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr));
        if (sqlite3_close(db.release()) != SQLITE_OK)
            failSave(path, QStringLiteral("the data could not be written completely"));
        // Re-reading the stamp after the commit captures the file's new state on disk.
        statStamp(encoded, stamp);
        return stamp;
    }
};

void fillDatabase(const QString& userPath, const QByteArray& tempPath,
                  const std::vector<Record>& records, qint64 changes, const QByteArray& generation,
                  const std::vector<UnsavedRecord>& unsaved, const std::vector<qint64>& seqs,
                  const std::map<qint64, MessageStamp>& stamps,
                  const std::vector<DeletionRecord>& deletions) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(tempPath.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK)
        failSave(userPath, raw ? writeSqliteReason(raw, rc) : QStringLiteral("out of memory"));
    sqlite3_extended_result_codes(db.get(), 1);

    auto check = [&](int code) {
        if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
            failSave(userPath, writeSqliteReason(db.get(), code));
    };
    // The file is private to this save until the rename, and is flushed by hand before it, so
    // neither a journal nor SQLite's own syncing is needed.
    const QByteArray setup = QByteArrayLiteral(
                                 "PRAGMA journal_mode = OFF;"
                                 "PRAGMA synchronous = OFF;"
                                 "PRAGMA locking_mode = EXCLUSIVE;"
                                 "PRAGMA application_id = ") +
                             QByteArray::number(kApplicationId) +
                             ";PRAGMA user_version = " + QByteArray::number(kFormatVersion) +
                             ";BEGIN;"
                             "CREATE TABLE pinleaf(key TEXT PRIMARY KEY, value TEXT);"
                             "INSERT INTO pinleaf VALUES ('format', '" +
                             kFormatName + "'), ('version', '" +
                             QByteArray::number(kFormatVersion) + "'), ('changes', '" +
                             QByteArray::number(changes) + "'), ('generation', '" + generation +
                             "');"
                             "CREATE TABLE messages(seq INTEGER PRIMARY KEY, " +
                             messageColumnDefinitions() + ");";
    check(sqlite3_exec(db.get(), setup.constData(), nullptr, nullptr, nullptr));

    const std::vector<FieldDef>& fields = messageFields();
    Statement insert = prepare(db.get(), insertRow("INSERT", "messages").constData(),
                               [&](int code) { check(code); });
    std::array<QByteArray, MessageFieldCount> texts;
    const auto& hook = progressHook();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& record = records[i];
        auto misfit = [&](const QString& what) {
            failSave(userPath,
                     QStringLiteral("record %1 cannot be stored: %2").arg(i + 1).arg(what));
        };
        if (record.size() != fields.size())
            misfit(QStringLiteral("it has %1 fields instead of %2")
                       .arg(record.size())
                       .arg(fields.size()));
        // When seqs has no entry for a record, it gets a 1-based position. Example: with seqs
        // empty, the third record (i = 2) gets seq 3.
        sqlite3_bind_int64(insert.get(), 1, i < seqs.size() ? seqs[i] : sqlite3_int64(i) + 1);
        for (std::size_t f = 0; f < fields.size(); ++f)
            bindField(insert.get(), int(f) + 2, fields[f], record[f], texts[f], misfit);
        check(sqlite3_step(insert.get()));
        sqlite3_reset(insert.get());
        // The hook receives the 0-based index of the record just written.
        if (hook)
            hook(i);
    }
    // Drops the insert statement before commit and close; sqlite3_close reports SQLITE_BUSY while
    // a statement on the connection is still unfinalized.
    insert.reset();
    storeStamps(db.get(), stamps, deletions, check);
    storeUnsaved(db.get(), userPath, unsaved, check);
    check(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr));
    rc = sqlite3_close(db.release());
    if (rc != SQLITE_OK)
        failSave(userPath, QStringLiteral("the data could not be written completely"));
}

}  // namespace

// Example: installation a with counter 3 and b with counter 1 give "a:3,b:1". parseVersions reads
// this form back.
QString versionsText(const Versions& versions) {
    QStringList parts;
    for (const auto& [installation, counter] : versions)
        parts.append(installation + QLatin1Char(':') + QString::number(counter));
    return parts.join(QLatin1Char(','));
}

// The last colon splits each part, so names may contain colons: "x:y:4" gives x:y = 4. Parts with
// no name (":4") or a non-numeric counter ("a:z") are dropped, and empty parts are skipped.
Versions parseVersions(const QString& text) {
    Versions versions;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype colon = part.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        const qint64 counter = colon > 0 ? part.mid(colon + 1).toLongLong(&ok) : 0;
        if (ok)
            versions[part.left(colon)] = counter;
    }
    return versions;
}

// True when a has every installation's counter of b at least as high; an installation missing from
// a counts as 0. Example: a = {x:2} dominates {x:2, y:0} but not {y:1}. An empty b is dominated by
// any a.
bool dominates(const Versions& a, const Versions& b) {
    for (const auto& [installation, counter] : b) {
        const auto it = a.find(installation);
        if (it == a.end() ? counter > 0 : it->second < counter)
            return false;
    }
    return true;
}

MessageStamp newStamp(const QString& installation, qint64 nowMs) {
    MessageStamp stamp;
    // The id is the creation time as UTC ISO text with milliseconds, then "/" and the
    // installation.
    stamp.id = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC).toString(Qt::ISODateWithMs) +
               QLatin1Char('/') + installation;
    stamp.created = stamp.changed = nowMs;
    stamp.changedBy = installation;
    stamp.versions[installation] = 1;
    return stamp;
}

void raiseStamp(MessageStamp& stamp, const QString& installation, qint64 nowMs) {
    stamp.changed = nowMs;
    stamp.changedBy = installation;
    // operator[] inserts 0 for an installation not yet listed, so its first raise gives 1.
    ++stamp.versions[installation];
}

// Removes what saves of the same file left behind when they were killed part-way: their
// temporary files, older than any save still running could be.
static void removeAbandonedTempFiles(const QFileInfo& target) {
    const QDir folder = target.absoluteDir();
    const QString prefix = QLatin1Char('.') + target.fileName() + QStringLiteral(".saving-");
    // Only files older than 600 seconds, ten minutes, are removed, so a concurrent save's
    // temporary file is left alone.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-600);
    const QFileInfoList leftovers =
        folder.entryInfoList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& leftover : leftovers) {
        // Links are skipped, so removal touches only real files with the pattern.
        if (!leftover.isSymLink() && leftover.lastModified() < before) {
            QFile::remove(leftover.absoluteFilePath());
        }
    }
}

FileStamp write(const QString& path, const std::vector<Record>& records, qint64 changes,
                const std::vector<UnsavedRecord>& unsaved, const std::vector<qint64>& seqs,
                const std::map<qint64, MessageStamp>& stamps,
                const std::vector<DeletionRecord>& deletions) {
    // A testing hook that returns a non-empty reason fails the save before anything is touched.
    if (const auto& fail = failureHook()) {
        if (const QString reason = fail(path); !reason.isEmpty())
            failSave(path, reason);
    }
    const QString target = resolveTarget(path);
    const QByteArray targetEncoded = QFile::encodeName(target);
    const QFileInfo targetInfo(target);
    const QByteArray directory = QFile::encodeName(targetInfo.absolutePath());
    const QByteArray name = QFile::encodeName(targetInfo.fileName());

    struct stat old {};
    bool exists = false;
    // stat runs on the resolved target. ENOENT means a new file, and any other error fails the
    // save.
    if (::stat(targetEncoded.constData(), &old) == 0) {
        if (S_ISDIR(old.st_mode))
            failSave(path, QStringLiteral("it is a folder, not a file"));
        if (!S_ISREG(old.st_mode))
            failSave(path, QStringLiteral("it is not a regular file"));
        // Renaming would succeed over a file the user made read-only; honour that instead.
        if (::access(targetEncoded.constData(), W_OK) != 0)
            failSave(path, QStringLiteral("the file is read-only"));
        exists = true;
    } else if (errno != ENOENT) {
        failSave(path, writeErrnoReason(errno));
    }

    // A new file is private to the user; a replacement gets the old file's owner and mode
    // before any data goes in, so it is never more open than before.
    TempFile temp;
    // The temporary file starts private with mode 0600 and is opened in the target's folder, so
    // the rename stays within one file system.
    createTempFile(path, directory, name, 0600, temp);
    if (exists) {
        if (::fchown(temp.fd, old.st_uid, old.st_gid) != 0) {
            // Not allowed to give the file away: keep at least the group where permitted, else
            // the file simply becomes the caller's. Neither is worth failing the save for.
            if (::fchown(temp.fd, uid_t(-1), old.st_gid) != 0) {
            }
        }
        // The mask keeps the permission, set-id and sticky bits and drops the file type. It runs
        // after fchown, which can clear set-id bits.
        if (::fchmod(temp.fd, old.st_mode & 07777) != 0)
            failSave(path, writeErrnoReason(errno));
    }

    // A random 64-bit value in hex, up to 16 digits, drawn for each save. With near certainty it
    // tells two saves apart even when they have the same counter.
    QByteArray generation = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    // fillDatabase opens the file by path, while this function keeps temp.fd open for the fsync
    // and close below.
    fillDatabase(path, temp.path, records, changes, generation, unsaved, seqs, stamps, deletions);

    // fillDatabase turned SQLite's syncing off, so this fsync is what puts the data on disk before
    // the rename can expose it.
    if (::fsync(temp.fd) != 0)
        failSave(path, writeErrnoReason(errno));
    if (temp.close() != 0)
        failSave(path, writeErrnoReason(errno));
    // rename replaces the target in one step, so readers see either the old file or the complete
    // new one.
    if (::rename(temp.path.constData(), targetEncoded.constData()) != 0)
        failSave(path, writeErrnoReason(errno));
    temp.keep = true;

    // Make the rename itself durable. The new file is in place already, so a failure here is
    // not reported: some file systems do not sync directories at all.
    Fd dir(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        (void)::fsync(dir.get());

    // Clean-up runs only after this save has succeeded, and only on leftovers for the same target.
    removeAbandonedTempFiles(targetInfo);

    FileStamp stamp;
    // Size and time come from the new file, while the counter and generation are the values just
    // written.
    statStamp(targetEncoded, stamp);
    stamp.changes = changes;
    stamp.generation = generation;
    return stamp;
}

FileStamp update(const QString& path, const RowChanges& rows, qint64 changes,
                 const std::vector<UnsavedRecord>& unsaved) {
    if (const auto& fail = failureHook()) {
        if (const QString reason = fail(path); !reason.isEmpty())
            failSave(path, reason);
    }
    // One transaction with a rollback journal, synced: a crash leaves the old state or the
    // new one, as the whole-file write does.
    InPlace file(path);
    // Everything below runs inside the transaction begun in InPlace's constructor and ends with
    // file.commit.
    DbHandle& db = file.db;
    const auto& check = file.check;
    const std::vector<FieldDef>& fields = messageFields();
    std::array<QByteArray, MessageFieldCount> texts;
    {
        // A version-1 file becomes a version-2 one in the same transaction.
        check(sqlite3_exec(db.get(), kCreateStampTables, nullptr, nullptr, nullptr));
        // The version is raised in both the header and the pinleaf table, so the two agree after
        // the upgrade.
        check(sqlite3_exec(db.get(),
                           ("PRAGMA user_version = " + QByteArray::number(kFormatVersion) +
                            ";INSERT OR REPLACE INTO pinleaf VALUES ('version', '" +
                            QByteArray::number(kFormatVersion) + "')")
                               .constData(),
                           nullptr, nullptr, nullptr));
        Statement drop =
            prepare(db.get(), "DELETE FROM messages WHERE seq = ?", [&](int code) { check(code); });
        Statement dropStamp =
            prepare(db.get(), "DELETE FROM stamps WHERE seq = ?", [&](int code) { check(code); });
        // Each deleted seq is removed from messages and from stamps with the same bound value.
        for (const qint64 seq : rows.deleted) {
            for (sqlite3_stmt* statement : {drop.get(), dropStamp.get()}) {
                sqlite3_bind_int64(statement, 1, seq);
                check(sqlite3_step(statement));
                sqlite3_reset(statement);
            }
        }
        // INSERT OR REPLACE both adds new seqs and overwrites rows that already exist.
        Statement put = prepare(db.get(), insertRow("INSERT OR REPLACE", "messages").constData(),
                                [&](int code) { check(code); });
        for (std::size_t i = 0; i < rows.upserted.size(); ++i) {
            const auto& [seq, record] = rows.upserted[i];
            auto misfit = [&](const QString& what) {
                failSave(path, QStringLiteral("a record cannot be stored: %1").arg(what));
            };
            if (record.size() != fields.size())
                misfit(QStringLiteral("it has %1 fields instead of %2")
                           .arg(record.size())
                           .arg(fields.size()));
            sqlite3_bind_int64(put.get(), 1, seq);
            for (std::size_t f = 0; f < fields.size(); ++f)
                bindField(put.get(), int(f) + 2, fields[f], record[f], texts[f], misfit);
            check(sqlite3_step(put.get()));
            sqlite3_reset(put.get());
            if (const auto& hook = progressHook())
                hook(i);
        }
    }
    storeStamps(db.get(), rows.stamps, rows.deletions, check);
    // Drawn fresh, as in write, and stored next to the counter below.
    const QByteArray generation = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    {
        Statement marker = prepare(db.get(), "INSERT OR REPLACE INTO pinleaf VALUES (?, ?)",
                                   [&](int code) { check(code); });
        // Both markers go in through one statement, with the key bound as static text and the
        // value copied.
        const QByteArray count = QByteArray::number(changes);
        for (const auto& [key, value] :
             {std::pair<const char*, QByteArray>{"changes", count}, {"generation", generation}}) {
            sqlite3_bind_text(marker.get(), 1, key, -1, SQLITE_STATIC);
            sqlite3_bind_text(marker.get(), 2, value.constData(), int(value.size()),
                              SQLITE_TRANSIENT);
            check(sqlite3_step(marker.get()));
            sqlite3_reset(marker.get());
        }
    }
    // The unsaved edits are written whole; none leaves no table behind.
    check(sqlite3_exec(db.get(), "DROP TABLE IF EXISTS unsaved", nullptr, nullptr, nullptr));
    storeUnsaved(db.get(), path, unsaved, check);
    // The stamp from commit is completed with the counter and generation just stored.
    FileStamp stamp = file.commit(path);
    stamp.changes = changes;
    stamp.generation = generation;
    return stamp;
}

// Replaces one owner's unsaved edit in place; an empty record only removes it.
FileStamp keepUnsaved(const QString& path, const QString& owner, const Record& record) {
    InPlace file(path);
    const auto& check = file.check;
    // Older files may lack the table, so it is created before the delete.
    check(sqlite3_exec(file.db.get(), createUnsaved().constData(), nullptr, nullptr, nullptr));
    {
        const QByteArray ownerText = owner.toUtf8();
        // storeUnsaved uses plain INSERT and owner is the primary key, so the old row must go
        // first or the insert would fail on the key.
        Statement drop = prepare(file.db.get(), "DELETE FROM unsaved WHERE owner = ?", check);
        sqlite3_bind_text(drop.get(), 1, ownerText.constData(), int(ownerText.size()),
                          SQLITE_TRANSIENT);
        check(sqlite3_step(drop.get()));
    }
    if (!record.empty())
        storeUnsaved(file.db.get(), path, {{owner, record}}, check);
    // The counter and generation stay: the messages did not change.
    checkMarker(path, file.db.get(), file.stamp);
    // Copied before commit, so the returned stamp keeps the counter and generation the file
    // already had.
    const qint64 changes = file.stamp.changes;
    const QByteArray generation = file.stamp.generation;
    FileStamp stamp = file.commit(path);
    stamp.changes = changes;
    stamp.generation = generation;
    return stamp;
}

void snapshot(const QString& path, const QString& target) {
    // Links are resolved so that the backup reads the real file.
    const QByteArray encoded = QFile::encodeName(resolveTarget(path));
    DbHandle source = openForReading(path, encoded);
    // The source is waited on for up to 5 seconds when busy.
    sqlite3_busy_timeout(source.get(), 5000);
    const QByteArray out = QFile::encodeName(target);
    {
        // Made private before SQLite writes a byte into it.
        const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            failSave(target, writeErrnoReason(errno));
        ::close(fd);
    }
    QString problem;
    {
        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(out.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        DbHandle copy(raw);
        if (rc != SQLITE_OK) {
            problem =
                raw ? writeSqliteReason(raw, rc) : QStringLiteral("there is not enough memory");
        } else {
            sqlite3_backup* backup = sqlite3_backup_init(raw, "main", source.get(), "main");
            if (!backup) {
                problem = writeSqliteReason(raw, sqlite3_errcode(raw));
            } else {
                // All pages in one step: one read transaction, one version of the file.
                rc = sqlite3_backup_step(backup, -1);
                // finish frees the backup object; the result of the step is kept in rc.
                sqlite3_backup_finish(backup);
                if (rc != SQLITE_DONE)
                    problem = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED
                                  ? QStringLiteral("the file is busy")
                                  : writeSqliteReason(raw, rc);
            }
        }
    }
    // The copy's handle is closed at the end of the block above, so the partial file is unlinked
    // only after SQLite has let go of it.
    if (!problem.isEmpty()) {
        ::unlink(out.constData());
        failSave(target, problem);
    }
}

// Returns the reason a save to `path` would fail on, or an empty string when none is found. A
// missing file is fine as long as its folder can be written and searched.
QString saveProblem(const QString& path) {
    const QString target = resolveTarget(path);
    const QByteArray encoded = QFile::encodeName(target);
    struct stat st {};
    if (::stat(encoded.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return QStringLiteral("it is not a regular file");
        if (::access(encoded.constData(), W_OK) != 0)
            return QStringLiteral("the file is read-only");
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    // A folder missing from the path sets ENOENT; any other failure is reported as a read-only
    // folder.
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return errno == ENOENT ? QStringLiteral("its folder does not exist")
                               : QStringLiteral("its folder is read-only");
    return QString();
}

// An empty function turns the hook off, since the save code calls it only when it is set.
void setWriteProgressHookForTesting(std::function<void(std::size_t)> hook) {
    progressHook() = std::move(hook);
}

// The hook gets the path, and an empty return lets the save go on.
void setWriteFailureForTesting(std::function<QString(const QString& path)> hook) {
    failureHook() = std::move(hook);
}

}  // namespace pinleaf::datafile
