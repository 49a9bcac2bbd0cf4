#include "TrayIcon.h"

#include "Resources.h"
#include "XEmbedTrayIcon.h"

#include <QMenu>

namespace pinleaf {

namespace tray {

namespace {
std::optional<bool> g_availableForTesting;
}

QString frameIconName(int iconFrame) {
    const int frame = ((iconFrame % kFrameCount) + kFrameCount) % kFrameCount;
    // The cycle starts with the second picture and ends with the first.
    return QStringLiteral("ZICON%1").arg((frame + 1) % kFrameCount + 1);
}

int nextIconFrame(int iconFrame) {
    const int next = iconFrame + 1;
    return next > kFrameCount - 1 ? 0 : next;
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

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent), xembed_(XEmbedTrayIcon::create()) {
    // A desktop whose only notification area is a D-Bus one gets its icon through Qt.
    if (xembed_ && !xembed_->areaPresent() && QSystemTrayIcon::isSystemTrayAvailable()) {
        xembed_.reset();
    }
    if (xembed_) {
        xembed_->setToolTip(tray::kTip);
        connect(xembed_.get(), &XEmbedTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason, const QPoint& at) {
                    // As on Qt's icon: the menu opens before the click is told.
                    if (reason == QSystemTrayIcon::Context && menu_) {
                        menu_->popup(at);
                    }
                    emit activated(reason);
                });
        connect(xembed_.get(), &XEmbedTrayIcon::dockedChanged, this, &TTrayIcon::dockedChanged);
        return;
    }
    icon_ = new QSystemTrayIcon(this);
    icon_->setObjectName(QStringLiteral("TrayIcon"));
    icon_->setToolTip(tray::kTip);
    connect(icon_, &QSystemTrayIcon::activated, this, &TTrayIcon::activated);
}

TTrayIcon::~TTrayIcon() = default;

QString TTrayIcon::Tip() const {
    return xembed_ ? xembed_->toolTip() : icon_->toolTip();
}

bool TTrayIcon::Shown() const {
    return xembed_ ? xembed_->isVisible() : icon_->isVisible();
}

bool TTrayIcon::Available() const {
    return xembed_ ? xembed_->areaPresent() : QSystemTrayIcon::isSystemTrayAvailable();
}

bool TTrayIcon::Docked() const {
    // Qt's icon does not tell whether a notification area shows it: count it as shown.
    return xembed_ ? xembed_->isDocked() : icon_->isVisible();
}

QIcon TTrayIcon::shownPicture() const {
    return xembed_ ? xembed_->icon() : icon_->icon();
}

void TTrayIcon::showPicture(const QIcon& picture) {
    if (xembed_) {
        xembed_->setIcon(picture);
    } else {
        icon_->setIcon(picture);
    }
}

QIcon TTrayIcon::picture(const QString& name) {
    auto it = pictures_.constFind(name);
    if (it == pictures_.constEnd()) {
        const QByteArray digest = DrawingDigest(name);
        const QByteArray key = digest.isEmpty() ? name.toUtf8() : digest;
        auto drawn = drawings_.constFind(key);
        if (drawn == drawings_.constEnd()) {
            drawn = drawings_.insert(key, LoadIcon(name));
        }
        it = pictures_.insert(name, *drawn);
    }
    return *it;
}

void TTrayIcon::Add(const QString& iconName) {
    iconName_ = iconName;
    showPicture(picture(iconName));
    added_ = true;
    // On a desktop without a notification area this shows nothing; when one appears later,
    // the icon goes there by itself.
    if (xembed_) {
        xembed_->show();
    } else {
        const bool wasShown = icon_->isVisible();
        icon_->show();
        if (!wasShown) {
            emit dockedChanged(true);
        }
    }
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
    added_ = false;
    if (xembed_) {
        xembed_->hide();
    } else if (icon_->isVisible()) {
        icon_->hide();
        emit dockedChanged(false);
    }
}

void TTrayIcon::setMenu(QMenu* menu) {
    menu_ = menu;
    if (icon_) {
        icon_->setContextMenu(menu);
    }
}

}  // namespace pinleaf
