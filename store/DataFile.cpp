#include "DataFile.h"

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
namespace {

constexpr char kFormatName[] = "Pinleaf data file";
constexpr char kCreateUnsaved[] =
    "CREATE TABLE IF NOT EXISTS unsaved(owner TEXT PRIMARY KEY, NUMBER INTEGER, TITLE TEXT, "
    "MESSAGE TEXT, DATE TEXT, TIME TEXT, URL TEXT, LOCKED INTEGER, FINISHED INTEGER)";

// Made before main() runs, so that they outlive an exit save run while the process ends.
std::function<void(std::size_t)> g_progressHook;
std::function<QString(const QString&)> g_failureHook;

std::function<void(std::size_t)>& progressHook() {
    return g_progressHook;
}

std::function<QString(const QString&)>& failureHook() {
    return g_failureHook;
}

QString quoted(const QString& path) {
    return QStringLiteral("\u2018%1\u2019").arg(shortPath(path));
}

[[noreturn]] void failOpen(const QString& path, const QString& reason) {
    throw DataFileError(QStringLiteral("Cannot open the data file %1: %2.")
                            .arg(quoted(path), reason)
                            .toStdString());
}

[[noreturn]] void failSave(const QString& path, const QString& reason) {
    throw DataFileError(QStringLiteral("Cannot save the data file %1: %2.")
                            .arg(quoted(path), reason)
                            .toStdString());
}

QString damaged(const QString& detail) {
    return QStringLiteral("the file is damaged or incomplete (%1)").arg(detail);
}

QString systemError(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

QString readErrnoReason(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return QStringLiteral("the file does not exist");
        case EACCES:
        case EPERM:
            return QStringLiteral("you are not allowed to read it");
        case ELOOP:
            return QStringLiteral("it is a link that leads round in a circle");
        default:
            return QStringLiteral("the system reported an error (%1)").arg(systemError(err));
    }
}

QString writeErrnoReason(int err) {
    switch (err) {
        case ENOENT:
            return QStringLiteral("the folder it belongs in does not exist");
        case ENOTDIR:
            return QStringLiteral("a part of its folder path is not a folder");
        case EACCES:
        case EPERM:
            return QStringLiteral("you are not allowed to write in its folder");
        case EROFS:
            return QStringLiteral("the disk is read-only");
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("the disk is full");
        case EISDIR:
            return QStringLiteral("it is a folder");
        case ELOOP:
            return QStringLiteral("it is a link that leads round in a circle");
        case ENAMETOOLONG:
            return QStringLiteral("its name is too long");
        default:
            return QStringLiteral("the system reported an error (%1)").arg(systemError(err));
    }
}

QString sqliteMessage(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

QString readSqliteReason(sqlite3* db, int rc) {
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return QStringLiteral("the file is in use by another program");
        case SQLITE_NOMEM:
            return QStringLiteral("there is not enough memory");
        case SQLITE_CANTOPEN:
            return QStringLiteral("the file could not be opened (%1)").arg(sqliteMessage(db));
        case SQLITE_IOERR:
            if (rc == SQLITE_IOERR_SHORT_READ)
                return damaged(QStringLiteral("the file ends too early"));
            return QStringLiteral("the file could not be read (%1)").arg(sqliteMessage(db));
        default:
            // CORRUPT, NOTADB, a schema that lacks what we query, a hot journal left by another
            // program that we may not roll back: all mean the file is not in a state we can read.
            return damaged(sqliteMessage(db));
    }
}

QString writeSqliteReason(sqlite3* db, int rc) {
    switch (rc & 0xff) {
        case SQLITE_FULL:
            return QStringLiteral("the disk is full");
        case SQLITE_NOMEM:
            return QStringLiteral("there is not enough memory");
        case SQLITE_READONLY:
            return QStringLiteral("the disk is read-only");
        case SQLITE_IOERR:
            return QStringLiteral("writing to the disk failed (%1)").arg(sqliteMessage(db));
        default:
            return QStringLiteral("the data could not be written (%1)").arg(sqliteMessage(db));
    }
}

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// ---- Dates -------------------------------------------------------------------------------

QByteArray dateText(const QDate& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return QByteArray(text);
}

// Accepts exactly "yyyy-MM-dd" naming a real day.
QDate parseDate(const unsigned char* text, int length) {
    if (length != 10 || text[4] != '-' || text[7] != '-')
        return {};
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (int i = starts[p]; i < starts[p] + lengths[p]; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return {};
            parts[p] = parts[p] * 10 + (text[i] - '0');
        }
    }
    if (parts[0] == 0)
        return {};
    return QDate(parts[0], parts[1], parts[2]);
}

// ---- Reading -----------------------------------------------------------------------------

// Checks what the first bytes of the file tell before SQLite sees it, so that a foreign, empty,
// newer or cut-off file is refused without SQLite touching it or anything beside it.
void checkHeader(const QString& path, const QByteArray& encoded) {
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
    if (::fstat(fd.get(), &st) != 0)
        failOpen(path, readErrnoReason(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size == 0)
        failOpen(path, QStringLiteral("the file is empty"));

    unsigned char header[100];
    std::size_t got = 0;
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
    if (got < sizeof magic || std::memcmp(header, magic, sizeof magic) != 0)
        failOpen(path, QStringLiteral("the file is not a Pinleaf data file"));
    if (got < sizeof header)
        failOpen(path, damaged(QStringLiteral("the file ends inside its header")));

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
    if (header[18] != 1 || header[19] != 1)
        failOpen(path, damaged(QStringLiteral("its storage format is unknown")));

    std::uint32_t pageSize = (std::uint32_t(header[16]) << 8) | header[17];
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        failOpen(path, damaged(QStringLiteral("its page size is invalid")));
    // The page count in the header is trustworthy only when its "valid-for" stamp matches the
    // change counter; SQLite always writes them so.
    const std::uint32_t pageCount = bigEndian32(header + 28);
    if (bigEndian32(header + 92) == bigEndian32(header + 24)) {
        if (pageCount == 0 || size < std::uint64_t(pageCount) * pageSize)
            failOpen(path, damaged(QStringLiteral("the file is shorter than its contents")));
    }
}

Statement prepare(sqlite3* db, const char* sql, const std::function<void(int)>& onError) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        onError(rc);
    }
    return Statement(stmt);
}

class Reader {
  public:
    Reader(QString path, sqlite3* db) : path_(std::move(path)), db_(db) {}

    [[noreturn]] void sqliteFailed(int rc) const { failOpen(path_, readSqliteReason(db_, rc)); }
    [[noreturn]] void badRow(qint64 seq, const QString& what) const {
        failOpen(path_, damaged(QStringLiteral("record %1 %2").arg(seq).arg(what)));
    }

    Statement prepare(const char* sql) const {
        return datafile::prepare(db_, sql, [this](int rc) {
            // A missing table means the database was not written by Pinleaf.
            if ((rc & 0xff) == SQLITE_ERROR)
                failOpen(path_, QStringLiteral("the file is another program's database, "
                                               "not a Pinleaf data file"));
            sqliteFailed(rc);
        });
    }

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
        Statement marker = prepare("SELECT key, value FROM pinleaf");
        bool formatSeen = false;
        bool versionSeen = false;
        int rc;
        while ((rc = sqlite3_step(marker.get())) == SQLITE_ROW) {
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
                versionSeen = ok && version >= 1;
            } else if (key == "changes") {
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
        Statement select = prepare(
            "SELECT seq, NUMBER, TITLE, MESSAGE, DATE, TIME, URL, LOCKED, FINISHED "
            "FROM messages ORDER BY seq");
        StoredRow row;
        int rc;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            const qint64 seq = sqlite3_column_int64(select.get(), 0);
            readStored(select.get(), seq, row);
            each(seq, row);
        }
        if (rc != SQLITE_DONE)
            sqliteFailed(rc);
    }

    // The unsaved edits, when the file keeps any.
    std::vector<UnsavedRecord> readUnsaved() const {
        Statement exists =
            prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'unsaved'");
        if (sqlite3_step(exists.get()) != SQLITE_ROW || sqlite3_column_int(exists.get(), 0) == 0)
            return {};
        Statement select = prepare(
            "SELECT owner, NUMBER, TITLE, MESSAGE, DATE, TIME, URL, LOCKED, FINISHED "
            "FROM unsaved ORDER BY owner");
        std::vector<UnsavedRecord> unsaved;
        int rc;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            const auto* owner = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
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
                    if (type == SQLITE_TEXT)
                        date = parseDate(sqlite3_column_text(row, column),
                                         sqlite3_column_bytes(row, column));
                    if (!date.isValid())
                        badRow(seq, QStringLiteral("has a %1 that is not a date").arg(def.name));
                    out.kind = StoredField::Kind::Date;
                    out.number = date.toJulianDay();
                    break;
                }
                case FieldType::Boolean: {
                    const sqlite3_int64 n = sqlite3_column_int64(row, column);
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

// ---- Writing -----------------------------------------------------------------------------

// Follows a chain of links to the file it finally names (which need not exist yet).
QString resolveTarget(const QString& path) {
    QString target = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            return target;
        target = info.symLinkTarget();
        if (target.isEmpty())
            failSave(path, QStringLiteral("the link could not be followed"));
    }
    failSave(path, writeErrnoReason(ELOOP));
}

// The new file beside the target: created exclusively, so no other file is ever overwritten.
struct TempFile {
    QByteArray path;
    int fd = -1;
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

void bindField(sqlite3_stmt* insert, int column, const FieldDef& def, const FieldValue& value,
               QByteArray& text, const std::function<void(const QString&)>& misfit) {
    if (isNull(value)) {
        sqlite3_bind_null(insert, column);
        return;
    }
    switch (def.type) {
        case FieldType::SmallInt:
            if (const int* n = std::get_if<int>(&value)) {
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
                if (!d->isValid()) {
                    // An invalid date is no date.
                    sqlite3_bind_null(insert, column);
                    return;
                }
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
                sqlite3_bind_int(insert, column, *b ? 1 : 0);
                return;
            }
            break;
    }
    misfit(QStringLiteral("its %1 holds a value of the wrong kind").arg(def.name));
}

// The size and modification time of the file at `encoded`; false when it cannot be seen.
bool statStamp(const QByteArray& encoded, FileStamp& stamp) {
    struct stat st {};
    if (::stat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp.size = st.st_size;
    stamp.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// Adds `unsaved` to the table of unsaved edits, made when missing; none adds nothing.
void storeUnsaved(sqlite3* db, const QString& userPath, const std::vector<UnsavedRecord>& unsaved,
                  const std::function<void(int)>& check) {
    if (unsaved.empty())
        return;
    check(sqlite3_exec(db, kCreateUnsaved, nullptr, nullptr, nullptr));
    const std::vector<FieldDef>& fields = messageFields();
    std::array<QByteArray, MessageFieldCount> texts;
    Statement keep = prepare(db, "INSERT INTO unsaved VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", check);
    for (const UnsavedRecord& edit : unsaved) {
        auto misfit = [&](const QString& what) {
            failSave(userPath, QStringLiteral("an unsaved edit cannot be stored: %1").arg(what));
        };
        if (edit.record.size() != fields.size())
            misfit(QStringLiteral("it has %1 fields instead of %2")
                       .arg(edit.record.size())
                       .arg(fields.size()));
        const QByteArray owner = edit.owner.toUtf8();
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

    explicit InPlace(const QString& path) : encoded(QFile::encodeName(resolveTarget(path))) {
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
        sqlite3_busy_timeout(db.get(), 2000);
        check = [this, path](int code) {
            if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
                failSave(path, writeSqliteReason(db.get(), code));
        };
        check(sqlite3_exec(db.get(), "PRAGMA synchronous = FULL; BEGIN IMMEDIATE", nullptr, nullptr,
                           nullptr));
    }

    // Commits and closes; the file's stamp afterwards (the counter and generation as given).
    FileStamp commit(const QString& path) {
        check(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr));
        if (sqlite3_close(db.release()) != SQLITE_OK)
            failSave(path, QStringLiteral("the data could not be written completely"));
        statStamp(encoded, stamp);
        return stamp;
    }
};

void fillDatabase(const QString& userPath, const QByteArray& tempPath,
                  const std::vector<Record>& records, qint64 changes, const QByteArray& generation,
                  const std::vector<UnsavedRecord>& unsaved, const std::vector<qint64>& seqs) {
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
                             "CREATE TABLE messages(seq INTEGER PRIMARY KEY, NUMBER INTEGER, "
                             "TITLE TEXT, MESSAGE TEXT, DATE TEXT, TIME TEXT, URL TEXT, "
                             "LOCKED INTEGER, FINISHED INTEGER);";
    check(sqlite3_exec(db.get(), setup.constData(), nullptr, nullptr, nullptr));

    const std::vector<FieldDef>& fields = messageFields();
    Statement insert = prepare(db.get(), "INSERT INTO messages VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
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
        sqlite3_bind_int64(insert.get(), 1, i < seqs.size() ? seqs[i] : sqlite3_int64(i) + 1);
        for (std::size_t f = 0; f < fields.size(); ++f)
            bindField(insert.get(), int(f) + 2, fields[f], record[f], texts[f], misfit);
        check(sqlite3_step(insert.get()));
        sqlite3_reset(insert.get());
        if (hook)
            hook(i);
    }
    insert.reset();
    storeUnsaved(db.get(), userPath, unsaved, check);
    check(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr));
    rc = sqlite3_close(db.release());
    if (rc != SQLITE_OK)
        failSave(userPath, QStringLiteral("the data could not be written completely"));
}

}  // namespace

// Opens the data file read-only. A crash during keepUnsaved leaves a journal beside the file
// that a read-only connection cannot roll back: the one read-write opening here does.
DbHandle openForReading(const QString& path, const QByteArray& encoded) {
    for (int attempt = 0;; ++attempt) {
        sqlite3* raw = nullptr;
        // A plain file name (no URI), read-only: SQLite then never writes to the file.
        int rc = sqlite3_open_v2(encoded.constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        DbHandle db(raw);
        if (!raw)
            failOpen(path, QStringLiteral("there is not enough memory"));
        sqlite3_extended_result_codes(raw, 1);
        if (rc != SQLITE_OK)
            failOpen(path, readSqliteReason(raw, rc));
        rc = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (rc == SQLITE_READONLY_ROLLBACK && attempt == 0) {
            db.reset();
            sqlite3* writer = nullptr;
            sqlite3_open_v2(encoded.constData(), &writer, SQLITE_OPEN_READWRITE, nullptr);
            DbHandle rollback(writer);
            if (writer)
                sqlite3_exec(writer, "SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                             nullptr);
            continue;
        }
        return db;
    }
}

Record toRecord(const StoredRow& row) {
    Record record(row.size());
    for (std::size_t f = 0; f < row.size(); ++f) {
        const StoredField& field = row[f];
        switch (field.kind) {
            case StoredField::Kind::Null:
                break;
            case StoredField::Kind::Number:
                record[f] = int(field.number);
                break;
            case StoredField::Kind::Text: {
                // Every character as stored, a leading U+FEFF too.
                QStringDecoder utf8(
                    QStringConverter::Utf8,
                    QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
                record[f] = QString(utf8.decode(field.text));
                break;
            }
            case StoredField::Kind::Date:
                record[f] = QDate::fromJulianDay(field.number);
                break;
            case StoredField::Kind::Flag:
                record[f] = field.number == 1;
                break;
        }
    }
    return record;
}

namespace {
std::atomic<int> g_structureChecks{0};
}  // namespace

int structureChecksForTesting() {
    return g_structureChecks;
}

QString cleanEndMark(const QString& path) {
    const QByteArray name = QCryptographicHash::hash(
        QFile::encodeName(QFileInfo(path).absoluteFilePath()), QCryptographicHash::Sha1);
    return xdg::stateHome() + QStringLiteral("/pinleaf/clean/") + QString::fromLatin1(name.toHex());
}

namespace {

QByteArray markText(const FileStamp& stamp) {
    return QByteArray::number(stamp.size) + ' ' + QByteArray::number(stamp.modified) + '\n';
}

// Whether the file is as its clean-end mark says it was left; the mark is taken away.
bool takeCleanEndMark(const QString& path, const FileStamp& now) {
    QFile mark(cleanEndMark(path));
    if (!mark.open(QIODevice::ReadOnly)) {
        return false;
    }
    const bool clean = mark.readAll() == markText(now);
    mark.close();
    mark.remove();
    return clean;
}

}  // namespace

void markCleanEnd(const QString& path, const FileStamp& stamp) {
    FileStamp now;
    if (!statStamp(QFile::encodeName(path), now) || now.size != stamp.size ||
        now.modified != stamp.modified) {
        return;
    }
    const QString mark = cleanEndMark(path);
    const QString folder = QFileInfo(mark).path();
    if (!QDir().mkpath(folder)) {
        return;
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile out(mark);
    if (out.open(QIODevice::WriteOnly) && out.write(markText(now)) >= 0) {
        out.commit();
    }
}

Contents load(const QString& path,
              const std::function<void(qint64 seq, const StoredRow& row)>& eachMessage,
              StructureCheck check) {
    const QByteArray encoded = QFile::encodeName(path);
    checkHeader(path, encoded);

    Contents contents;
    DbHandle db = openForReading(path, encoded);
    // The file is read once from start to end: a small page cache does, and leaves less
    // memory behind.
    sqlite3_exec(db.get(), "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    statStamp(encoded, contents.stamp);
    Reader reader(path, db.get());
    const bool endedCleanly =
        check == StructureCheck::AfterUncleanEnd && takeCleanEndMark(path, contents.stamp);
    if (!endedCleanly) {
        reader.checkStructure();
        ++g_structureChecks;
    }
    reader.checkMarker(contents.stamp);
    reader.readMessages(eachMessage);
    contents.unsaved = reader.readUnsaved();
    return contents;
}

Contents load(const QString& path) {
    std::vector<Record> records;
    std::vector<qint64> seqs;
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
    if (!statStamp(QFile::encodeName(path), stamp))
        return std::nullopt;
    return stamp;
}

bool changedSince(const QString& path, const FileStamp& stamp) {
    const std::optional<FileStamp> times = fileTimes(path);
    if (!times)
        return false;
    if (const std::optional<FileStamp> now = currentStamp(path))
        return *now != stamp;
    return times->size != stamp.size || times->modified != stamp.modified;
}

// Removes what saves of the same file left behind when they were killed part-way: their
// temporary files, older than any save still running could be.
static void removeAbandonedTempFiles(const QFileInfo& target) {
    const QDir folder = target.absoluteDir();
    const QString prefix = QLatin1Char('.') + target.fileName() + QStringLiteral(".saving-");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-600);
    const QFileInfoList leftovers =
        folder.entryInfoList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& leftover : leftovers) {
        if (!leftover.isSymLink() && leftover.lastModified() < before) {
            QFile::remove(leftover.absoluteFilePath());
        }
    }
}

FileStamp write(const QString& path, const std::vector<Record>& records, qint64 changes,
                const std::vector<UnsavedRecord>& unsaved, const std::vector<qint64>& seqs) {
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
    createTempFile(path, directory, name, 0600, temp);
    if (exists) {
        if (::fchown(temp.fd, old.st_uid, old.st_gid) != 0) {
            // Not allowed to give the file away: keep at least the group where permitted, else
            // the file simply becomes the caller's. Neither is worth failing the save for.
            if (::fchown(temp.fd, uid_t(-1), old.st_gid) != 0) {
            }
        }
        if (::fchmod(temp.fd, old.st_mode & 07777) != 0)
            failSave(path, writeErrnoReason(errno));
    }

    QByteArray generation = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    fillDatabase(path, temp.path, records, changes, generation, unsaved, seqs);

    if (::fsync(temp.fd) != 0)
        failSave(path, writeErrnoReason(errno));
    if (temp.close() != 0)
        failSave(path, writeErrnoReason(errno));
    if (::rename(temp.path.constData(), targetEncoded.constData()) != 0)
        failSave(path, writeErrnoReason(errno));
    temp.keep = true;

    // Make the rename itself durable. The new file is in place already, so a failure here is
    // not reported: some file systems do not sync directories at all.
    Fd dir(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        (void)::fsync(dir.get());

    removeAbandonedTempFiles(targetInfo);

    FileStamp stamp;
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
    DbHandle& db = file.db;
    const auto& check = file.check;
    const std::vector<FieldDef>& fields = messageFields();
    std::array<QByteArray, MessageFieldCount> texts;
    {
        Statement drop =
            prepare(db.get(), "DELETE FROM messages WHERE seq = ?", [&](int code) { check(code); });
        for (const qint64 seq : rows.deleted) {
            sqlite3_bind_int64(drop.get(), 1, seq);
            check(sqlite3_step(drop.get()));
            sqlite3_reset(drop.get());
        }
        Statement put =
            prepare(db.get(), "INSERT OR REPLACE INTO messages VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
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
    const QByteArray generation = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    {
        Statement marker = prepare(db.get(), "INSERT OR REPLACE INTO pinleaf VALUES (?, ?)",
                                   [&](int code) { check(code); });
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
    FileStamp stamp = file.commit(path);
    stamp.changes = changes;
    stamp.generation = generation;
    return stamp;
}

FileStamp keepUnsaved(const QString& path, const QString& owner, const Record& record) {
    InPlace file(path);
    const auto& check = file.check;
    check(sqlite3_exec(file.db.get(), kCreateUnsaved, nullptr, nullptr, nullptr));
    {
        const QByteArray ownerText = owner.toUtf8();
        Statement drop = prepare(file.db.get(), "DELETE FROM unsaved WHERE owner = ?", check);
        sqlite3_bind_text(drop.get(), 1, ownerText.constData(), int(ownerText.size()),
                          SQLITE_TRANSIENT);
        check(sqlite3_step(drop.get()));
    }
    if (!record.empty())
        storeUnsaved(file.db.get(), path, {{owner, record}}, check);
    // The counter and generation stay: the messages did not change.
    Reader(path, file.db.get()).checkMarker(file.stamp);
    const qint64 changes = file.stamp.changes;
    const QByteArray generation = file.stamp.generation;
    FileStamp stamp = file.commit(path);
    stamp.changes = changes;
    stamp.generation = generation;
    return stamp;
}

void snapshot(const QString& path, const QString& target) {
    const QByteArray encoded = QFile::encodeName(resolveTarget(path));
    DbHandle source = openForReading(path, encoded);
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
                sqlite3_backup_finish(backup);
                if (rc != SQLITE_DONE)
                    problem = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED
                                  ? QStringLiteral("the file is busy")
                                  : writeSqliteReason(raw, rc);
            }
        }
    }
    if (!problem.isEmpty()) {
        ::unlink(out.constData());
        failSave(target, problem);
    }
}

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
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return errno == ENOENT ? QStringLiteral("its folder does not exist")
                               : QStringLiteral("its folder is read-only");
    return QString();
}

void setWriteProgressHookForTesting(std::function<void(std::size_t)> hook) {
    progressHook() = std::move(hook);
}

void setWriteFailureForTesting(std::function<QString(const QString& path)> hook) {
    failureHook() = std::move(hook);
}

}  // namespace pinleaf::datafile
