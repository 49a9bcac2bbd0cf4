#pragma once
// The main window's notification-area icon: its animation, its double-click and its menu; the
// commands that bring the window back ("Open", also asked for by a second start) and the
// about box.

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
        QTimer* Timer1 = nullptr;  // the animation's step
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
    void Timer1Timer();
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
    const Controls controls_;
    FrameController& frame_;
    int iconFrame_ = 0;
    QPointer<TAboutBox> aboutBox_;
    QMetaObject::Connection open1Handler_;  // Open1's present handler
};

}  // namespace pinleaf
