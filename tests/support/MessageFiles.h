#pragma once
// Messages and data files as the tests make and look at them.

#include "DataFile.h"
#include "FieldValue.h"

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

namespace pinleaf::test {

// A message with the tests' usual values: text "text N", 1 May 2026 unless given, 10:00:00,
// the address "http://", neither locked nor finished.
inline Record message(int number, const QString& title, QDate date = QDate(2026, 5, 1)) {
    return Record{number,
                  title,
                  QStringLiteral("text %1").arg(number),
                  date,
                  QStringLiteral("10:00:00"),
                  QStringLiteral("http://"),
                  false,
                  false};
}

// The titles of the messages in the data file at `path`, in file order.
inline QStringList titlesIn(const QString& path) {
    QStringList titles;
    for (const Record& r : datafile::read(path)) {
        titles << (isNull(r[TITLE]) ? QString() : std::get<QString>(r[TITLE]));
    }
    return titles;
}

// The file's bytes; empty when it cannot be read.
inline QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file's permission bits, or -1 when it does not exist.
inline int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

}  // namespace pinleaf::test
