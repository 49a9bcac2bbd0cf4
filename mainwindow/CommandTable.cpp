/*
 * Holds the main window's command rows in one table built on first use, and finds a row by its
 * action name. The table is a function-local constant, so every call of mainCommands returns the
 * same vector and the row pointers findCommand hands out stay valid for the rest of the run. Rows
 * that end early keep the struct's defaults: not checkable and no entry in the hidden key menu.
 */
#include "CommandTable.h"

#include <cstring>

namespace pinleaf {

namespace {

// Turns one key combination, such as Ctrl with Home, into a one-key sequence, so each row names
// its key in a single short call.
QKeySequence key(QKeyCombination combination) {
    return QKeySequence(combination);
}

}  // namespace

const std::vector<Command>& mainCommands() {
    // Built once, on the first call; C++ runs this initialization a single time even when first
    // calls race. A row with {} for label and key, as Minimize1, has neither a shortcut label nor
    // a key; Exit1 has a key but no label.
    static const std::vector<Command> commands = {
        // name, caption, label, key, checkable, entry of the hidden key menu
        {"Minimize1", QStringLiteral("Mi&nimize"), {}, {}},
        {"First1", QStringLiteral("&First"), QStringLiteral("Ctrl+Home"),
         key(Qt::CTRL | Qt::Key_Home), false, "First2"},
        {"Prior1", QStringLiteral("P&rior"), QStringLiteral("Ctrl+PgUp"),
         key(Qt::CTRL | Qt::Key_PageUp), false, "Prior2"},
        {"Next1", QStringLiteral("&Next"), QStringLiteral("Ctrl+PgDn"),
         key(Qt::CTRL | Qt::Key_PageDown), false, "Next2"},
        {"Last1", QStringLiteral("&Last"), QStringLiteral("Ctrl+End"), key(Qt::CTRL | Qt::Key_End),
         false, "Last2"},
        {"Find1", QStringLiteral("&Find..."), QStringLiteral("Ctrl+F"), key(Qt::CTRL | Qt::Key_F),
         false, "Find2"},
        {"Insert1", QStringLiteral("&Insert"), QStringLiteral("Ctrl+Ins"),
         key(Qt::CTRL | Qt::Key_Insert), false, "Insert2"},
        {"Delete1", QStringLiteral("&Delete"), QStringLiteral("Ctrl+Del"),
         key(Qt::CTRL | Qt::Key_Delete), false, "Delete2"},
        {"Print1", QStringLiteral("&Print"), QStringLiteral("Ctrl+P"), key(Qt::CTRL | Qt::Key_P),
         false, "Print2"},
        {"PrintAll1", QStringLiteral("Prin&t All"), {}, {}},
        {"Locked1", QStringLiteral("L&ocked"), QStringLiteral("Ctrl+L"), key(Qt::CTRL | Qt::Key_L),
         true, "Locked2"},
        {"Finished1", QStringLiteral("Co&mpleted"), QStringLiteral("Ctrl+M"),
         key(Qt::CTRL | Qt::Key_M), true, "Finished2"},
        {"Undock2", QStringLiteral("&Undock"), QStringLiteral("Ctrl+N"), key(Qt::CTRL | Qt::Key_N),
         false, "Undock3"},
        {"Title1", QStringLiteral("&Title"), {}, {}, true},
        {"Number1", QStringLiteral("&Number"), {}, {}, true},
        {"Date1", QStringLiteral("&Date"), {}, {}, true},
        {"Time1", QStringLiteral("T&ime"), {}, {}, true},
        {"Ascending1", QStringLiteral("&Ascending"), {}, {}, true},
        {"Descending1", QStringLiteral("D&escending"), {}, {}, true},
        {"AlwaysonTop1", QStringLiteral("&Always on Top"), QStringLiteral("Ctrl+W"),
         key(Qt::CTRL | Qt::Key_W), true, "AlwaysonTop2"},
        {"AnimatedIcon1", QStringLiteral("A&nimated Icon"), {}, {}, true},
        {"DefaultPosition1", QStringLiteral("&Default Position"), QStringLiteral("Ctrl+D"),
         key(Qt::CTRL | Qt::Key_D), false, "DefaultPosition2"},
        {"Open2", QStringLiteral("&Open..."), QStringLiteral("Ctrl+O"), key(Qt::CTRL | Qt::Key_O),
         false, "Open3"},
        {"Alarm1", QStringLiteral("&Alarm"), QStringLiteral("Ctrl+R"), key(Qt::CTRL | Qt::Key_R),
         true, "Alarm2"},
        {"StartwiththeDesktop1", QStringLiteral("Start with the &Desktop"), {}, {}, true},
        {"Emailaddress1", QStringLiteral("&E-mailaddress..."), {}, {}},
        {"Emailaddressasfile1", QStringLiteral("E-&mailaddress (as file)..."), {}, {}},
        {"Help1", QStringLiteral("&Help"), QStringLiteral("F1"), key(Qt::Key_F1), false, "Help2"},
        {"About1", QStringLiteral("&About..."), {}, {}},
        // The visible menu labels Alt+F4 only while it opens as the system menu.
        {"Exit1", QStringLiteral("E&xit"), {}, key(Qt::ALT | Qt::Key_F4), false, "Exit3"},
        // Keys without an entry in the visible menu.
        {"SystemMenu1", QStringLiteral("&System Menu"), {}, key(Qt::ALT | Qt::Key_Space)},
        // Finds again with the words of the last search.
        {"FindNext1", QStringLiteral("Find &Again"), {}, key(Qt::Key_F3)},
        // Ctrl+I is taken, so that it never reaches a field, and does nothing.
        {"Tab1", QStringLiteral("&Tab"), {}, key(Qt::CTRL | Qt::Key_I)},
        // Selects the whole text of the focused one-line field.
        {"SelectAll2", QStringLiteral("Select &All"), {}, key(Qt::CTRL | Qt::Key_A)},
    };
    // A reference to the static table, never a copy.
    return commands;
}

// Scans the rows in table order and returns the first whose name matches; name must point to a
// NUL-terminated string.
const Command* findCommand(const char* name) {
    for (const Command& command : mainCommands()) {
        // Compares contents, not pointers, so a name built elsewhere still finds its row.
        if (std::strcmp(command.name, name) == 0) {
            return &command;
        }
    }
    // No row matched: for example "Undock1" gives null, since the table names that command
    // "Undock2".
    return nullptr;
}

}  // namespace pinleaf
