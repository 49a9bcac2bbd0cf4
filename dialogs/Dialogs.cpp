#include "Dialogs.h"

#include "ConfirmU.h"
#include "ErrorU.h"
#include "NoticeTip.h"

#include <cstdio>

namespace pinleaf {

namespace {

void showError(TErrorForm* form, const QString& text, TErrorForm::Icon icon) {
    if (!form || form->isVisible()) {
        std::fprintf(stderr, "Pinleaf: %s\n", qPrintable(text));
        return;
    }
    form->ErrorText->setText(text);
    form->ShowModal(icon);
}

}  // namespace

bool Dialogs::Confirm(const QString& question) const {
    // Without the dialog (before start-up has made it, after it has gone) or while it asks
    // another question, nobody can answer: the answer is no, which changes nothing.
    if (!confirm || confirm->isVisible()) {
        std::fprintf(stderr, "Pinleaf: %s (not asked: taken as no)\n",
                     qPrintable(TStaticText::displayText(question).replace(u'\n', u' ')));
        return false;
    }
    confirm->ConfirmText->setText(question);
    confirm->ShowModal();
    return confirm->Confirmed;
}

void Dialogs::ShowError(const QString& text) const {
    showError(error, text, TErrorForm::Icon::Error);
}

void Dialogs::ShowWarning(const QString& text) const {
    showError(error, text, TErrorForm::Icon::Warning);
}

void Dialogs::Tell(const QString& line) const {
    if (!notice) {
        std::fprintf(stderr, "Pinleaf: %s\n", qPrintable(line));
        return;
    }
    notice->Tell(line);
}

const Dialogs& Dialogs::none() {
    static const Dialogs nobody;
    return nobody;
}

}  // namespace pinleaf
