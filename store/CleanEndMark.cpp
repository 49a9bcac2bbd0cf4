/*
 * Remembers, per data file, the size and modification time the file had when its use ended as
 * written. cleanEndMark names a mark file under the state folder from a SHA-1 of the file's
 * absolute path. markCleanEnd writes the mark only while the file on disk still has the given
 * stamp. takeCleanEndMark reads the mark at the next opening, removes it and reports whether it
 * still matches the file.
 */
#include "DataFileParts.h"

#include "XdgFolders.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace pinleaf::datafile {

using namespace detail;

QString cleanEndMark(const QString& path) {
    const QByteArray name = QCryptographicHash::hash(
        QFile::encodeName(QFileInfo(path).absoluteFilePath()), QCryptographicHash::Sha1);
    return xdg::stateHome() + QStringLiteral("/pinleaf/clean/") + QString::fromLatin1(name.toHex());
}

namespace {

QByteArray markText(const FileStamp& stamp) {
    return QByteArray::number(stamp.size) + ' ' + QByteArray::number(stamp.modified) + '\n';
}

}  // namespace

// Every opening consumes the mark, so a later opening without a fresh markCleanEnd finds none and
// reports false.
bool detail::takeCleanEndMark(const QString& path, const FileStamp& now) {
    QFile mark(cleanEndMark(path));
    if (!mark.open(QIODevice::ReadOnly)) {
        return false;
    }
    const bool clean = mark.readAll() == markText(now);
    mark.close();
    mark.remove();
    return clean;
}

void markCleanEnd(const QString& path, const FileStamp& stamp) {
    FileStamp now;
    // When the file has changed since `stamp`, or cannot be stat'ed, no mark is written.
    if (!statStamp(QFile::encodeName(path), now) || now.size != stamp.size ||
        now.modified != stamp.modified) {
        return;
    }
    const QString mark = cleanEndMark(path);
    const QString folder = QFileInfo(mark).path();
    if (!QDir().mkpath(folder)) {
        return;
    }
    // The folder is restricted to its owner.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile out(mark);
    if (out.open(QIODevice::WriteOnly) && out.write(markText(now)) >= 0) {
        out.commit();
    }
}

}  // namespace pinleaf::datafile
