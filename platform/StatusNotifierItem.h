#pragma once
// A notification-area icon for a D-Bus notification area (a StatusNotifier host: KDE, GNOME's
// AppIndicator extension, Xfce, Cinnamon), with its menu offered on the bus as a D-Bus menu
// (com.canonical.dbusmenu) that the host draws.
//
// Pictures do not travel as pixels. Each distinct picture is written once as a PNG file into
// a folder of the program's own in the user's cache folder, named by its pixels, and the item
// gives the file as its IconName: a change of picture is one NewIcon signal, after which the
// host reads a name and loads a small file. A picture equal to the one shown sends nothing.
// (A name in an icon theme of the program's own, IconThemePath, was measured too: xfce4-panel
// builds the theme anew at each change, which cost it five times what the pixels did.) Where
// the file cannot be written the item falls back to the picture's pixels (IconPixmap), again
// only when it changes.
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
    // An item on the session bus, its pictures' files in $XDG_CACHE_HOME/pinleaf/tray-icons.
    explicit StatusNotifierItem(QObject* parent = nullptr);
    // An item on `bus` with its pictures' files in `folder` (tests give a private bus).
    StatusNotifierItem(const QDBusConnection& bus, const QString& folder, QObject* parent);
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
    // What the host is told for the picture shown (IconName): the picture's file; empty where
    // the picture goes as pixels.
    QString iconName() const { return iconName_; }

  signals:
    // Activate (Trigger), SecondaryActivate (MiddleClick) and ContextMenu (Context) from the
    // host.
    void activated(QSystemTrayIcon::ActivationReason reason);

  private:
    friend class sni::ItemAdaptor;
    // The file of `icon`, written when it is not there yet; empty when it cannot be written.
    QString pictureFile(const QIcon& icon);
    void askForName();
    void registerWithWatcher();
    void contextMenu(int x, int y);

    std::unique_ptr<QDBusConnection> bus_;
    QString folder_;
    QString service_;
    sni::ItemAdaptor* adaptor_ = nullptr;
    sni::MenuExporter* menu_ = nullptr;
    QObject* itemObject_ = nullptr;  // at /StatusNotifierItem
    QIcon icon_;
    QString iconName_;
    QString tip_;
    QHash<qint64, QString> files_;  // pictures' files by QIcon::cacheKey()
    bool wanted_ = false;
    bool named_ = false;  // the bus name is ours
    int requests_ = 0;    // the showings asked for: a late answer to an earlier one is dropped
};

}  // namespace pinleaf
