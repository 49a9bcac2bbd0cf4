/*
 * Builds a print controller on a main window's own form controls, editing state, commands and
 * printing display, with the printer and dialogs the caller passes in.
 */
#pragma once
// The print commands bound to the main window's controls, as the program binds them.

#include "MainU.h"
#include "MainWindow.h"
#include "MessageCommands.h"
#include "PrintController.h"
#include "PrintingDisplay.h"

namespace pinleaf::test {

// The window, printer and dialogs are taken by reference, so the caller keeps each of them alive
// while the returned controller is in use.
inline PrintController* bindPrinting(MainWindow& window, LinePrinter& printer,
                                     const Dialogs& dialogs) {
    const MainFormUi& u = window.form().ui();
    // The form is passed twice, as MainForm and as the last argument; the controls given are the
    // ones the form's ui holds.
    return new PrintController({.MainForm = &window.form(),
                                .Print1 = u.Print1,
                                .PrintAll1 = u.PrintAll1,
                                .MessageMemo = u.MessageMemo,
                                .PrintingLabel = u.PrintingLabel,
                                .PrintingProgressBar = u.PrintingProgressBar,
                                .ClientDataSet1 = u.ClientDataSet1},
                               window.editing(), window.commands(), window.printingDisplay(),
                               printer, dialogs, &window.form());
}

}  // namespace pinleaf::test
