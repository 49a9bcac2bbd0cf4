/*
 * Holds the animation and menu rules as free functions and the icon that shows the pictures. The
 * controller asks nextIconFrame, frameLooks and stepsToNextChange how far to wait, then calls
 * Modify; TTrayIcon turns each name into a picture through two caches, so frames drawn alike share
 * one QIcon and Modify can skip them by cache key. On X, chooseArea moves the icon between the
 * XEmbed area and a D-Bus item whenever either area appears or goes, and tellDocked then reports
 * any change of Docked(). Activations from every kind of icon pass through qtIconActivated, whose
 * gate turns clicks into one DoubleClick per user action.
 */
#include "TrayIcon.h"

#include "Resources.h"
#include "StatusNotifierHost.h"
#include "StatusNotifierItem.h"
#include "XEmbedTrayIcon.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QStyleHints>

namespace pinleaf {

namespace tray {

namespace {
std::optional<bool> g_availableForTesting;
std::function<qint64()> g_clockForTesting;
}  // namespace

// Returns the test clock when one is set; otherwise milliseconds since the first call here,
// because the timer starts on that call.
qint64 monotonicNow() {
    if (g_clockForTesting) {
        return g_clockForTesting();
    }
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    return clock.elapsed();
}

void setMonotonicClockForTesting(std::function<qint64()> clock) {
    g_clockForTesting = std::move(clock);
}

bool ActivateGate::pass(qint64 ms) {
    // An Activate at or after the last one let through, and less than interval_ after it, is
    // dropped without moving last_. With interval 400 and last 1000, one at 1056 is dropped and
    // one at 1400 passes. A clock that went backwards passes.
    if (last_ && ms - *last_ >= 0 && ms - *last_ < interval_) {
        return false;
    }
    last_ = ms;
    return true;
}

QString frameIconName(int iconFrame) {
    // Brings any value into 0..5 first, so -1 counts as 5; frame 0 then gives (0+1)%6+1 = 2,
    // "ZICON2", and frame 5 gives 0+1 = 1, "ZICON1".
    const int frame = ((iconFrame % kFrameCount) + kFrameCount) % kFrameCount;
    // The cycle starts with the second picture and ends with the first.
    return QStringLiteral("ZICON%1").arg((frame + 1) % kFrameCount + 1);
}

int nextIconFrame(int iconFrame) {
    const int next = iconFrame + 1;
    return next > kFrameCount - 1 ? 0 : next;
}

QList<QByteArray> frameLooks() {
    QList<QByteArray> looks;
    for (int frame = 0; frame < kFrameCount; ++frame) {
        const QString name = frameIconName(frame);
        const QByteArray digest = DrawingDigest(name);
        // A frame with no digest is keyed by its name; as names differ, such frames never count as
        // alike.
        looks << (digest.isEmpty() ? name.toUtf8() : digest);
    }
    return looks;
}

namespace {
// Callers first make sure `count` is not zero.
int wrapped(int iconFrame, qsizetype count) {
    const int n = int(count);
    return ((iconFrame % n) + n) % n;
}
}  // namespace

bool frameChanges(const QList<QByteArray>& looks, int iconFrame) {
    if (looks.isEmpty()) {
        return false;
    }
    return looks.at(wrapped(iconFrame, looks.size())) !=
           looks.at(wrapped(iconFrame - 1, looks.size()));
}

int stepsToNextChange(const QList<QByteArray>& looks, int iconFrame) {
    // Tries each frame of one full cycle after `iconFrame`. With looks A,A,B,B,B,A and frame 0
    // shown, step 1 (A after A) does not change and step 2 (B after A) does, so 2. An empty list
    // skips the loop and gives 0.
    for (int steps = 1; steps <= looks.size(); ++steps) {
        if (frameChanges(looks, iconFrame + steps)) {
            return steps;
        }
    }
    return 0;
}

WindowCommand doubleClickCommand(bool windowVisible) {
    return windowVisible ? WindowCommand::Minimize : WindowCommand::Open;
}

OpenItemLook openItemLook(bool windowVisible) {
    if (windowVisible) {
        return {QStringLiteral("Mi&nimize Pinleaf"), WindowCommand::Minimize, 1};
    }
    return {QStringLiteral("&Open Pinleaf"), WindowCommand::Open, 2};
}

QIcon menuImage(int index) {
    static const char* const names[] = {"MENUEXIT", "MENUMINIMIZE", "MENUOPEN"};
    return index >= 0 && index < 3 ? LoadIcon(QLatin1String(names[index])) : QIcon();
}

bool systemTrayAvailable(const TTrayIcon& icon) {
    if (g_availableForTesting) {
        return *g_availableForTesting;
    }
    return icon.Available();
}

void setSystemTrayAvailableForTesting(std::optional<bool> available) {
    g_availableForTesting = available;
}

}  // namespace tray

TTrayIcon::TTrayIcon(QObject* parent)
    : QObject(parent),
      xembed_(XEmbedTrayIcon::create()),
      activateGate_(QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
    // With no X icon, Qt's icon is made now and is the only kind; no D-Bus host is watched.
    if (!xembed_) {
        qtIcon();
        return;
    }
    xembed_->setToolTip(tray::kTip);
    connect(xembed_.get(), &XEmbedTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason, const QPoint& at) {
                // As on Qt's icon: the menu opens before the click is told.
                if (reason == QSystemTrayIcon::Context && menu_) {
                    menu_->popup(at);
                }
                emit activated(reason);
            });
    // Both area signals first settle where the icon lives, then report Docked, so listeners see
    // the state after the move.
    connect(xembed_.get(), &XEmbedTrayIcon::dockedChanged, this, [this] {
        chooseArea();
        tellDocked();
    });
    host_ = new StatusNotifierHost(this);
    connect(host_, &StatusNotifierHost::presentChanged, this, [this] {
        chooseArea();
        tellDocked();
    });
}

TTrayIcon::~TTrayIcon() = default;

QSystemTrayIcon* TTrayIcon::qtIcon() {
    if (!icon_) {
        icon_ = new QSystemTrayIcon(this);
        icon_->setObjectName(QStringLiteral("TrayIcon"));
        icon_->setToolTip(tray::kTip);
        icon_->setContextMenu(menu_);
        // An icon named before this one was made gets its picture now.
        if (!iconName_.isEmpty()) {
            icon_->setIcon(picture(iconName_));
        }
        connect(icon_, &QSystemTrayIcon::activated, this, &TTrayIcon::qtIconActivated);
    }
    return icon_;
}

StatusNotifierItem* TTrayIcon::dbusItem() {
    if (!item_) {
        item_ = new StatusNotifierItem(this);
        item_->setObjectName(QStringLiteral("TrayItem"));
        item_->setToolTip(tray::kTip);
        item_->setMenu(menu_);
        connect(item_, &StatusNotifierItem::activated, this, &TTrayIcon::qtIconActivated);
    }
    return item_;
}

void TTrayIcon::qtIconActivated(QSystemTrayIcon::ActivationReason reason) {
    // Context, middle and other reasons pass unchanged; only Trigger and DoubleClick go through
    // the gate.
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) {
        emit activated(reason);
        return;
    }
    // The host's Activate, for a click or for each click of a double-click.
    if (activateGate_.pass(tray::monotonicNow())) {
        // Each gated Trigger or DoubleClick comes out as DoubleClick, so a Trigger and a
        // DoubleClick within the double-click interval yield one.
        emit activated(QSystemTrayIcon::DoubleClick);
    }
}

void TTrayIcon::chooseArea() {
    // Does nothing before Add or after Delete, so areas that come and go then leave the icon
    // hidden.
    if (!xembed_ || !added_) {
        return;
    }
    const bool onDBus = item_ && item_->isVisible();
    if (xembed_->isDocked() || (onDBus && host_->present())) {
        return;  // its area is still there
    }
    // Only when there is no X area but a D-Bus host does the icon become a D-Bus item; when both
    // are there, the X area wins.
    if (!xembed_->areaPresent() && host_->present()) {
        xembed_->hide();
        StatusNotifierItem* item = dbusItem();
        item->setIcon(picture(iconName_));
        item->show();
        return;
    }
    // Into the X area that is there, or waiting for the first area of either kind.
    if (onDBus) {
        item_->hide();
    }
    xembed_->setIcon(picture(iconName_));
    xembed_->show();
}

void TTrayIcon::tellDocked() {
    const bool docked = Docked();
    // Emits only on a change, so repeated calls with the same state stay silent.
    if (docked != docked_) {
        docked_ = docked;
        emit dockedChanged(docked);
    }
}

QString TTrayIcon::Tip() const {
    return tray::kTip;
}

bool TTrayIcon::Shown() const {
    return (xembed_ && xembed_->isVisible()) || (item_ && item_->isVisible()) ||
           (icon_ && icon_->isVisible());
}

bool TTrayIcon::Available() const {
    if (xembed_) {
        // On X either kind of area counts, because chooseArea can move the icon to whichever is
        // there.
        return xembed_->areaPresent() || host_->present();
    }
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TTrayIcon::Docked() const {
    // Qt's icon does not tell whether a notification area shows it: count it as shown. On X
    // the D-Bus item is shown only while a D-Bus notification area is there.
    return (xembed_ && xembed_->isDocked()) || (item_ && item_->isVisible()) ||
           (icon_ && icon_->isVisible());
}

QIcon TTrayIcon::shownPicture() const {
    if (!xembed_) {
        // Without X, the constructor has already made icon_, so it is never null here.
        return icon_->icon();
    }
    // The visible D-Bus item, when there is one, holds the picture the user sees; otherwise the X
    // icon.
    return item_ && item_->isVisible() ? item_->icon() : xembed_->icon();
}

void TTrayIcon::showPicture(const QIcon& picture) {
    if (!xembed_) {
        icon_->setIcon(picture);
    } else if (item_ && item_->isVisible()) {
        item_->setIcon(picture);
    } else {
        xembed_->setIcon(picture);
    }
}

QIcon TTrayIcon::picture(const QString& name) {
    auto it = pictures_.constFind(name);
    if (it == pictures_.constEnd()) {
        const QByteArray digest = DrawingDigest(name);
        const QByteArray key = digest.isEmpty() ? name.toUtf8() : digest;
        auto drawn = drawings_.constFind(key);
        // A name drawn like one loaded before takes that icon itself, so both share one cache key.
        if (drawn == drawings_.constEnd()) {
            drawn = drawings_.insert(key, LoadIcon(name));
        }
        it = pictures_.insert(name, *drawn);
    }
    return *it;
}

void TTrayIcon::Add(const QString& iconName) {
    iconName_ = iconName;
    added_ = true;
    // On a desktop without a notification area this shows nothing; when one appears later,
    // the icon goes there by itself.
    if (xembed_) {
        // On X the area choice also sets the picture; without X, Qt's icon shows it at once.
        chooseArea();
    } else {
        icon_->setIcon(picture(iconName));
        icon_->show();
    }
    tellDocked();
}

void TTrayIcon::Modify(const QString& iconName) {
    iconName_ = iconName;
    const QIcon next = picture(iconName);
    // A frame drawn like the one shown costs nothing: the notification area is not redrawn.
    if (next.cacheKey() != shownPicture().cacheKey()) {
        showPicture(next);
    }
}

void TTrayIcon::Delete() {
    // Cleared first so that a later area signal does not bring the icon back through chooseArea.
    added_ = false;
    if (xembed_) {
        xembed_->hide();
    }
    if (item_) {
        item_->hide();
    }
    if (icon_) {
        icon_->hide();
    }
    tellDocked();
}

void TTrayIcon::setMenu(QMenu* menu) {
    menu_ = menu;
    // The X icon reads menu_ on each Context click, so only Qt's icon and the D-Bus item need it
    // passed on.
    if (icon_) {
        icon_->setContextMenu(menu);
    }
    if (item_) {
        item_->setMenu(menu);
    }
}

}  // namespace pinleaf
