/*
 * Builds a plain text box's edit menu, optionally wires its entries to the box's own slots, and
 * enables the entries each time the menu opens. Entries made by entry() show their keys but get
 * widget-context shortcuts. AddEntry appends the window's own entries and keeps their rules in
 * ownEntries_, and SetEnabledRule can swap a rule later. UpdateEntries runs on aboutToShow and
 * reads the box's selection, undo state and document, plus the clipboard. The box's context-menu
 * request pops this menu up at the pointer.
 */
#include "EditMenu.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace pinleaf {

EditMenu::EditMenu(QPlainTextEdit* box, const QString& objectName, QWidget* parent)
    : EditMenu(box, objectName, parent, Options{}) {}

EditMenu::EditMenu(QPlainTextEdit* box, const QString& objectName, QWidget* parent,
                   const Options& options)
    : QMenu(parent), box_(box) {
    setObjectName(objectName);
    undo_ = entry("Undo1", QStringLiteral("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    addSeparator()->setObjectName(options.undoSeparator);
    cut_ = entry("Cut1", QStringLiteral("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X));
    copy_ = entry("Copy1", QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    paste_ = entry("Paste1", QStringLiteral("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    clear_ = entry("Clear1", QStringLiteral("Cle&ar"), QKeySequence(Qt::Key_Delete));
    addSeparator()->setObjectName(options.clearSeparator);
    selectAll_ =
        entry("SelectAll1", QStringLiteral("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A));

    // With actOnBox off, triggering an entry does nothing here; the window connects its own
    // commands to the actions.
    if (options.actOnBox) {
        connect(undo_, &QAction::triggered, box_, &QPlainTextEdit::undo);
        connect(cut_, &QAction::triggered, box_, &QPlainTextEdit::cut);
        connect(copy_, &QAction::triggered, box_, &QPlainTextEdit::copy);
        connect(paste_, &QAction::triggered, box_, &QPlainTextEdit::paste);
        // Uses box_ as the context object, so the connection ends when the box is destroyed.
        connect(clear_, &QAction::triggered, box_, [box] { ClearSelection(box); });
        connect(selectAll_, &QAction::triggered, box_, &QPlainTextEdit::selectAll);
    }
    connect(this, &QMenu::aboutToShow, this, &EditMenu::UpdateEntries);
    // Custom policy makes the box emit customContextMenuRequested instead of showing
    // QPlainTextEdit's built-in menu.
    box_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(box_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popup(box_->viewport()->mapToGlobal(pos)); });
}

QAction* EditMenu::entry(const char* name, const QString& caption, const QKeySequence& keys) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(keys);
    // The keys belong to the box; the window passes on those that reach the entries.
    action->setShortcutContext(Qt::WidgetShortcut);
    addAction(action);
    return action;
}

QAction* EditMenu::AddEntry(const char* name, const QString& caption, const QKeySequence& keys,
                            std::function<bool()> enabled) {
    addSeparator();
    QAction* action = entry(name, caption, keys);
    ownEntries_.emplace_back(action, std::move(enabled));
    return action;
}

void EditMenu::SetEnabledRule(QAction* entry, std::function<bool()> enabled) {
    // Replaces the rule of every matching entry; an action that AddEntry did not make is left
    // alone.
    for (auto& [action, rule] : ownEntries_) {
        if (action == entry) {
            rule = std::move(enabled);
        }
    }
}

void EditMenu::UpdateEntries() {
    const bool selection = box_->textCursor().hasSelection();
    undo_->setEnabled(box_->document()->isUndoAvailable());
    cut_->setEnabled(selection);
    copy_->setEnabled(selection);
    paste_->setEnabled(ClipboardHoldsText());
    // No selection is needed: Clear then deletes the next character, and at the end of the text it
    // deletes nothing.
    clear_->setEnabled(true);
    selectAll_->setEnabled(!box_->document()->isEmpty());
    for (const auto& [action, rule] : ownEntries_) {
        // An empty rule means always enabled.
        action->setEnabled(!rule || rule());
    }
}

bool EditMenu::ClipboardHoldsText() {
    return !QGuiApplication::clipboard()->text().isEmpty();
}

void EditMenu::ClearSelection(QPlainTextEdit* box) {
    QTextCursor cursor = box->textCursor();
    if (!cursor.hasSelection()) {
        // Example: "abc" with the caret before b and no selection; the move selects b, and the
        // removal leaves "ac". At the end of the text the move fails and nothing is removed.
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    // The cursor is a copy; setting it back puts the box's caret where the text was removed.
    box->setTextCursor(cursor);
}

}  // namespace pinleaf
