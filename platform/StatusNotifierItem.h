#pragma once
// A notification-area icon for a D-Bus notification area (a StatusNotifier host: KDE, GNOME's
// AppIndicator extension, Xfce, Cinnamon), with its menu offered on the bus as a D-Bus menu
// (com.canonical.dbusmenu) that the host draws.
//
// Pictures do not travel as pixels. Each distinct picture is written once into a small icon
// theme of the program's own in the user's cache folder (hicolor, at the usual tray sizes),
// and the item names it (IconThemePath and IconName): a change of picture is one NewIcon
// signal, after which the host reads a name and loads the file it has already seen. A picture
// equal to the one shown sends nothing. Where the theme cannot be written the item falls back
// to sending the picture's pixels (IconPixmap), again only when it changes.
//
// Every call to the bus is asynchronous: the interface thread never waits for the bus or the
// panel.

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

class QDBusConnection;
class QMenu;

namespace pinleaf {

namespace sni {
class ItemAdaptor;
class MenuExporter;
}  // namespace sni

class StatusNotifierItem : public QObject {
    Q_OBJECT

  public:
    // An item on the session bus, its theme in $XDG_CACHE_HOME/pinleaf/tray-icons.
    explicit StatusNotifierItem(QObject* parent = nullptr);
    // An item on `bus` with its theme in `themeFolder` (tests give a private bus).
    StatusNotifierItem(const QDBusConnection& bus, const QString& themeFolder, QObject* parent);
    ~StatusNotifierItem() override;

    // Shows `icon`; a picture drawn like the one shown (the same icon) changes nothing.
    void setIcon(const QIcon& icon);
    QIcon icon() const { return icon_; }
    void setToolTip(const QString& tip);
    QString toolTip() const { return tip_; }
    // The menu the host shows for the right button.
    void setMenu(QMenu* menu);

    // Shown, the item is on the bus and told to the watcher (again whenever a new watcher
    // starts); hidden, it leaves the bus.
    void show();
    void hide();
    bool isVisible() const { return wanted_; }

    // The bus name the item has (or asks for) while shown.
    QString serviceName() const { return service_; }
    // What the host is told for the picture shown: its name in the theme (IconName) and the
    // theme's folder (IconThemePath); both empty where the picture goes as pixels.
    QString iconName() const { return iconName_; }
    QString iconThemePath() const;

  signals:
    // Activate (Trigger), SecondaryActivate (MiddleClick) and ContextMenu (Context) from the
    // host.
    void activated(QSystemTrayIcon::ActivationReason reason);

  private:
    friend class sni::ItemAdaptor;
    // The theme name of `icon`, its files written when they are not there yet; empty when
    // they cannot be written.
    QString themedName(const QIcon& icon);
    void askForName();
    void registerWithWatcher();
    void contextMenu(int x, int y);

    std::unique_ptr<QDBusConnection> bus_;
    QString themeFolder_;
    QString service_;
    sni::ItemAdaptor* adaptor_ = nullptr;
    sni::MenuExporter* menu_ = nullptr;
    QObject* itemObject_ = nullptr;  // at /StatusNotifierItem
    QIcon icon_;
    QString iconName_;
    QString tip_;
    QHash<qint64, QString> names_;  // theme names by QIcon::cacheKey()
    bool wanted_ = false;
    bool named_ = false;  // the bus name is ours
    int requests_ = 0;    // the showings asked for: a late answer to an earlier one is dropped
};

}  // namespace pinleaf
