/*
 * Shared helpers for reading and writing the data file: they turn errno values and SQLite result
 * codes into reasons for the user and throw them as DataFileError through failOpen and failSave.
 * They also convert dates to and from the fixed "yyyy-MM-dd" text, prepare statements, read a
 * file's size and time, and open the file read-only. The column lists are built once, on first
 * use, from messageFields(), so every statement on the messages and the unsaved edits uses the
 * same column order. openForReading may open the file read-write once, and only so that SQLite
 * rolls back a journal left by a crash.
 */
#include "DataFileParts.h"

#include "PathText.h"

#include <QByteArray>
#include <QByteArrayList>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace pinleaf::datafile::detail {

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
    // The handles have extended result codes on, so the code is masked to its primary code:
    // SQLITE_IOERR_SHORT_READ & 0xff is SQLITE_IOERR. The full rc is then compared to tell a short
    // read from other read failures.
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
    // Masked for the same reason: every extended IOERR or FULL code falls into its primary case.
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

QByteArray dateText(const QDate& date) {
    char text[16];
    // %04d pads the year to four digits, so year 987 gives "0987" and the text parseDate expects;
    // the buffer holds those ten characters and the terminating NUL with room to spare.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return QByteArray(text);
}

QDate parseDate(const unsigned char* text, int length) {
    // Only a ten-character text with dashes at places 4 and 7 gets further; the digit check below
    // rejects anything else in the other places.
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
    // A year of 0000 is refused here. Other values go to QDate, which gives an invalid date for,
    // say, month 13 or a February 30, so the caller can reject it.
    if (parts[0] == 0)
        return {};
    return QDate(parts[0], parts[1], parts[2]);
}

Statement prepare(sqlite3* db, const char* sql, const std::function<void(int)>& onError) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_finalize accepts a null statement, so this is harmless when nothing was
        // prepared. If onError returns instead of throwing, the caller receives an empty
        // Statement.
        sqlite3_finalize(stmt);
        onError(rc);
    }
    return Statement(stmt);
}

bool statStamp(const QByteArray& encoded, FileStamp& stamp) {
    struct stat st {};
    // stat follows links, so a link reports its target; a folder, a device or anything else that
    // is not a regular file counts as not seen.
    if (::stat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp.size = st.st_size;
    // Seconds and nanoseconds are folded into one count: 2 s and 500 ns give 2000000500.
    stamp.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

DbHandle openForReading(const QString& path, const QByteArray& encoded) {
    // There are at most two passes: the second runs only after a read-write opening has rolled
    // back a hot journal. Whatever the query returns then, even a second READONLY_ROLLBACK, is
    // left for the caller's later statements to report.
    for (int attempt = 0;; ++attempt) {
        sqlite3* raw = nullptr;
        // A plain file name (no URI), read-only: SQLite then never writes to the file.
        int rc = sqlite3_open_v2(encoded.constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        DbHandle db(raw);
        if (!raw)
            failOpen(path, QStringLiteral("there is not enough memory"));
        // This is switched on before rc is examined, so that readSqliteReason sees extended codes
        // such as SQLITE_IOERR_SHORT_READ.
        sqlite3_extended_result_codes(raw, 1);
        if (rc != SQLITE_OK)
            failOpen(path, readSqliteReason(raw, rc));
        // The first read of the schema is what makes SQLite find a hot journal; opening alone does
        // not read the file.
        rc = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (rc == SQLITE_READONLY_ROLLBACK && attempt == 0) {
            // The read-only handle is closed first, so it holds no lock while the writer rolls the
            // journal back.
            db.reset();
            sqlite3* writer = nullptr;
            sqlite3_open_v2(encoded.constData(), &writer, SQLITE_OPEN_READWRITE, nullptr);
            // The writer is closed when this pass ends, before the file is opened read-only again.
            DbHandle rollback(writer);
            if (writer)
                sqlite3_exec(writer, "SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                             nullptr);
            continue;
        }
        return db;
    }
}

const QByteArray& messageColumnNames() {
    // The local static is built once, even if the first calls come from several threads at the
    // same moment.
    static const QByteArray names = [] {
        QByteArrayList list;
        for (const FieldDef& def : messageFields()) list.append(def.name.toLatin1());
        return list.join(", ");
    }();
    return names;
}

const QByteArray& messageColumnDefinitions() {
    static const QByteArray definitions = [] {
        QByteArrayList list;
        for (const FieldDef& def : messageFields()) {
            // Whole numbers and flags are stored as INTEGER; every other field, dates included, is
            // stored as TEXT.
            const bool number = def.type == FieldType::SmallInt || def.type == FieldType::Boolean;
            list.append(def.name.toLatin1() + (number ? " INTEGER" : " TEXT"));
        }
        return list.join(", ");
    }();
    return definitions;
}

const QByteArray& rowPlaceholders() {
    static const QByteArray placeholders = [] {
        QByteArrayList list;
        // The <= yields one more placeholder than there are fields, for the row's leading key (seq
        // or owner): eight fields give nine "?".
        for (std::size_t i = 0; i <= messageFields().size(); ++i) list.append("?");
        return list.join(", ");
    }();
    return placeholders;
}

}  // namespace pinleaf::datafile::detail
