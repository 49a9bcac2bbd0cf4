#include "TrayController.h"

#include "AboutU.h"
#include "FrameController.h"
#include "TaskBarEntry.h"
#include "TrayIcon.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace pinleaf {

using tray::WindowCommand;

TrayController::TrayController(const Controls& controls, FrameController& frame, QObject* parent)
    : QObject(parent), controls_(controls), frame_(frame), looks_(tray::frameLooks()) {
    const Controls& u = controls_;
    connect(u.TrayIconData, &TTrayIcon::activated, this, &TrayController::TrayIconActivated);

    // The animation runs while the option is on and a notification area shows the icon: with
    // nobody to see them, the frames would only cost.
    connect(u.Timer1, &QTimer::timeout, this, &TrayController::AnimationWake);
    connect(u.TrayIconData, &TTrayIcon::dockedChanged, this, &TrayController::RunAnimation);
    RunAnimation();
    connect(u.TrayIconData, &TTrayIcon::dockedChanged, this, &TrayController::ApplyTaskBarEntry);

    open1Handler_ = connect(u.Open1, &QAction::triggered, this, &TrayController::Open1Click);
    connect(u.About2, &QAction::triggered, this, &TrayController::About1Click);
    connect(u.About1, &QAction::triggered, this, &TrayController::About1Click);
    connect(u.Exit2, &QAction::triggered, controls_.MainForm, &QWidget::close);
    // Each opening first fits the first item to the window's present state.
    connect(u.PopupMenu2, &QMenu::aboutToShow, this, &TrayController::PopupMenu2Popup);
    // A click on the item has already toggled its mark.
    connect(u.AnimatedIcon1, &QAction::triggered, this, &TrayController::ApplyAnimatedIcon);
}

void TrayController::AddTrayIcon() {
    // Without a notification area the window is the only way to the program: it keeps its
    // task-bar entry, whatever kind of window the skin made it.
    if (!HasTray() && controls_.MainForm->windowType() == Qt::Tool) {
        controls_.MainForm->setWindowFlags(
            (controls_.MainForm->windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
    }
    controls_.TrayIconData->Add(tray::kMainIcon);
    ApplyTaskBarEntry(controls_.TrayIconData->Docked());
}

void TrayController::DeleteTrayIcon() {
    controls_.TrayIconData->Delete();
}

void TrayController::Timer1Timer() {
    const QString frame = tray::frameIconName(iconFrame_);
    iconFrame_ = tray::nextIconFrame(iconFrame_);
    controls_.TrayIconData->Modify(frame);
}

void TrayController::AnimationWake() {
    for (; stepsWithoutChange_ > 0; --stepsWithoutChange_) {
        iconFrame_ = tray::nextIconFrame(iconFrame_);
    }
    const int shown = iconFrame_;
    Timer1Timer();
    scheduleNextChange(shown);
}

void TrayController::scheduleNextChange(int shownFrame) {
    lastStepAt_ = tray::monotonicNow();
    const int steps = tray::stepsToNextChange(looks_, shownFrame);
    if (steps == 0) {
        controls_.Timer1->stop();  // every frame looks alike: the icon never changes
        return;
    }
    stepsWithoutChange_ = steps - 1;
    controls_.Timer1->start(steps * tray::kStepInterval);
}

void TrayController::stopAnimation() {
    if (controls_.Timer1->isActive() && stepsWithoutChange_ > 0) {
        const qint64 past = (tray::monotonicNow() - lastStepAt_) / tray::kStepInterval;
        for (qint64 i = 0; i < std::min<qint64>(past, stepsWithoutChange_); ++i) {
            iconFrame_ = tray::nextIconFrame(iconFrame_);
        }
    }
    stepsWithoutChange_ = 0;
    controls_.Timer1->stop();
}

void TrayController::RunAnimation() {
    const bool run = controls_.AnimatedIcon1->isChecked() && controls_.TrayIconData->Docked();
    if (run && !controls_.Timer1->isActive()) {
        // The first step comes one step's time after the start.
        stepsWithoutChange_ = 0;
        controls_.Timer1->start(tray::kStepInterval);
    } else if (!run) {
        stopAnimation();
    }
}

void TrayController::ApplyTaskBarEntry(bool docked) {
    SetSkipTaskBar(controls_.MainForm, docked);
}

void TrayController::ApplyAnimatedIcon() {
    if (controls_.AnimatedIcon1->isChecked()) {
        RunAnimation();
    } else {
        // The frame stays where it is: switched on again, the animation goes on from there.
        stopAnimation();
        controls_.TrayIconData->Modify(tray::kMainIcon);
    }
}

void TrayController::AnimatedIcon1Click() {
    controls_.AnimatedIcon1->toggle();
    ApplyAnimatedIcon();
}

void TrayController::TrayIconActivated(QSystemTrayIcon::ActivationReason reason) {
    // Single clicks do nothing; the right button opens PopupMenu2 (PopupMenu2Popup).
    if (reason != QSystemTrayIcon::DoubleClick) {
        return;
    }
    const bool shown = controls_.MainForm->isVisible() && !controls_.MainForm->isMinimized();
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
    const tray::OpenItemLook look =
        tray::openItemLook(controls_.MainForm->isVisible() && !controls_.MainForm->isMinimized());
    controls_.Open1->setText(look.caption);
    controls_.Open1->setIcon(tray::menuImage(look.image));
    disconnect(open1Handler_);
    open1Handler_ =
        look.command == WindowCommand::Minimize
            ? connect(controls_.Open1, &QAction::triggered, &frame_,
                      &FrameController::MinimizeBtnClick)
            : connect(controls_.Open1, &QAction::triggered, this, &TrayController::Open1Click);
}

void TrayController::Open1Click() {
    if (controls_.MainForm->isMinimized()) {
        controls_.MainForm->setWindowState(controls_.MainForm->windowState() &
                                           ~Qt::WindowMinimized);
    }
    controls_.MainForm->show();
    controls_.MainForm->raise();
    controls_.MainForm->activateWindow();
    frame_.ApplyAlwaysOnTop();
}

void TrayController::About1Click() {
    // One box at a time: choosing the command again brings the open box to the front.
    if (aboutBox_) {
        aboutBox_->raise();
        aboutBox_->activateWindow();
        return;
    }
    aboutBox_ = new TAboutBox(controls_.MainForm);
    // The box deletes itself when it closes, which clears aboutBox_.
    aboutBox_->ShowModal();
}

TAboutBox* TrayController::AboutBox() const {
    return aboutBox_.data();
}

bool TrayController::HasTray() const {
    return tray::systemTrayAvailable(*controls_.TrayIconData);
}

}  // namespace pinleaf
