#pragma once
// Completing a one-line field from a list of earlier entries, and reading such a list from
// the settings store. The web address field completes from the addresses typed into the web
// browser; the e-mail window completes its recipient from the recipients used before.
//
//     QStringList recent;
//     ReadRegistryList(QStringLiteral("Software\\...\\EmailMRU"), recent);
//     CompleteFromList(toEdit, recent, false);

#include <QString>
#include <QStringList>

class QLineEdit;

namespace pinleaf {

class TDataSource;

// The field of the current message that a data-bound edit shows.
struct BoundField {
    TDataSource* source = nullptr;
    QString field;
};

// The index of the first entry of `list` that begins with `text` exactly (letter case and
// every character alike); -1 when `text` is empty or no entry does.
int FindCompletion(const QString& text, const QStringList& list);

// Completes `Edit` from `List`: the first entry that begins with the edit's whole text
// (a part selected by an earlier completion included) becomes its text; the caret stays
// where it was and the completed rest (up to 100 characters after the caret) is selected,
// the caret at its start. Nothing changes when no entry matches or the text is empty.
//
// With `EditTable` the completed text goes into `bound`'s field of the current message:
// edit, then post (on a view that shows no message, a change first makes one, as typing
// does). While the table cannot be edited (closed, or the controls switched off), nothing
// changes.
void CompleteFromList(QLineEdit* Edit, const QStringList& List, bool EditTable,
                      const BoundField& bound = {});

// Appends the texts of every value of the settings key `keyPath` (under the current user)
// to `list`, in the order the store lists them. A missing key is created, empty.
void ReadRegistryList(const QString& keyPath, QStringList& list);

}  // namespace pinleaf
