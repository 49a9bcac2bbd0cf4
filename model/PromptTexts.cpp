/*
 * Builds the prompt and failure texts for data-file locations around a shortened, curly-quoted
 * path, and decides whether a typed path can take a save.
 */
#include "PromptTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace pinleaf {

namespace {

// Every text quotes the path through this helper, so each one shows shortPath's form between the
// same marks.
QString quoted(const QString& path) {
    return QStringLiteral("\u2018") + shortPath(path) + QStringLiteral("\u2019");
}

}  // namespace

QString openingPromptText(const QString& path) {
    return QStringLiteral("Cannot open the file ") + quoted(path) +
           QStringLiteral("!\rEnter the right location below, please.");
}

QString savingPromptText(const QString& path) {
    return QStringLiteral("Cannot save to the file ") + quoted(path) +
           QStringLiteral("!\rIf you would save your notes, enter the file below.");
}

QString openFailureText(const QString& path) {
    return QStringLiteral("Cannot open the file ") + quoted(path) +
           QStringLiteral("!\rTry again, please.");
}

QString saveFailureText(const QString& path) {
    return QStringLiteral("Cannot save to the file ") + quoted(path) +
           QStringLiteral("!\rTry again, please.");
}

// The day is formatted in the default QLocale's short format, so its look follows the user's
// locale rather than a fixed pattern.
QString backupPromptText(const QString& path, const QDate& day) {
    return QStringLiteral("Cannot open the file ") + quoted(path) +
           QStringLiteral("!\rTake its backup of %1 below, or enter another file.")
               .arg(QLocale().toString(day, QLocale::ShortFormat));
}

QString openOtherPromptText() {
    return QStringLiteral("\rEnter the location of the file below, please.");
}

QString dockAllQuestion() {
    return QStringLiteral(
        "Cannot open a file when you have undocked messages. Do you want to dock all messages?");
}

// An empty path is refused. An existing path must be a regular file, so a folder is refused. A
// path that is not yet there passes when its parent folder exists, since the file can then be
// created.
bool canSaveTo(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    const QFileInfo file(path);
    if (file.exists()) {
        return file.isFile();
    }
    return file.absoluteDir().exists();
}

}  // namespace pinleaf
