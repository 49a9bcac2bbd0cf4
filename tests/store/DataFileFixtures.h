/*
 * Supplies the data file tests with records to write, a way to compare records read back, raw
 * database files built from hand-written SQL or from df::write, and probes of the file system.
 * message, simple and manyRecords make the records; difference and COMPARE_RECORDS report the
 * first mismatch, printed through describe. makeDatabase, databaseBytes and pinleafBytes give
 * bytes that a test can alter and store again with putFile, while listing, statOf, ageFile and
 * UmaskGuard check what reading or writing left behind. The helpers throw std::runtime_error
 * instead of returning a status, so a failed setup cannot pass unnoticed.
 */
#pragma once
// What the data file tests share: records to write, comparing what reads back, and files made
// or damaged the way another tool would leave them.

#include "ClientDataSet.h"
#include "DataFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pinleaf;
namespace df = pinleaf::datafile;

using Records = std::vector<Record>;
// Registers the record list with Qt's meta-type system so it can serve as a QTest data column and
// be read back with QFETCH.
Q_DECLARE_METATYPE(Records)

inline const FieldValue null{};

// Arguments follow the column order of the messages table in layoutSql after seq: NUMBER, TITLE,
// MESSAGE, DATE, TIME, URL, LOCKED, FINISHED.
inline Record message(FieldValue number, FieldValue title, FieldValue text, FieldValue date,
                      FieldValue time, FieldValue url, FieldValue locked, FieldValue finished) {
    return {number, title, text, date, time, url, locked, finished};
}

// Only the number and title vary; text and URL are null, date and time are fixed and both flags
// are false.
inline Record simple(int number, const QString& title) {
    return message(number, title, null, QDate(2024, 5, 1), QStringLiteral("09:30:00"), null, false,
                   false);
}

// Numbers run downwards, so they never follow file order, dates repeat every 2000 records, and the
// flags follow i. For count 3: numbers 3, 2, 1; LOCKED true, false, true; FINISHED true, false,
// false.
inline Records manyRecords(int count) {
    Records records;
    records.reserve(count);
    for (int i = 0; i < count; ++i)
        records.push_back(message(count - i, QStringLiteral("Message %1").arg(i),
                                  QStringLiteral("Body of message %1, with a little text.").arg(i),
                                  QDate(2020, 1, 1).addDays(i % 2000), QStringLiteral("12:00:00"),
                                  QStringLiteral("https://example.org/%1").arg(i), i % 2 == 0,
                                  i % 3 == 0));
    return records;
}

// Puts the type in front of the value, so that null, int 1 and text "1" print differently in a
// failure message.
inline QString describe(const FieldValue& v) {
    struct {
        QString operator()(std::monostate) const { return QStringLiteral("null"); }
        QString operator()(int n) const { return QStringLiteral("int %1").arg(n); }
        QString operator()(const QString& s) const { return QStringLiteral("text \"%1\"").arg(s); }
        QString operator()(const QDate& d) const {
            return QStringLiteral("date %1").arg(d.toString(Qt::ISODate));
        }
        QString operator()(bool b) const { return b ? QStringLiteral("true") : "false"; }
    } visitor;
    return std::visit(visitor, v);
}

// Empty when equal; otherwise the first difference, for the failure message.
inline QString difference(const Records& actual, const Records& expected) {
    // A size mismatch is reported before any field is compared; 3 records read back against 4
    // expected gives "3 records instead of 4".
    if (actual.size() != expected.size())
        return QStringLiteral("%1 records instead of %2").arg(actual.size()).arg(expected.size());
    for (std::size_t r = 0; r < actual.size(); ++r) {
        // Checked before the field loop so that expected[r][f] stays in range for every f of the
        // actual record.
        if (actual[r].size() != expected[r].size())
            return QStringLiteral("record %1 has %2 fields").arg(r).arg(actual[r].size());
        // Stops at the first differing field; record and field numbers are zero-based.
        for (std::size_t f = 0; f < actual[r].size(); ++f)
            if (actual[r][f] != expected[r][f])
                return QStringLiteral("record %1 field %2: %3 instead of %4")
                    .arg(r)
                    .arg(f)
                    .arg(describe(actual[r][f]), describe(expected[r][f]));
    }
    // The empty string is what COMPARE_RECORDS takes as equality.
    return {};
}

// The do/while(false) makes the macro one statement, usable after an unbraced if, and diff_ runs
// the comparison only once. Like QVERIFY2, it returns from the calling function on failure, so it
// belongs in void test functions.
#define COMPARE_RECORDS(actual, expected)                       \
    do {                                                        \
        const QString diff_ = difference((actual), (expected)); \
        QVERIFY2(diff_.isEmpty(), qPrintable(diff_));           \
    } while (false)

// The documented layout, as another tool would create it.
inline QByteArray layoutSql(int version = df::kFormatVersion) {
    return "PRAGMA application_id = " + QByteArray::number(df::kApplicationId) +
           "; PRAGMA user_version = " + QByteArray::number(version) +
           "; CREATE TABLE pinleaf(key TEXT PRIMARY KEY, value TEXT);"
           "INSERT INTO pinleaf VALUES ('format', 'Pinleaf data file'), ('version', '" +
           QByteArray::number(version) +
           "');"
           "CREATE TABLE messages(seq INTEGER PRIMARY KEY, NUMBER INTEGER, TITLE TEXT, "
           "MESSAGE TEXT, DATE TEXT, TIME TEXT, URL TEXT, LOCKED INTEGER, FINISHED INTEGER);";
}

inline void makeDatabase(const QString& path, const QByteArray& sql) {
    sqlite3* db = nullptr;
    // sqlite3_open can hand back a handle even when it fails, which is why the handle is closed
    // before throwing.
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot create test database");
    }
    char* error = nullptr;
    // sqlite3_exec runs the statements in turn and stops at the first error; those before it stay
    // in the file.
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it, since the throw comes only after the
    // free and the close.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("test database SQL failed: " + message);
}

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    // Throwing rather than returning empty keeps a missing file from passing as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

inline void putFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // WriteOnly truncates an existing file; a short write counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// The bytes of a database made by `sql` or by writing `records`, for building damaged files.
inline QByteArray databaseBytes(const QByteArray& sql) {
    // The scratch directory and its file are removed when QTemporaryDir goes out of scope, after
    // the bytes are read, so only the bytes outlive the call.
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("scratch.db"));
    makeDatabase(path, sql);
    return fileBytes(path);
}

// Same as databaseBytes, but the file is made by the program's own writer.
inline QByteArray pinleafBytes(const Records& records) {
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("scratch.cds"));
    df::write(path, records);
    return fileBytes(path);
}

// Every entry below `dir`, hidden ones included, as relative paths.
inline QStringList listing(const QString& dir) {
    QStringList entries;
    // Hidden and System bring in dot files and special entries, so anything a write leaves next to
    // the data file shows; sorting makes the list independent of directory order.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) entries << QDir(dir).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

inline struct stat statOf(const QString& path) {
    struct stat st {};
    // lstat describes a symbolic link itself rather than its target.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        throw std::runtime_error("cannot stat " + path.toStdString());
    return st;
}

// Sets a modification time long past, so that any write while reading would show.
inline void ageFile(const QString& path) {
    QFile file(path);
    // setFileTime needs an open file; only the modification time is changed.
    if (!file.open(QIODevice::ReadWrite) ||
        !file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000),
                          QFileDevice::FileModificationTime))
        throw std::runtime_error("cannot set times");
}

// Sets the process umask for the guard's lifetime and restores the previous one on destruction,
// also when a QVERIFY returns early.
class UmaskGuard {
  public:
    explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(old_); }

  private:
    // The mask umask returned, that is, the one in force before construction.
    mode_t old_;
};
