#pragma once
// Pieces the data file's reading, writing and clean-end mark share: the error texts, the
// SQLite handles, the dates as the file keeps them, and the message columns. Internal to
// store/.

#include "DataFile.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>

#include <unistd.h>

namespace pinleaf::datafile::detail {

inline constexpr char kFormatName[] = "Pinleaf data file";

// `path` shortened and between typographic quotes.
QString quoted(const QString& path);
// Throw DataFileError with "Cannot open/save the data file ‘path’: reason."
[[noreturn]] void failOpen(const QString& path, const QString& reason);
[[noreturn]] void failSave(const QString& path, const QString& reason);
QString damaged(const QString& detail);
QString systemError(int err);
// The reason a read or a write failed, for the user, from errno or an SQLite result.
QString readErrnoReason(int err);
QString writeErrnoReason(int err);
QString sqliteMessage(sqlite3* db);
QString readSqliteReason(sqlite3* db, int rc);
QString writeSqliteReason(sqlite3* db, int rc);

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

inline std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// "yyyy-MM-dd".
QByteArray dateText(const QDate& date);
// Accepts exactly "yyyy-MM-dd" naming a real day.
QDate parseDate(const unsigned char* text, int length);

// A prepared statement; `onError` is called with the result code when `sql` cannot be
// prepared.
Statement prepare(sqlite3* db, const char* sql, const std::function<void(int)>& onError);

// The size and modification time of the file at `encoded`; false when it cannot be seen.
bool statStamp(const QByteArray& encoded, FileStamp& stamp);

// Opens the data file read-only. A crash during keepUnsaved leaves a journal beside the file
// that a read-only connection cannot roll back: the one read-write opening here does.
DbHandle openForReading(const QString& path, const QByteArray& encoded);

// Checks the marker rows of the open data file; fills the change counter and generation of
// `stamp`. Throws DataFileError for a file that is not a Pinleaf data file.
void checkMarker(const QString& path, sqlite3* db, FileStamp& stamp);

// The message columns, one per field of messageFields() in record order (INTEGER for a whole
// number or a flag, TEXT otherwise); every statement on the messages or the unsaved edits is
// built from them.
//   "NUMBER, TITLE, MESSAGE, DATE, TIME, URL, LOCKED, FINISHED"
const QByteArray& messageColumnNames();
//   "NUMBER INTEGER, TITLE TEXT, …, LOCKED INTEGER, FINISHED INTEGER"
const QByteArray& messageColumnDefinitions();
// "?, ?, …": a row's key and its message columns.
const QByteArray& rowPlaceholders();

// Whether the file is as its clean-end mark says it was left; the mark is taken away.
bool takeCleanEndMark(const QString& path, const FileStamp& now);

}  // namespace pinleaf::datafile::detail
