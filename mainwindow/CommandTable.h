#pragma once
// The main window's commands, each stated once: the name of its action, its caption, the
// shortcut label the visible menu shows, the key that runs it anywhere in the window, and
// whether it carries a check mark. The main window makes one action per row and puts that
// action into every menu that offers the command; the key acts through the same action.

#include <QKeySequence>
#include <QString>

#include <vector>

namespace pinleaf {

struct Command {
    const char* name;  // object name of the action
    QString caption;
    QString keyLabel;   // after the caption in the visible menu; empty for none
    QKeySequence keys;  // acts anywhere in the main window; empty for none
    bool checkable = false;
    // The name of the command's entry in the hidden key menu, where it has one.
    const char* keyEntry = nullptr;
};

// Every command of the main window's menus and keys, in no particular order.
const std::vector<Command>& mainCommands();

// The row named `name`; null for an unknown name.
const Command* findCommand(const char* name);

}  // namespace pinleaf
