/*
 * Builds, reads, writes and removes the desktop's autostart entry. entryText makes the entry's
 * text, naming the program as "pinleaf" when that name on PATH is the same file, else as a
 * quoted-if-needed full path from execArgument. setOn either removes the file or writes that text
 * through a QSaveFile after making the folder. isOn reads the file back and entryStarts scans its
 * [Desktop Entry] group for the keys that switch an entry off.
 */
#include "Autostart.h"

#include "XdgFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace pinleaf::autostart {

namespace {

// A value of a desktop entry's Exec key: quoted when it holds anything but plain characters.
QString execArgument(const QString& path) {
    // Any character outside this set forces quoting. For example, a space in "/opt/My
    // Notes/pinleaf" makes the whole value quoted.
    static const QString plain =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@");
    // An empty path is quoted as well, so the Exec key gets "" rather than no value at all.
    bool quote = path.isEmpty();
    for (QChar c : path) {
        if (!plain.contains(c)) {
            quote = true;
        }
    }
    if (!quote) {
        return path;
    }
    QString escaped;
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            escaped += QLatin1Char('\\');
        }
        escaped += c;
    }
    // In the file, each backslash of the quoted value is written twice.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // Exec treats % as the start of a field code, so a literal % is written as %%.
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

}  // namespace

QString entryPath() {
    return xdg::configHome() + QStringLiteral("/autostart/") + QLatin1String(kApplicationId) +
           QStringLiteral(".desktop");
}

QString entryText(const QString& program, const QString& onPath) {
    // Canonical paths are compared, so a PATH entry that is a symlink to the running file counts
    // as the same program.
    const QString exec = !onPath.isEmpty() && QFileInfo(onPath).canonicalFilePath() ==
                                                  QFileInfo(program).canonicalFilePath()
                             ? QStringLiteral("pinleaf")
                             : execArgument(program);
    // The two-argument arg fills %1 and %2 in one pass, so a % sign that stays in exec is not
    // taken as a placeholder.
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Pinleaf\n"
               "Comment=Short notes at the edge of the screen\n"
               "Exec=%1\n"
               "Icon=%2\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(exec, QLatin1String(kApplicationId));
}

// An entry starts unless a switch-off key appears. Once a key has switched it off, a later key
// cannot switch it back on, and lines in other groups are ignored. For example, "Hidden=true"
// under [Desktop Entry] gives false, while the same line under any other header is skipped. Empty
// text gives true.
bool entryStarts(const QString& text) {
    bool starts = true;
    bool inEntry = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry) {
            continue;
        }
        // Lines without '=' are skipped, such as blank lines.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // Values are matched exactly, so "True" or "1" does not switch the entry off.
        if (key == QLatin1String("Hidden") && value == QLatin1String("true")) {
            starts = false;
        }
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")) {
            starts = false;
        }
    }
    return starts;
}

bool isOn(const QString& path) {
    QFile file(path);
    // A missing or unreadable file counts as off. An existing empty file counts as on, since
    // entryStarts of "" is true.
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    return entryStarts(QString::fromUtf8(file.readAll()));
}

QString setOn(bool on, const QString& program, const QString& path) {
    // Removing an entry that does not exist counts as success.
    if (!on) {
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            return QStringLiteral("the file %1 cannot be removed").arg(path);
        }
        return QString();
    }
    // The result of mkpath is not checked; if the folder cannot be made, the open below fails and
    // returns its reason.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves the old entry in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    file.write(
        entryText(program, QStandardPaths::findExecutable(QStringLiteral("pinleaf"))).toUtf8());
    if (!file.commit()) {
        return file.errorString();
    }
    return QString();
}

}  // namespace pinleaf::autostart
