#pragma once
// The edit menu of a text box, the same in every window that has one:
//
//   "&Undo"        Ctrl+Z   enabled when the box can undo
//   ---
//   "Cu&t"         Ctrl+X   enabled when text is selected
//   "&Copy"        Ctrl+C   enabled when text is selected
//   "&Paste"       Ctrl+V   enabled when the clipboard holds text
//   "Cle&ar"       Del      always enabled: the selection, or else the character after the caret
//   ---
//   "Select &All"  Ctrl+A   enabled when the box is not empty
//
// The entries are enabled each time the menu opens (UpdateEntries), and a context-menu request
// of the box opens it at the pointer. The keys are shown only: the box's window decides which
// reach the entries. A window may add entries of its own after these, each with its own rule.

#include <QMenu>

#include <functional>
#include <vector>

class QPlainTextEdit;

namespace pinleaf {

class EditMenu : public QMenu {
    Q_OBJECT
  public:
    struct Options {
        // The entries act on the box themselves. Off for a window that binds its own commands
        // to them (commands that do more than the box's own).
        bool actOnBox = true;
        // The object names of the separator after Undo and of the one after Clear, where the
        // window names them.
        QString undoSeparator;
        QString clearSeparator;
    };

    EditMenu(QPlainTextEdit* box, const QString& objectName, QWidget* parent);
    EditMenu(QPlainTextEdit* box, const QString& objectName, QWidget* parent,
             const Options& options);

    QPlainTextEdit* Box() const { return box_; }
    QAction* Undo1() const { return undo_; }
    QAction* Cut1() const { return cut_; }
    QAction* Copy1() const { return copy_; }
    QAction* Paste1() const { return paste_; }
    QAction* Clear1() const { return clear_; }
    QAction* SelectAll1() const { return selectAll_; }

    // An entry of the window's own, after a separator below the others; enabled by `enabled`
    // each time the menu opens (always, while it has no rule).
    QAction* AddEntry(const char* name, const QString& caption, const QKeySequence& keys,
                      std::function<bool()> enabled = {});
    void SetEnabledRule(QAction* entry, std::function<bool()> enabled);

    // Enables each entry by its rule.
    void UpdateEntries();

    // Whether the clipboard holds text to paste (an empty text is none).
    static bool ClipboardHoldsText();
    // Clear: deletes the selection of `box`, or the one character after the caret when nothing
    // is selected.
    static void ClearSelection(QPlainTextEdit* box);

  private:
    QAction* entry(const char* name, const QString& caption, const QKeySequence& keys);

    QPlainTextEdit* box_;
    QAction* undo_ = nullptr;
    QAction* cut_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* paste_ = nullptr;
    QAction* clear_ = nullptr;
    QAction* selectAll_ = nullptr;
    std::vector<std::pair<QAction*, std::function<bool()>>> ownEntries_;
};

}  // namespace pinleaf
