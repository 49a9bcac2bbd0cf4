#pragma once
// The main window's notification-area icon: its animation, its double-click and its menu; the
// commands that bring the window back ("Open", also asked for by a second start) and the
// about box.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

class QAction;
class QMenu;
class QTimer;
class QWidget;

namespace pinleaf {

class FrameController;
class TAboutBox;
class TTrayIcon;

class TrayController : public QObject {
    Q_OBJECT
  public:
    // The main window, its icon, the icon's menu and the items of the window's menus that
    // belong to the icon.
    struct Controls {
        QWidget* MainForm = nullptr;  // shown, minimised, closed; its task-bar entry
        TTrayIcon* TrayIconData = nullptr;
        QTimer* Timer1 = nullptr;  // wakes the animation at its next change
        QMenu* PopupMenu2 = nullptr;
        QAction* Open1 = nullptr;
        QAction* About2 = nullptr;
        QAction* Exit2 = nullptr;
        QAction* About1 = nullptr;
        QAction* AnimatedIcon1 = nullptr;
    };
    // The controller is a child of `parent`.
    TrayController(const Controls& controls, FrameController& frame, QObject* parent);

    // The animation step the icon shows next.
    int IconFrame() const { return iconFrame_; }
    // The open about box; null while none is open.
    TAboutBox* AboutBox() const;
    // Whether the desktop has a notification area. Without one the window keeps a task-bar
    // entry and minimises there, so that it can always be reached.
    bool HasTray() const;

    // --- Handlers ---
    void AddTrayIcon();
    void DeleteTrayIcon();
    // One step of the animation: shows frame IconFrame() and moves on to the next one.
    void Timer1Timer();
    // Timer1's handler. The animation steps every tray::kStepInterval ms, but the icon only
    // changes at a step whose frame looks different from the one before, so Timer1 wakes
    // only then: the steps in between, whose frames look like the one shown, are counted
    // here without a wake, then the step is taken and Timer1 set to the next change.
    void AnimationWake();
    // Timer1 runs while "Animated Icon" is checked and the icon is in a notification area.
    void RunAnimation();
    // While the icon is in a notification area the window has no task-bar button; without
    // one the button is the way back to the window.
    void ApplyTaskBarEntry(bool docked);
    void ApplyAnimatedIcon();
    void AnimatedIcon1Click();
    void TrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void PopupMenu2Popup();
    // Shows the window (and un-minimises it) in front of the others.
    void Open1Click();
    void About1Click();

  private:
    // Sets Timer1 to the step after frame `shownFrame` whose frame looks different.
    void scheduleNextChange(int shownFrame);
    // Stops Timer1; the steps of the present wait that are past count as taken.
    void stopAnimation();

    const Controls controls_;
    FrameController& frame_;
    int iconFrame_ = 0;
    const QList<QByteArray> looks_;  // of the frames, tray::frameLooks()
    int stepsWithoutChange_ = 0;     // steps of the present wait before the change
    qint64 lastStepAt_ = 0;          // tray::monotonicNow() at the last step taken
    QPointer<TAboutBox> aboutBox_;
    QMetaObject::Connection open1Handler_;  // Open1's present handler
};

}  // namespace pinleaf
