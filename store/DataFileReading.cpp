/*
 * Reads a Pinleaf data file, which is an SQLite database. checkHeader first inspects the file's
 * first 100 bytes with plain POSIX calls, so SQLite never opens a refused file. load then opens it
 * and may run a structure check. It reads the marker rows, stamps and deletions, passes the
 * messages in seq order to a callback, and reads any unsaved edits. Each refusal goes through
 * failOpen, which does not return. currentStamp turns any DataFileError into an empty result.
 * changedSince uses currentStamp and fileTimes to tell whether the file differs from a stamp taken
 * earlier.
 */
#include "DataFileParts.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pinleaf::datafile {

using namespace detail;

namespace {

// ---- Reading -----------------------------------------------------------------------------

// Checks what the first bytes of the file tell before SQLite sees it, so that a foreign, empty,
// newer or cut-off file is refused without SQLite touching it or anything beside it.
void checkHeader(const QString& path, const QByteArray& encoded) {
    // stat by path before opening, so a folder or another non-regular file is refused with its own
    // reason instead of being opened.
    struct stat st {};
    if (::stat(encoded.constData(), &st) != 0)
        failOpen(path, readErrnoReason(errno));
    if (S_ISDIR(st.st_mode))
        failOpen(path, QStringLiteral("it is a folder, not a file"));
    if (!S_ISREG(st.st_mode))
        failOpen(path, QStringLiteral("it is not a regular file"));

    Fd fd(::open(encoded.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        failOpen(path, readErrnoReason(errno));
    // fstat on the open descriptor, so the size checked below belongs to the file actually opened
    // even if the path changed after the stat above.
    if (::fstat(fd.get(), &st) != 0)
        failOpen(path, readErrnoReason(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size == 0)
        failOpen(path, QStringLiteral("the file is empty"));

    unsigned char header[100];
    std::size_t got = 0;
    // read may return fewer bytes than asked, so it loops. EINTR retries, and 0 means end of file.
    // A file shorter than 100 bytes leaves got below 100 and is judged below.
    while (got < sizeof header) {
        ssize_t n = ::read(fd.get(), header + got, sizeof header - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failOpen(path, readErrnoReason(errno));
        if (n == 0)
            break;
        got += std::size_t(n);
    }

    static const char magic[] = "SQLite format 3";  // 16 bytes with its terminating zero
    // The comparison covers all 16 bytes, including the terminating zero, so a text that merely
    // begins with the same words is refused. The magic is tested before the length, so a short
    // foreign file is called foreign rather than damaged.
    if (got < sizeof magic || std::memcmp(header, magic, sizeof magic) != 0)
        failOpen(path, QStringLiteral("the file is not a Pinleaf data file"));
    if (got < sizeof header)
        failOpen(path, damaged(QStringLiteral("the file ends inside its header")));

    // Bytes 68 to 71 hold SQLite's application id, big-endian. An SQLite file made by another
    // program fails here.
    if (bigEndian32(header + 68) != std::uint32_t(kApplicationId))
        failOpen(path,
                 QStringLiteral("the file is another program's database, not a Pinleaf data file"));

    const auto version = static_cast<std::int32_t>(bigEndian32(header + 60));
    if (version > kFormatVersion)
        failOpen(path, QStringLiteral("the file was written by a newer version of Pinleaf "
                                      "(file format %1; this version reads format %2 and older)")
                           .arg(version)
                           .arg(kFormatVersion));
    if (version < 1)
        failOpen(path, damaged(QStringLiteral("its format version is missing")));

    // Pinleaf never writes a file in write-ahead-log mode, and opening one would make SQLite
    // create files beside it.
    if (header[18] == 2 || header[19] == 2)
        failOpen(path, QStringLiteral("the file has been switched to a write-ahead log by another "
                                      "program, and Pinleaf reads only plain data files"));
    // Both bytes must be 1, the rollback-journal read and write versions. Write-ahead-log files
    // have already been refused above, so any other value is unknown.
    if (header[18] != 1 || header[19] != 1)
        failOpen(path, damaged(QStringLiteral("its storage format is unknown")));

    // The page size is two big-endian bytes. For example, 0x10 0x00 gives 4096, and the special
    // value 1 stands for 65536, which two bytes cannot hold.
    std::uint32_t pageSize = (std::uint32_t(header[16]) << 8) | header[17];
    if (pageSize == 1)
        pageSize = 65536;
    // The page size must be a power of two of at least 512. For 1000, 1000 & 999 is nonzero, so it
    // is refused. For 4096, 4096 & 4095 is 0, so it passes.
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        failOpen(path, damaged(QStringLiteral("its page size is invalid")));
    // The page count in the header is trustworthy only when its "valid-for" stamp matches the
    // change counter; SQLite always writes them so.
    const std::uint32_t pageCount = bigEndian32(header + 28);
    if (bigEndian32(header + 92) == bigEndian32(header + 24)) {
        // Worked example: a page count of 10 at 4096 bytes needs 40960 bytes, so a file of 40000
        // bytes is refused as cut off. When the stamps differ, the count is ignored and only
        // SQLite's own reading judges the length.
        if (pageCount == 0 || size < std::uint64_t(pageCount) * pageSize)
            failOpen(path, damaged(QStringLiteral("the file is shorter than its contents")));
    }
}

// Runs the queries of one read over a connection it does not own: Reader never closes db_. Every
// failure is reported against path_.
class Reader {
  public:
    Reader(QString path, sqlite3* db) : path_(std::move(path)), db_(db) {}

    [[noreturn]] void sqliteFailed(int rc) const { failOpen(path_, readSqliteReason(db_, rc)); }
    // seq is the record's key, used only in the message. readRecord passes -1 for unsaved rows.
    [[noreturn]] void badRow(qint64 seq, const QString& what) const {
        failOpen(path_, damaged(QStringLiteral("record %1 %2").arg(seq).arg(what)));
    }

    Statement prepare(const char* sql) const {
        // rc & 0xff reduces an extended result code to its primary code. At prepare time,
        // SQLITE_ERROR is what a missing table or column gives, so it is reported as a foreign
        // file. Other codes go to sqliteFailed.
        return datafile::prepare(db_, sql, [this](int rc) {
            // A missing table means the database was not written by Pinleaf.
            if ((rc & 0xff) == SQLITE_ERROR)
                failOpen(path_, QStringLiteral("the file is another program's database, "
                                               "not a Pinleaf data file"));
            sqliteFailed(rc);
        });
    }

    // quick_check(1) stops at the first problem it finds and returns that problem as text, or
    // "ok". The statement is prepared directly, so an SQLITE_ERROR here is reported as an SQLite
    // failure, not as a foreign file.
    void checkStructure() const {
        Statement check =
            datafile::prepare(db_, "PRAGMA quick_check(1)", [this](int rc) { sqliteFailed(rc); });
        int rc = sqlite3_step(check.get());
        if (rc != SQLITE_ROW)
            sqliteFailed(rc);
        const char* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
        if (!verdict || std::strcmp(verdict, "ok") != 0)
            failOpen(path_,
                     damaged(QString::fromUtf8(verdict ? verdict : "structure check failed")));
    }

    // Checks the marker rows; fills the change counter and generation of `stamp`.
    void checkMarker(FileStamp& stamp) const {
        // Unknown keys are ignored. A repeated key overwrites the earlier one, so formatSeen and
        // versionSeen reflect the last row with that key.
        Statement marker = prepare("SELECT key, value FROM pinleaf");
        bool formatSeen = false;
        bool versionSeen = false;
        int rc;
        while ((rc = sqlite3_step(marker.get())) == SQLITE_ROW) {
            // A NULL column gives a null pointer, which QByteArray turns into an empty array. A
            // NULL key therefore matches no key, and a NULL value fails its check.
            const QByteArray key(
                reinterpret_cast<const char*>(sqlite3_column_text(marker.get(), 0)));
            const QByteArray value(
                reinterpret_cast<const char*>(sqlite3_column_text(marker.get(), 1)));
            if (key == "format") {
                formatSeen = value == kFormatName;
            } else if (key == "version") {
                bool ok = false;
                const int version = value.toInt(&ok);
                if (ok && version > kFormatVersion)
                    failOpen(path_,
                             QStringLiteral("the file was written by a newer version of Pinleaf "
                                            "(file format %1; this version reads format %2 and "
                                            "older)")
                                 .arg(version)
                                 .arg(kFormatVersion));
                // A version that is not a number, such as "abc", leaves ok false, and the file is
                // refused below as damaged. A newer version has already been refused above.
                versionSeen = ok && version >= 1;
            } else if (key == "changes") {
                // toLongLong gives 0 for text that is not a number. Absent keys leave the stamp's
                // changes and generation as the caller set them.
                stamp.changes = value.toLongLong();
            } else if (key == "generation") {
                stamp.generation = value;
            }
        }
        if (rc != SQLITE_DONE)
            sqliteFailed(rc);
        if (!formatSeen)
            failOpen(path_, QStringLiteral("the file is another program's database, "
                                           "not a Pinleaf data file"));
        if (!versionSeen)
            failOpen(path_, damaged(QStringLiteral("its format version is missing")));
    }

    // Hands each message, in file order, to `each`.
    void readMessages(const std::function<void(qint64, const StoredRow&)>& each) const {
        // ORDER BY seq gives file order. Column 0 is the key, and the message fields follow from
        // column 1, which is the layout readStored expects.
        Statement select = prepare(
            ("SELECT seq, " + messageColumnNames() + " FROM messages ORDER BY seq").constData());
        StoredRow row;
        int rc;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            const qint64 seq = sqlite3_column_int64(select.get(), 0);
            // row is refilled in place on each step. Its texts point into the current row, so
            // `each` must copy anything it keeps before returning.
            readStored(select.get(), seq, row);
            each(seq, row);
        }
        if (rc != SQLITE_DONE)
            sqliteFailed(rc);
    }

    // Returns false both when no such table exists and when the step fails. SQLITE_STATIC requires
    // `name` to outlive the statement, which holds for the string literals passed here.
    bool hasTable(const char* name) const {
        Statement exists =
            prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
        sqlite3_bind_text(exists.get(), 1, name, -1, SQLITE_STATIC);
        return sqlite3_step(exists.get()) == SQLITE_ROW && sqlite3_column_int(exists.get(), 0) > 0;
    }

    int formatVersion() const {
        Statement version = prepare("PRAGMA user_version");
        // A missing row reads as version 0.
        return sqlite3_step(version.get()) == SQLITE_ROW ? sqlite3_column_int(version.get(), 0) : 0;
    }

    static QString textAt(sqlite3_stmt* row, int column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
        // A NULL column reads as an empty string.
        return QString::fromUtf8(text ? text : "");
    }

    // The stored stamps by place, when the file keeps any.
    std::map<qint64, MessageStamp> readStamps() const {
        // Keyed by seq. A second row with the same seq lands on the same entry and overwrites its
        // fields.
        std::map<qint64, MessageStamp> stamps;
        if (!hasTable("stamps"))
            return stamps;
        Statement select =
            prepare("SELECT seq, id, created, changed, changed_by, versions FROM stamps");
        int rc;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            MessageStamp& stamp = stamps[sqlite3_column_int64(select.get(), 0)];
            stamp.id = textAt(select.get(), 1);
            stamp.created = sqlite3_column_int64(select.get(), 2);
            stamp.changed = sqlite3_column_int64(select.get(), 3);
            stamp.changedBy = textAt(select.get(), 4);
            stamp.versions = parseVersions(textAt(select.get(), 5));
        }
        if (rc != SQLITE_DONE)
            sqliteFailed(rc);
        return stamps;
    }

    std::vector<DeletionRecord> readDeletions() const {
        std::vector<DeletionRecord> deletions;
        if (!hasTable("deleted"))
            return deletions;
        // Rows come back sorted by id, so the vector is in id order.
        Statement select = prepare("SELECT id, deleted, versions FROM deleted ORDER BY id");
        int rc;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            deletions.push_back({textAt(select.get(), 0), sqlite3_column_int64(select.get(), 1),
                                 parseVersions(textAt(select.get(), 2))});
        }
        if (rc != SQLITE_DONE)
            sqliteFailed(rc);
        return deletions;
    }

    // The unsaved edits, when the file keeps any.
    std::vector<UnsavedRecord> readUnsaved() const {
        Statement exists =
            prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'unsaved'");
        if (sqlite3_step(exists.get()) != SQLITE_ROW || sqlite3_column_int(exists.get(), 0) == 0)
            return {};
        Statement select = prepare(
            ("SELECT owner, " + messageColumnNames() + " FROM unsaved ORDER BY owner").constData());
        std::vector<UnsavedRecord> unsaved;
        int rc;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            const auto* owner = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
            // readRecord converts through toRecord, which decodes the text into QString. Each
            // record therefore stays valid after the next step.
            unsaved.push_back(
                UnsavedRecord{QString::fromUtf8(owner ? owner : ""), readRecord(select.get())});
        }
        if (rc != SQLITE_DONE)
            sqliteFailed(rc);
        return unsaved;
    }

  private:
    // The message fields of a row whose first column is its key.
    Record readRecord(sqlite3_stmt* row) const {
        StoredRow stored;
        readStored(row, -1, stored);
        return toRecord(stored);
    }

    // The message fields of a row whose first column is its key (`seq`, for the reports),
    // checked; texts point into the statement's row.
    void readStored(sqlite3_stmt* row, qint64 seq, StoredRow& stored) const {
        const std::vector<FieldDef>& fields = messageFields();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            StoredField& out = stored[f];
            out = StoredField{};
            const int column = int(f) + 1;
            const int type = sqlite3_column_type(row, column);
            if (type == SQLITE_NULL)
                continue;
            const FieldDef& def = fields[f];
            switch (def.type) {
                case FieldType::SmallInt: {
                    const sqlite3_int64 n = sqlite3_column_int64(row, column);
                    // The storage type must be INTEGER. A REAL 3.5 or the text "7" is refused even
                    // though SQLite could convert it. The value must also fit in 16 bits: 40000 is
                    // refused, while -32768 and 32767 pass.
                    if (type != SQLITE_INTEGER || n < std::numeric_limits<qint16>::min() ||
                        n > std::numeric_limits<qint16>::max())
                        badRow(seq, QStringLiteral("has a %1 that is not a small whole number")
                                        .arg(def.name));
                    out.kind = StoredField::Kind::Number;
                    out.number = n;
                    break;
                }
                case FieldType::String:
                case FieldType::Memo: {
                    if (type != SQLITE_TEXT)
                        badRow(seq, QStringLiteral("has a %1 that is not text").arg(def.name));
                    const auto* text =
                        reinterpret_cast<const char*>(sqlite3_column_text(row, column));
                    // The length comes from sqlite3_column_bytes, so a zero byte inside the text
                    // is kept and checked too.
                    const QByteArrayView bytes(text, sqlite3_column_bytes(row, column));
                    if (!bytes.isValidUtf8())
                        badRow(
                            seq,
                            QStringLiteral("has a %1 that is not valid UTF-8 text").arg(def.name));
                    out.kind = StoredField::Kind::Text;
                    out.text = bytes;
                    break;
                }
                case FieldType::Date: {
                    QDate date;
                    // Only text is parsed. An integer or real date leaves `date` invalid and is
                    // refused as not a date.
                    if (type == SQLITE_TEXT)
                        date = parseDate(sqlite3_column_text(row, column),
                                         sqlite3_column_bytes(row, column));
                    if (!date.isValid())
                        badRow(seq, QStringLiteral("has a %1 that is not a date").arg(def.name));
                    out.kind = StoredField::Kind::Date;
                    // Dates are kept as their Julian day number, and toRecord turns that number
                    // back into a QDate.
                    out.number = date.toJulianDay();
                    break;
                }
                case FieldType::Boolean: {
                    const sqlite3_int64 n = sqlite3_column_int64(row, column);
                    // Only exactly 0 or 1 pass: 2, or the text "1", is refused.
                    if (type != SQLITE_INTEGER || (n != 0 && n != 1))
                        badRow(seq,
                               QStringLiteral("has a %1 that is neither 0 nor 1").arg(def.name));
                    out.kind = StoredField::Kind::Flag;
                    out.number = n;
                    break;
                }
            }
        }
    }

    QString path_;
    sqlite3* db_;
};

}  // namespace

void detail::checkMarker(const QString& path, sqlite3* db, FileStamp& stamp) {
    // Runs the marker check on a connection opened elsewhere.
    Reader(path, db).checkMarker(stamp);
}

// Gives one value per stored field, at the same index. Null fields keep the value a freshly sized
// Record holds.
Record toRecord(const StoredRow& row) {
    Record record(row.size());
    for (std::size_t f = 0; f < row.size(); ++f) {
        const StoredField& field = row[f];
        switch (field.kind) {
            case StoredField::Kind::Null:
                break;
            case StoredField::Kind::Number:
                // Fits in int, since readStored accepts only 16-bit values.
                record[f] = int(field.number);
                break;
            case StoredField::Kind::Text: {
                // Every character as stored, a leading U+FEFF too.
                QStringDecoder utf8(
                    QStringConverter::Utf8,
                    QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
                // The decoder is made fresh for each field, so no state carries over from one text
                // to the next.
                record[f] = QString(utf8.decode(field.text));
                break;
            }
            case StoredField::Kind::Date:
                record[f] = QDate::fromJulianDay(field.number);
                break;
            case StoredField::Kind::Flag:
                // true only for 1. readStored has already refused anything other than 0 or 1.
                record[f] = field.number == 1;
                break;
        }
    }
    return record;
}

namespace {
// Counts the structure checks load has run. It is atomic, so loads on several threads update it
// without a data race.
std::atomic<int> g_structureChecks{0};
}  // namespace

int structureChecksForTesting() {
    return g_structureChecks;
}

Contents load(const QString& path,
              const std::function<void(qint64 seq, const StoredRow& row)>& eachMessage,
              StructureCheck check) {
    const QByteArray encoded = QFile::encodeName(path);
    // The header check comes before openForReading, so SQLite never opens a file refused here.
    checkHeader(path, encoded);

    Contents contents;
    DbHandle db = openForReading(path, encoded);
    // The file is read once from start to end: a small page cache does, and leaves less
    // memory behind.
    sqlite3_exec(db.get(), "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    // statStamp fills the stamp's file fields first. checkMarker later adds the change counter and
    // generation on top.
    statStamp(encoded, contents.stamp);
    Reader reader(path, db.get());
    // The check is skipped only when the caller asks for AfterUncleanEnd and takeCleanEndMark
    // returns true. Because of the short-circuit, takeCleanEndMark is called only in that case.
    // Any other StructureCheck always runs the check.
    const bool endedCleanly =
        check == StructureCheck::AfterUncleanEnd && takeCleanEndMark(path, contents.stamp);
    if (!endedCleanly) {
        reader.checkStructure();
        ++g_structureChecks;
    }
    reader.checkMarker(contents.stamp);
    contents.formatVersion = reader.formatVersion();
    // Stamps are read before the messages so that the callback below can tell which seq has no
    // stored stamp.
    contents.stamps = reader.readStamps();
    contents.deletions = reader.readDeletions();
    // A message without a stored stamp (from a version-1 file) gets an identity derived from
    // its fields, so that two computers upgrading the same file give it the same one.
    QHash<QByteArray, int> twins;
    reader.readMessages([&](qint64 seq, const StoredRow& row) {
        if (!contents.stamps.contains(seq)) {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            // Each field adds its kind byte, then "number:length:", then its text bytes. The
            // lengths keep neighbouring texts apart: "ab" then "c" hashes differently from "a"
            // then "bc".
            for (const StoredField& field : row) {
                const char kind = char(field.kind);
                hash.addData(QByteArrayView(&kind, 1));
                hash.addData(QByteArray::number(field.number) + ':' +
                             QByteArray::number(field.text.size()) + ':');
                hash.addData(field.text);
            }
            // The first 32 hex digits, 128 bits of the SHA-256 digest.
            const QByteArray digest = hash.result().toHex().left(32);
            // The counter starts at 0. Two identical messages get "legacy/<digest>" and then
            // "legacy/<digest>/1", and a third gets "/2".
            const int twin = twins[digest]++;
            MessageStamp& stamp = contents.stamps[seq];
            stamp.id = QStringLiteral("legacy/") + QString::fromLatin1(digest) +
                       (twin > 0 ? QStringLiteral("/%1").arg(twin) : QString());
        }
        eachMessage(seq, row);
    });
    // Unsaved edits are read last, after every message has gone to eachMessage.
    contents.unsaved = reader.readUnsaved();
    return contents;
}

Contents load(const QString& path) {
    std::vector<Record> records;
    std::vector<qint64> seqs;
    // Each row is converted at once, since its texts are valid only during the callback. records
    // and seqs stay parallel: index i of one matches index i of the other.
    Contents contents = load(path, [&](qint64 seq, const StoredRow& row) {
        records.push_back(toRecord(row));
        seqs.push_back(seq);
    });
    contents.records = std::move(records);
    contents.seqs = std::move(seqs);
    return contents;
}

std::vector<Record> read(const QString& path) {
    return load(path).records;
}

// Returns empty when the file cannot be stat'ed or when the header, the open or the marker check
// fails with DataFileError. It runs no structure check and reads no messages.
std::optional<FileStamp> currentStamp(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    FileStamp stamp;
    if (!statStamp(encoded, stamp))
        return std::nullopt;
    try {
        checkHeader(path, encoded);
        DbHandle db = openForReading(path, encoded);
        Reader(path, db.get()).checkMarker(stamp);
    } catch (const DataFileError&) {
        return std::nullopt;
    }
    return stamp;
}

std::optional<FileStamp> fileTimes(const QString& path) {
    FileStamp stamp;
    // Only the stat: the file is neither opened nor checked.
    if (!statStamp(QFile::encodeName(path), stamp))
        return std::nullopt;
    return stamp;
}

// A missing file counts as unchanged. When the marker is readable, the whole stamp is compared.
// Otherwise only the size and modification time are compared, so a foreign file with the same size
// and time reads as unchanged.
bool changedSince(const QString& path, const FileStamp& stamp) {
    const std::optional<FileStamp> times = fileTimes(path);
    if (!times)
        return false;
    if (const std::optional<FileStamp> now = currentStamp(path))
        return *now != stamp;
    return times->size != stamp.size || times->modified != stamp.modified;
}

}  // namespace pinleaf::datafile
