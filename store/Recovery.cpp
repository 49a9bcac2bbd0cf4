/*
 * Names, lists and sets aside the recovery files of a data file, and works out what restoring
 * their messages would change. All recovery files of one data file share a name ending built from
 * its path mark, so pendingFor finds them with one pattern and newPath builds fresh names with it.
 * keepAside moves an offered file out of that listing. merge matches messages by NUMBER and
 * compares whole records.
 */
#include "Recovery.h"

#include "Backups.h"
#include "DataFile.h"
#include "XdgFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <set>

namespace pinleaf::recovery {

namespace {

const QString kStart = QStringLiteral("Pinleaf-recovered-");

// The file name's end shared by every recovery file of the data file.
QString ending(const QString& dataFile) {
    return QLatin1Char('.') + backups::pathMark(dataFile) + QStringLiteral(".cds");
}

// How often each given NUMBER occurs among `records`.
std::map<int, int> numberCounts(const std::vector<Record>& records) {
    // Records with a null NUMBER get no count, so merge never matches them by number.
    std::map<int, int> counts;
    for (const Record& record : records) {
        if (const int* n = std::get_if<int>(&record.at(NUMBER))) {
            ++counts[*n];
        }
    }
    return counts;
}

}  // namespace

QString folder() {
    return xdg::dataHome() + QStringLiteral("/pinleaf");
}

QString keptFolder() {
    return folder() + QStringLiteral("/recovered");
}

QString newPath(const QString& dataFile, const QDateTime& now) {
    const QString stem =
        QDir(folder()).filePath(kStart + now.toString(QStringLiteral("yyyyMMdd-hhmmss")));
    QString path = stem + ending(dataFile);
    // A dangling link counts as taken, since QFileInfo::exists follows links; a second file in one
    // second gets "-2".
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n) {
        path = stem + QStringLiteral("-%1").arg(n) + ending(dataFile);
    }
    return path;
}

QStringList pendingFor(const QString& dataFile) {
    const QDir dir(folder());
    QStringList names = dir.entryList({kStart + QLatin1Char('*') + ending(dataFile)}, QDir::Files);
    // By the time in the name, then the number added to a second file of the same second.
    static const QRegularExpression written(
        QStringLiteral("^[^.]*?-(\\d{8}-\\d{6})(?:-(\\d+))?\\."));
    // The time is fixed-width, so text order is time order; no suffix counts as 1, before "-2".
    const auto key = [](const QString& name) {
        const QRegularExpressionMatch match = written.match(name);
        return std::pair(match.captured(1),
                         match.captured(2).isEmpty() ? 1 : match.captured(2).toInt());
    };
    std::sort(names.begin(), names.end(),
              [&](const QString& a, const QString& b) { return key(a) < key(b); });
    QStringList found;
    for (const QString& name : names) {
        found << dir.filePath(name);
    }
    return found;
}

QString keepAside(const QString& path) {
    const QString kept = keptFolder();
    if (!QFileInfo(kept).isDir()) {
        QDir().mkpath(kept);
        // Recovery files hold every note: the folder is the user's alone.
        QFile::setPermissions(kept, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString name = QFileInfo(path).fileName();
    QString target = QDir(kept).filePath(name);
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        // chopped(4) drops ".cds" so the counter goes before it.
        target = QDir(kept).filePath(name.chopped(4) + QStringLiteral("-%1.cds").arg(n));
    }
    if (!QFile::rename(path, target)) {
        throw DataFileError(QStringLiteral("The recovery file \u2018%1\u2019 could not be moved "
                                           "to \u2018%2\u2019.")
                                .arg(path, kept)
                                .toStdString());
    }
    return target;
}

Merge merge(const std::vector<Record>& current, const std::vector<Record>& recovered,
            bool recoveredIsNewer) {
    const std::map<int, int> inCurrent = numberCounts(current);
    const std::map<int, int> inRecovered = numberCounts(recovered);
    std::map<int, const Record*> byNumber;
    for (const Record& record : current) {
        // A number used twice in the data file identifies nothing.
        if (const int* n = std::get_if<int>(&record.at(NUMBER)); n && inCurrent.at(*n) == 1) {
            byNumber[*n] = &record;
        }
    }
    Merge result;
    for (const Record& record : recovered) {
        const int* n = std::get_if<int>(&record.at(NUMBER));
        // A match needs the number to be unique in both files; a different but not newer recovered
        // version leaves the data file's one and reports nothing.
        if (n && inRecovered.at(*n) == 1 && byNumber.count(*n)) {
            // The same message in both files.
            if (*byNumber.at(*n) != record && recoveredIsNewer) {
                result.replaced.push_back(record);
            }
        } else if (std::find(current.begin(), current.end(), record) == current.end()) {
            result.added.push_back(record);
        }
    }
    return result;
}

}  // namespace pinleaf::recovery
