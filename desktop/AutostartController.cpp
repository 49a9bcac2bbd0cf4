#include "AutostartController.h"

#include "Autostart.h"
#include "ErrorReport.h"
#include "MainU.h"
#include "MainWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

namespace pinleaf {

AutostartController::AutostartController(MainWindow& window) : QObject(&window), window_(window) {
    const MainFormUi& u = window.form().ui();
    connect(u.Extra1, &QMenu::aboutToShow, this, &AutostartController::Extra1Popup);
    connect(u.StartwiththeDesktop1, &QAction::triggered, this,
            &AutostartController::StartwiththeDesktop1Click);
    Extra1Popup();
}

void AutostartController::Extra1Popup() {
    window_.form().ui().StartwiththeDesktop1->setChecked(autostart::isOn());
}

void AutostartController::StartwiththeDesktop1Click() {
    QAction* item = window_.form().ui().StartwiththeDesktop1;
    const bool on = !autostart::isOn();
    const QString problem = autostart::setOn(on, QCoreApplication::applicationFilePath());
    item->setChecked(autostart::isOn());
    if (!problem.isEmpty()) {
        ShowError(QStringLiteral("Pinleaf cannot %1 the desktop's start list: %2.")
                      .arg(on ? QStringLiteral("join") : QStringLiteral("leave"), problem));
    }
}

}  // namespace pinleaf
