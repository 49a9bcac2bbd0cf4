/*
 * Extends the open prompt so that an import accepts any existing file or folder, and an export
 * gets its typed path with a leading "~" turned into the home folder. AskForImport keeps the
 * import mode and its attempt in members only while Ask runs. OkImageClick reads those members to
 * check the path itself rather than leave it to the base class. The free functions give the
 * home-folder expansion and the prompts' texts.
 */
#include "ExchangeForm.h"

#include "PathText.h"
#include "Skin.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace pinleaf::exchange {

ExchangeForm::ExchangeForm(QWidget* parent) : TOpenForm(parent) {
    setObjectName(QStringLiteral("ExchangeForm"));
}

bool ExchangeForm::AskForImport(const QString& text, const QString& path, Attempt attempt) {
    forImport_ = true;
    importAttempt_ = attempt;
    // `attempt` is copied into importAttempt_ before it is moved into Ask; in the other order the
    // member would be left empty.
    const bool taken = Ask(true, text, path, std::move(attempt));
    forImport_ = false;
    importAttempt_ = nullptr;
    return taken;
}

bool ExchangeForm::AskForExport(const QString& text, const QString& path, Attempt attempt) {
    return Ask(false, text, path, [attempt = std::move(attempt)](const QString& typed) {
        return attempt(expandedPath(typed));
    });
}

void ExchangeForm::OkImageClick() {
    if (!forImport_) {
        // Saving mode checks the typed path itself: give it the home folder for "~/".
        LocationEdit->setText(expandedPath(LocationEdit->text()));
        TOpenForm::OkImageClick();
        return;
    }
    // A folder passes this check too, since QFileInfo::exists holds for one. A missing path, or an
    // attempt that returns false, leaves the prompt open for another try.
    const QString path = expandedPath(LocationEdit->text());
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        ConfirmText->setText(importFailureText(path));
        return;
    }
    if (importAttempt_ && importAttempt_(path)) {
        BrowseOpened = true;
        close();
    }
}

QString expandedPath(const QString& typed) {
    // "~" alone becomes the home folder, and "~/notes" becomes the home folder followed by
    // "/notes". "~user" and a "~" inside the path are kept as typed.
    const QString path = typed.trimmed();
    if (path == QLatin1String("~")) {
        return QDir::homePath();
    }
    if (path.startsWith(QLatin1String("~/"))) {
        return QDir::homePath() + path.mid(1);
    }
    return path;
}

QString importPromptText() {
    return QStringLiteral(
        "Import the notes of xpad, Gnote, Tomboy, KNotes, Sticky, or a text file.\r"
        "Enter the file or folder below, please.");
}

QString importFailureText(const QString& path) {
    return QStringLiteral("Cannot find \u2018%1\u2019!\rEnter the right location below, please.")
        .arg(shortPath(path));
}

QString exportPromptText() {
    return QStringLiteral(
        "Export the messages to Markdown (.md) or JSON (.json).\r"
        "Enter the file below, please.");
}

}  // namespace pinleaf::exchange
