#include "Completion.h"

#include "ClientDataSet.h"
#include "DataControls.h"
#include "RegIniFile.h"

#include <QLineEdit>

namespace pinleaf {

namespace {

// How much of an entry after the caret a completion selects.
constexpr int kSelectedRest = 100;

}  // namespace

int FindCompletion(const QString& text, const QStringList& list) {
    if (text.isEmpty()) {
        return -1;
    }
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).startsWith(text, Qt::CaseSensitive)) {
            return i;
        }
    }
    return -1;
}

void CompleteFromList(QLineEdit* Edit, const QStringList& List, bool EditTable,
                      const BoundField& bound) {
    const int match = FindCompletion(Edit->text(), List);
    if (match < 0) {
        return;
    }
    TClientDataSet* table = nullptr;
    if (EditTable) {
        if (!bound.source || !bound.source->Live()) {
            return;
        }
        table = bound.source->DataSet();
        if (table->State() == DataSetState::Browse) {
            if (bound.source->BeforeEdit) {
                bound.source->BeforeEdit(Edit);
            }
            table->Edit();
        }
    }
    const int caret = Edit->cursorPosition();
    const QString& entry = List.at(match);
    Edit->setText(entry);
    // An edit with a length limit may have cut the entry.
    const int length = static_cast<int>(Edit->text().size());
    const int start = std::min(caret, length);
    const int end = std::min(start + kSelectedRest, length);
    if (end > start) {
        // Selected backwards: the caret stays after the typed part.
        Edit->setSelection(end, start - end);
    } else {
        Edit->setCursorPosition(start);
    }
    if (table) {
        // The control already shows this text, so storing it leaves the selection alone.
        table->FieldByName(bound.field).SetAsString(Edit->text());
        table->Post();
    }
}

void ReadRegistryList(const QString& keyPath, QStringList& list) {
    const TRegIniFile key(keyPath);
    for (const QString& name : key.ReadSection(QString())) {
        list.append(key.ReadString(QString(), name, QString()));
    }
}

}  // namespace pinleaf
