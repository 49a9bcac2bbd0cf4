/*
 * Keeps the "Start with the Desktop" check item in step with the autostart entry on disk. The
 * constructor ties the menu's opening to Extra1Popup, which re-reads the entry, and the item's
 * trigger to StartwiththeDesktop1Click, which flips it. It also calls Extra1Popup once, so the
 * mark is right before the first opening.
 */
#include "AutostartController.h"

#include "Autostart.h"
#include "ErrorReport.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

namespace pinleaf {

AutostartController::AutostartController(QMenu* extraMenu, QAction* startWithTheDesktop,
                                         QObject* parent)
    : QObject(parent), startWithTheDesktop_(startWithTheDesktop) {
    connect(extraMenu, &QMenu::aboutToShow, this, &AutostartController::Extra1Popup);
    connect(startWithTheDesktop_, &QAction::triggered, this,
            &AutostartController::StartwiththeDesktop1Click);
    Extra1Popup();
}

void AutostartController::Extra1Popup() {
    startWithTheDesktop_->setChecked(autostart::isOn());
}

void AutostartController::StartwiththeDesktop1Click() {
    QAction* item = startWithTheDesktop_;
    // The new state is the opposite of the entry on disk, not of the check mark, which may be out
    // of date if the desktop changed the entry.
    const bool on = !autostart::isOn();
    const QString problem = autostart::setOn(on, QCoreApplication::applicationFilePath());
    // The mark is re-read after writing, so it shows what is on disk even when setOn failed.
    item->setChecked(autostart::isOn());
    if (!problem.isEmpty()) {
        ShowError(QStringLiteral("Pinleaf cannot %1 the desktop's start list: %2.")
                      .arg(on ? QStringLiteral("join") : QStringLiteral("leave"), problem));
    }
}

}  // namespace pinleaf
