#pragma once
// The question and error dialogs of the run, handed to every window and controller that asks
// the user something or tells of a problem. The program makes them right after the main
// window and fills them in here; whoever holds a Dialogs reads them at the moment it asks.
//
// Until they are made (and where none are made: tools, tests), nobody can answer: a question
// goes to standard error and is taken as no, an error goes to standard error.

#include <QString>

namespace pinleaf {

class TConfirmForm;
class TErrorForm;
class TNoticeTip;

struct Dialogs {
    TConfirmForm* confirm = nullptr;
    TErrorForm* error = nullptr;
    TNoticeTip* notice = nullptr;

    // Asks `question` (a carriage return starts a new line) and returns the answer. Without
    // the confirmation dialog, or while it already asks a question, the question goes to
    // standard error and the answer is no.
    bool Confirm(const QString& question) const;
    // Shows `text` in the error dialog with the error icon. Without the dialog, or while it
    // already shows an error, the text goes to standard error.
    void ShowError(const QString& text) const;
    // As ShowError, with the warning icon: a hint about what the user typed rather than a
    // failure.
    void ShowWarning(const QString& text) const;
    // Tells `line` in the notice strip, which waits for no answer and takes no keys from what
    // is being typed. Without the strip the line goes to standard error.
    void Tell(const QString& line) const;

    // No dialogs at all.
    static const Dialogs& none();
};

}  // namespace pinleaf
