#pragma once
// The notification-area icon: the rules of its animation and of its menu, and the icon itself.
// The rules are plain functions, and TTrayIcon keeps what the icon shows in a record of its own,
// so both can be checked on a desktop without a notification area, where the icon is never
// seen but everything else behaves the same.

#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace pinleaf {

class StatusNotifierHost;
class StatusNotifierItem;
class XEmbedTrayIcon;

class TTrayIcon;

namespace tray {

// The icon's tip: the program's title.
inline const QString kTip = QStringLiteral("Pinleaf");
// The still icon, shown while the animation is off.
inline const QString kMainIcon = QStringLiteral("MAINICON");
// The animation: one step every kStepInterval milliseconds through kFrameCount frames.
inline constexpr int kStepInterval = 50;
inline constexpr int kFrameCount = 6;

// The picture that animation frame `iconFrame` (0..5) shows: 0 → "ZICON2", 1 → "ZICON3", …,
// 4 → "ZICON6", 5 → "ZICON1". A value outside 0..5 counts modulo 6.
QString frameIconName(int iconFrame);
// The frame after `iconFrame`: one more, back to 0 after 5.
int nextIconFrame(int iconFrame);

// The animation's schedule. Frames drawn alike look the same in a notification area, so the
// icon changes, and the animation wakes, only at a step whose frame looks different from the
// frame before it. `looks` holds one key per frame (kFrameCount of them), equal for frames
// drawn alike.
//
// The looks of the frames from the drawings of their pictures.
QList<QByteArray> frameLooks();
// Whether frame `iconFrame` looks different from the frame shown before it.
bool frameChanges(const QList<QByteArray>& looks, int iconFrame);
// The steps from the one that shows `iconFrame` to the next one whose frame looks different;
// 0 when every frame looks alike and nothing ever changes.
int stepsToNextChange(const QList<QByteArray>& looks, int iconFrame);

// The two commands the icon offers for the main window.
enum class WindowCommand { Open, Minimize };

// What a double-click on the icon does: a shown window is minimised, a hidden one opened.
WindowCommand doubleClickCommand(bool windowVisible);

// How the menu's first item looks and what it does, for the window's present state.
struct OpenItemLook {
    QString caption;
    WindowCommand command;
    int image;  // index into menuImage()

    bool operator==(const OpenItemLook&) const = default;
};
OpenItemLook openItemLook(bool windowVisible);

// Image `index` of the menus' image list: 0 exit ("MENUEXIT"), 1 minimise ("MENUMINIMIZE"),
// 2 open ("MENUOPEN"). A null icon for any other index.
QIcon menuImage(int index);

// Whether the desktop has a notification area now for `icon`, of either kind. The value set
// for testing when there is one.
bool systemTrayAvailable(const TTrayIcon& icon);
// std::nullopt goes back to asking the desktop.
void setSystemTrayAvailableForTesting(std::optional<bool> available);

// A D-Bus notification area sends Activate for each click on the icon: once for a click,
// twice for a double-click (xfce: 56 ms apart). The gate lets one through per user action:
// an Activate within `intervalMs` of the last one let through belongs to the same action.
class ActivateGate {
  public:
    explicit ActivateGate(int intervalMs) : interval_(intervalMs) {}
    // Whether the Activate that came at `ms` (a monotonic clock, milliseconds) counts.
    bool pass(qint64 ms);

  private:
    int interval_;
    std::optional<qint64> last_;
};

// The monotonic clock the icon reads, in milliseconds.
qint64 monotonicNow();
// A clock for testing; nullptr gives the real one back.
void setMonotonicClockForTesting(std::function<qint64()> clock);

}  // namespace tray

// The icon in the notification area. Add puts it there, Modify changes its picture, Delete
// takes it away; IconName() and Added() tell what the icon shows at present. Pictures are
// loaded by name once and kept. Where the desktop has no notification area the calls change
// the record and nothing else.
//
// On an X server the icon docks in the X notification area itself (XEmbedTrayIcon), where
// changing its picture costs next to nothing; on an X desktop whose notification area is a
// D-Bus one (StatusNotifier) it is an item of the program's own (StatusNotifierItem), whose
// pictures go to the host as names in a small icon theme rather than as pixels; without an
// X server Qt's QSystemTrayIcon shows it. On X the kind is chosen whenever the icon has none:
// it goes to whichever area comes first, the X one when both are there, stays there while
// that area lives and moves to the other kind when it goes.
class TTrayIcon : public QObject {
    Q_OBJECT

  public:
    explicit TTrayIcon(QObject* parent = nullptr);
    ~TTrayIcon() override;

    void Add(const QString& iconName);
    void Modify(const QString& iconName);
    void Delete();

    bool Added() const { return added_; }
    QString IconName() const { return iconName_; }
    QString Tip() const;

    // The menu that the right button opens, at the mouse pointer.
    void setMenu(QMenu* menu);
    // Whether the icon is shown on the desktop (false where there is no notification area
    // for it).
    bool Shown() const;
    // In a notification area now: the animation has someone to show its frames to.
    bool Docked() const;
    // Whether a notification area of the kind this icon uses is there now.
    bool Available() const;

  signals:
    // Mouse events on the icon: a single click (Trigger), the right button (Context), the
    // middle one, and DoubleClick for the user's way to open or hide the program from its
    // icon: a double-click on an X icon, the host's Activate on a D-Bus icon (once per user
    // action, see ActivateGate).
    void activated(QSystemTrayIcon::ActivationReason reason);
    // The icon came into a notification area or left it.
    void dockedChanged(bool docked);

  private:
    QIcon picture(const QString& name);
    QIcon shownPicture() const;
    void showPicture(const QIcon& picture);
    QSystemTrayIcon* qtIcon();
    StatusNotifierItem* dbusItem();
    void qtIconActivated(QSystemTrayIcon::ActivationReason reason);
    // On X: puts the icon into an area of the kind that is there (see above).
    void chooseArea();
    void tellDocked();

    std::unique_ptr<XEmbedTrayIcon> xembed_;
    // Qt's icon, where there is no X server.
    QSystemTrayIcon* icon_ = nullptr;
    // On X, the icon in a D-Bus notification area: made once one is there.
    StatusNotifierItem* item_ = nullptr;
    StatusNotifierHost* host_ = nullptr;  // on X: whether a D-Bus notification area is there
    tray::ActivateGate activateGate_;
    bool docked_ = false;  // as last told by dockedChanged
    QMenu* menu_ = nullptr;
    QHash<QString, QIcon> pictures_;
    // Pictures by their drawing's bytes: frames drawn alike share one icon.
    QHash<QByteArray, QIcon> drawings_;
    QString iconName_;
    bool added_ = false;
};

}  // namespace pinleaf
