#include "TrayController.h"

#include "AboutU.h"
#include "FrameController.h"
#include "MainU.h"
#include "TaskBarEntry.h"
#include "TrayIcon.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace pinleaf {

using tray::WindowCommand;

TrayController::TrayController(TMainForm& form, FrameController& frame)
    : QObject(&form), form_(form), frame_(frame) {
    const MainFormUi& u = ui();
    connect(u.TrayIconData, &TTrayIcon::activated, this, &TrayController::TrayIconActivated);

    // The animation runs while the option is on and a notification area shows the icon: with
    // nobody to see them, the frames would only cost.
    connect(u.Timer1, &QTimer::timeout, this, &TrayController::Timer1Timer);
    connect(u.TrayIconData, &TTrayIcon::dockedChanged, this, &TrayController::RunAnimation);
    RunAnimation();
    connect(u.TrayIconData, &TTrayIcon::dockedChanged, this, &TrayController::ApplyTaskBarEntry);

    open1Handler_ = connect(u.Open1, &QAction::triggered, this, &TrayController::Open1Click);
    connect(u.About2, &QAction::triggered, this, &TrayController::About1Click);
    connect(u.About1, &QAction::triggered, this, &TrayController::About1Click);
    connect(u.Exit2, &QAction::triggered, &form_, &QWidget::close);
    // Each opening first fits the first item to the window's present state.
    connect(u.PopupMenu2, &QMenu::aboutToShow, this, &TrayController::PopupMenu2Popup);
    // A click on the item has already toggled its mark.
    connect(u.AnimatedIcon1, &QAction::triggered, this, &TrayController::ApplyAnimatedIcon);
}

const MainFormUi& TrayController::ui() const {
    return form_.ui();
}

void TrayController::AddTrayIcon() {
    // Without a notification area the window is the only way to the program: it keeps its
    // task-bar entry, whatever kind of window the skin made it.
    if (!HasTray() && form_.windowType() == Qt::Tool) {
        form_.setWindowFlags((form_.windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
    }
    ui().TrayIconData->Add(tray::kMainIcon);
    ApplyTaskBarEntry(ui().TrayIconData->Docked());
}

void TrayController::DeleteTrayIcon() {
    ui().TrayIconData->Delete();
}

void TrayController::Timer1Timer() {
    const QString frame = tray::frameIconName(iconFrame_);
    iconFrame_ = tray::nextIconFrame(iconFrame_);
    ui().TrayIconData->Modify(frame);
}

void TrayController::RunAnimation() {
    const bool run = ui().AnimatedIcon1->isChecked() && ui().TrayIconData->Docked();
    if (run && !ui().Timer1->isActive()) {
        ui().Timer1->start();
    } else if (!run) {
        ui().Timer1->stop();
    }
}

void TrayController::ApplyTaskBarEntry(bool docked) {
    SetSkipTaskBar(&form_, docked);
}

void TrayController::ApplyAnimatedIcon() {
    if (ui().AnimatedIcon1->isChecked()) {
        RunAnimation();
    } else {
        // The frame stays where it is: switched on again, the animation goes on from there.
        ui().Timer1->stop();
        ui().TrayIconData->Modify(tray::kMainIcon);
    }
}

void TrayController::AnimatedIcon1Click() {
    ui().AnimatedIcon1->toggle();
    ApplyAnimatedIcon();
}

void TrayController::TrayIconActivated(QSystemTrayIcon::ActivationReason reason) {
    // Single clicks do nothing; the right button opens PopupMenu2 (PopupMenu2Popup).
    if (reason != QSystemTrayIcon::DoubleClick) {
        return;
    }
    const bool shown = form_.isVisible() && !form_.isMinimized();
    switch (tray::doubleClickCommand(shown)) {
        case WindowCommand::Minimize:
            frame_.MinimizeBtnClick();
            break;
        case WindowCommand::Open:
            Open1Click();
            break;
    }
}

void TrayController::PopupMenu2Popup() {
    const tray::OpenItemLook look = tray::openItemLook(form_.isVisible() && !form_.isMinimized());
    ui().Open1->setText(look.caption);
    ui().Open1->setIcon(tray::menuImage(look.image));
    disconnect(open1Handler_);
    open1Handler_ =
        look.command == WindowCommand::Minimize
            ? connect(ui().Open1, &QAction::triggered, &frame_, &FrameController::MinimizeBtnClick)
            : connect(ui().Open1, &QAction::triggered, this, &TrayController::Open1Click);
}

void TrayController::Open1Click() {
    if (form_.isMinimized()) {
        form_.setWindowState(form_.windowState() & ~Qt::WindowMinimized);
    }
    form_.show();
    form_.raise();
    form_.activateWindow();
    frame_.ApplyAlwaysOnTop();
}

void TrayController::About1Click() {
    // One box at a time: choosing the command again brings the open box to the front.
    if (aboutBox_) {
        aboutBox_->raise();
        aboutBox_->activateWindow();
        return;
    }
    aboutBox_ = new TAboutBox(&form_);
    // The box deletes itself when it closes, which clears aboutBox_.
    aboutBox_->ShowModal();
}

TAboutBox* TrayController::AboutBox() const {
    return aboutBox_.data();
}

bool TrayController::HasTray() const {
    return tray::systemTrayAvailable(*ui().TrayIconData);
}

}  // namespace pinleaf
