/*
 * Publishes one tray item on D-Bus under the StatusNotifierItem protocol, with its context menu
 * exported as a dbusmenu. StatusNotifierItem owns a plain QObject carrying ItemAdaptor, exported
 * at kItemPath, and a MenuExporter carrying MenuAdaptor, exported at kMenuPath; both adaptors read
 * their answers live from the item and the exporter. show exports both objects and requests a name
 * unique to this process and item, and only once the bus grants that name does it register with
 * the watcher; hide releases the name and withdraws the objects. Icons are written as PNG files
 * named by a hash of their pixels and offered through IconName, with raw pixels sent only when no
 * file could be written. The streaming operators give D-Bus the structure signatures both
 * interfaces use.
 */
#include "StatusNotifierItem.h"

#include "XdgFolders.h"

#include <QActionGroup>
#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QSaveFile>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>
#include <iterator>

namespace pinleaf::sni {

// IconPixmap: a(iiay), ARGB32 in network byte order.
struct Pixmap {
    // Filled by pixmapsOf from the rendered image; argb then holds width * height * 4 bytes, one
    // big-endian ARGB word per pixel.
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using Pixmaps = QList<Pixmap>;
// ToolTip: (sa(iiay)ss).
struct ToolTip {
    // The item fills only title; icon, pixmaps and text stay empty.
    QString icon;
    Pixmaps pixmaps;
    QString title;
    QString text;
};
// The D-Bus menu's items: a(ia{sv}), a(ias), (ia{sv}av) and a(isvu).
struct MenuItem {
    // The exporter's number for an action; 0 stands for the root menu.
    int id = 0;
    QVariantMap properties;
};
using MenuItems = QList<MenuItem>;
struct MenuItemKeys {
    int id = 0;
    QStringList names;
};
using MenuItemKeysList = QList<MenuItemKeys>;
// A layout nests without limit; on the wire each child is wrapped in a variant, the "av" of the
// signature.
struct MenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayout> children;
};
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEvents = QList<MenuEvent>;

}  // namespace pinleaf::sni

// Lets QVariant hold these types, which qDBusRegisterMetaType in registerTypes and the
// variant-wrapped children of MenuLayout both need.
Q_DECLARE_METATYPE(pinleaf::sni::Pixmap)
Q_DECLARE_METATYPE(pinleaf::sni::ToolTip)
Q_DECLARE_METATYPE(pinleaf::sni::MenuItem)
Q_DECLARE_METATYPE(pinleaf::sni::MenuItemKeys)
Q_DECLARE_METATYPE(pinleaf::sni::MenuLayout)
Q_DECLARE_METATYPE(pinleaf::sni::MenuEvent)

namespace pinleaf::sni {

QDBusArgument& operator<<(QDBusArgument& out, const Pixmap& p) {
    out.beginStructure();
    out << p.width << p.height << p.argb;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Pixmap& p) {
    in.beginStructure();
    in >> p.width >> p.height >> p.argb;
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const ToolTip& t) {
    out.beginStructure();
    out << t.icon << t.pixmaps << t.title << t.text;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, ToolTip& t) {
    in.beginStructure();
    in >> t.icon >> t.pixmaps >> t.title >> t.text;
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const MenuItem& i) {
    out.beginStructure();
    out << i.id << i.properties;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, MenuItem& i) {
    in.beginStructure();
    in >> i.id >> i.properties;
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const MenuItemKeys& k) {
    out.beginStructure();
    out << k.id << k.names;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, MenuItemKeys& k) {
    in.beginStructure();
    in >> k.id >> k.names;
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const MenuLayout& l) {
    out.beginStructure();
    out << l.id << l.properties;
    // Each child goes out as a variant holding a MenuLayout, which D-Bus marshals through this
    // same operator, so the whole subtree is written recursively.
    out.beginArray(qMetaTypeId<QDBusVariant>());
    for (const MenuLayout& child : l.children) {
        out << QDBusVariant(QVariant::fromValue(child));
    }
    out.endArray();
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, MenuLayout& l) {
    in.beginStructure();
    in >> l.id >> l.properties;
    // Cleared first, so reading into a layout that already has children does not append to them.
    l.children.clear();
    in.beginArray();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        MenuLayout layout;
        // A child arrives as a variant holding an unread QDBusArgument, which this same operator
        // then demarshals, one level down.
        child.variant().value<QDBusArgument>() >> layout;
        l.children << layout;
    }
    in.endArray();
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const MenuEvent& e) {
    out.beginStructure();
    out << e.id << e.eventId << e.data << e.timestamp;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, MenuEvent& e) {
    in.beginStructure();
    in >> e.id >> e.eventId >> e.data >> e.timestamp;
    in.endStructure();
    return in;
}

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
// The side of a picture's file, in pixels: the largest that Qt's icon sent as pixels, which
// hosts scale to their tray's size as they did those.
constexpr int kPictureSide = 32;

// The static initializer makes the registration run once per process, however many items are
// built; the item's constructor calls it before it creates any adaptor.
void registerTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<Pixmap>();
        qDBusRegisterMetaType<Pixmaps>();
        qDBusRegisterMetaType<ToolTip>();
        qDBusRegisterMetaType<MenuItem>();
        qDBusRegisterMetaType<MenuItems>();
        qDBusRegisterMetaType<MenuItemKeys>();
        qDBusRegisterMetaType<MenuItemKeysList>();
        qDBusRegisterMetaType<MenuLayout>();
        qDBusRegisterMetaType<MenuEvent>();
        qDBusRegisterMetaType<MenuEvents>();
        return true;
    }();
    Q_UNUSED(done);
}

// Encodes in memory through a QBuffer, so no file is touched here.
QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Renders the icon at 16, 22 and 32 pixels at a device pixel ratio of 1; sizes that render to a
// null image are skipped, and a null icon gives an empty list. Format_ARGB32 keeps each pixel as a
// native-endian 32-bit word, and qToBigEndian turns it into the network byte order the protocol
// asks for; a 16 by 16 image gives 16 * 16 * 4 = 1024 bytes.
Pixmaps pixmapsOf(const QIcon& icon) {
    Pixmaps pixmaps;
    if (icon.isNull()) {
        return pixmaps;
    }
    for (const int side : {16, 22, 32}) {
        QImage image =
            icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) {
            continue;
        }
        Pixmap p{image.width(), image.height(), QByteArray()};
        // Multiplied in qsizetype, so the byte count is not worked out in int.
        p.argb.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<quint32*>(p.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            // Read row by row through constScanLine, so the image's bytes per line do not decide
            // where each row starts.
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                *out++ = qToBigEndian(line[x]);
            }
        }
        pixmaps << p;
    }
    return pixmaps;
}

// A caption with its "&" mnemonic as the D-Bus menu marks it ("_"), and "_" doubled.
QString menuLabel(const QString& text) {
    QString label;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('_')) {
            label += QStringLiteral("__");
        } else if (c == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
                label += QLatin1Char('&');
                ++i;
            } else {
                label += QLatin1Char('_');
            }
        } else {
            label += c;
        }
    }
    return label;
}

}  // namespace

// The item's interface on the bus: what it shows and the host's calls.
class ItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(pinleaf::sni::Pixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ none)
    Q_PROPERTY(pinleaf::sni::Pixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ none)
    Q_PROPERTY(pinleaf::sni::Pixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ none)
    Q_PROPERTY(pinleaf::sni::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

  public:
    // The adaptor's parent is the item's own itemObject_, so this interface and the menu's are
    // exported at separate paths. Every property getter reads the item at the moment the host
    // asks.
    ItemAdaptor(QObject* object, StatusNotifierItem* item)
        : QDBusAbstractAdaptor(object), item_(item) {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QCoreApplication::applicationName(); }
    QString title() const { return item_->toolTip(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // None: a theme looked up at each change costs a GTK host (xfce4-panel) more than the
    // pixels did; a file is read and nothing else.
    QString iconThemePath() const { return QString(); }
    // The path of the picture's file written by pictureFile, or empty when the icon is null or the
    // file could not be written.
    QString iconName() const { return item_->iconName(); }
    // The pixels only where the picture has no name in the theme.
    Pixmaps iconPixmap() const {
        // An empty name means pixels; with a null icon pixmapsOf returns an empty list, so nothing
        // is shown.
        return item_->iconName().isEmpty() ? pixmapsOf(item_->icon()) : Pixmaps();
    }
    QString none() const { return QString(); }
    Pixmaps noPixmaps() const { return Pixmaps(); }
    // Only the title is filled, with the same text as the Title property.
    ToolTip toolTip() const { return {QString(), Pixmaps(), item_->toolTip(), QString()}; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(kMenuPath); }

  public slots:
    // The click coordinates are ignored; the host's primary activation maps to
    // QSystemTrayIcon::Trigger and the secondary one to MiddleClick.
    void Activate(int, int) { emit item_->activated(QSystemTrayIcon::Trigger); }
    void SecondaryActivate(int, int) { emit item_->activated(QSystemTrayIcon::MiddleClick); }
    void ContextMenu(int x, int y) { item_->contextMenu(x, y); }
    void Scroll(int, const QString&) {}

  signals:
    // Emitted by StatusNotifierItem through adaptor_ only while it holds its bus name; the adaptor
    // relays them as D-Bus signals on the item's interface.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

  private:
    StatusNotifierItem* item_;
};

// A QMenu as a D-Bus menu: its items, their captions, marks and pictures, and a click on one
// triggers its action. Each opening first runs the menu's aboutToShow, as a QMenu does.
class MenuExporter : public QObject {
    Q_OBJECT
  public:
    explicit MenuExporter(QObject* parent) : QObject(parent) {}

    // The event filter moves from the old menu to the new, so only the current menu's action
    // events reach changed(). A null menu leaves the root without children. The call to changed()
    // announces a new layout even when the same menu is set again.
    void setMenu(QMenu* menu) {
        if (menu_) {
            menu_->removeEventFilter(this);
        }
        menu_ = menu;
        if (menu_) {
            menu_->installEventFilter(this);
        }
        changed();
    }
    QMenu* menu() const { return menu_; }
    uint revision() const { return revision_; }

    // Ids are handed out on first sight, counting up from 1, and are never removed or reused, so 0
    // stays free for the root. The two maps are kept in step; actions_ holds QPointers, so the id
    // of a deleted action looks up as null.
    int idOf(QAction* action) {
        auto it = ids_.constFind(action);
        if (it == ids_.constEnd()) {
            it = ids_.insert(action, nextId_);
            actions_.insert(nextId_++, action);
        }
        return *it;
    }
    QAction* actionOf(int id) const { return actions_.value(id); }
    // Id 0 is the root menu; any other id gives the submenu of its action, or null for a plain
    // action or an unknown id.
    QMenu* menuOf(int id) const {
        if (id == 0) {
            return menu_;
        }
        QAction* action = actionOf(id);
        return action ? action->menu<QMenu*>() : nullptr;
    }

    // Builds the dbusmenu properties of one action, sending only values that differ from the
    // protocol's defaults, which is why enabled and visible appear only when false. A separator
    // gets its type and, if hidden, visible.
    QVariantMap propertiesOf(QAction* action) {
        QVariantMap p;
        if (action->isSeparator()) {
            p.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            p.insert(QStringLiteral("label"), menuLabel(action->text()));
            if (!action->icon().isNull()) {
                // Each icon is encoded as a 16-pixel PNG once per cacheKey and kept in pictures_,
                // so repeated layout requests do not encode it again.
                const qint64 key = action->icon().cacheKey();
                auto it = pictures_.constFind(key);
                if (it == pictures_.constEnd()) {
                    it = pictures_.insert(key,
                                          png(action->icon().pixmap(QSize(16, 16), 1.0).toImage()));
                }
                p.insert(QStringLiteral("icon-data"), *it);
            }
            if (action->isCheckable()) {
                const bool radio = action->actionGroup() && action->actionGroup()->isExclusive();
                p.insert(QStringLiteral("toggle-type"),
                         radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
                // 1 for checked, 0 for unchecked.
                p.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
            }
            if (action->menu<QMenu*>()) {
                p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
            }
            if (!action->isEnabled()) {
                p.insert(QStringLiteral("enabled"), false);
            }
        }
        if (!action->isVisible()) {
            p.insert(QStringLiteral("visible"), false);
        }
        return p;
    }

    // depth follows dbusmenu's recursionDepth: 0 gives the item alone, 1 adds its direct children,
    // and -1 only counts down further and never reaches 0, so the whole tree comes back. For
    // example layoutOf(0, 1) gives the root with the top-level items but none of their submenus'
    // items. An unknown id gives neither properties nor children. Every action met here gets its
    // id through idOf.
    MenuLayout layoutOf(int id, int depth) {
        MenuLayout layout;
        layout.id = id;
        QMenu* menu = menuOf(id);
        if (id != 0) {
            if (QAction* action = actionOf(id)) {
                layout.properties = propertiesOf(action);
            }
        } else {
            // The root carries no label of its own, only the mark that it has children.
            layout.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        }
        if (menu && depth != 0) {
            for (QAction* action : menu->actions()) {
                layout.children << layoutOf(idOf(action), depth - 1);
            }
        }
        return layout;
    }

    // Runs the opening menu's aboutToShow; whether its items changed.
    bool aboutToShow(int id) {
        // The revision is compared before and after the signal, so handlers that add, remove or
        // change the root menu's actions during aboutToShow make this return true, telling the
        // host to fetch again.
        const uint before = revision_;
        if (QMenu* menu = menuOf(id)) {
            emit menu->aboutToShow();
        }
        return revision_ != before;
    }

    void clicked(int id) {
        QAction* action = actionOf(id);
        // An unknown id, a deleted action or a disabled one is ignored.
        if (action && action->isEnabled()) {
            // After the answer to the host: the action may open a window of its own.
            QTimer::singleShot(0, action, &QAction::trigger);
        }
    }

  signals:
    void layoutChanged(uint revision);

  protected:
    // Reacts to the watched menu's action events but never swallows an event: each is passed on
    // unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ActionAdded:
            case QEvent::ActionRemoved:
            case QEvent::ActionChanged:
                changed();
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    // The revision rises at once with every change, but layoutChanged is sent once per pass of the
    // event loop, carrying the latest revision; three actions added in one slot raise it by 3 and
    // produce a single LayoutUpdated.
    void changed() {
        ++revision_;
        // One word to the host for the changes made together.
        if (!announcing_) {
            announcing_ = true;
            QTimer::singleShot(0, this, [this] {
                announcing_ = false;
                emit layoutChanged(revision_);
            });
        }
    }

    // A QPointer, so a destroyed menu reads as null and menuOf(0) then returns null.
    QPointer<QMenu> menu_;
    QHash<QAction*, int> ids_;
    QHash<int, QPointer<QAction>> actions_;
    // Keyed by QIcon::cacheKey and never pruned.
    QHash<qint64, QByteArray> pictures_;
    int nextId_ = 1;
    uint revision_ = 1;
    bool announcing_ = false;
};

// The menu's interface on the bus.
class MenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

  public:
    // The exporter is both this adaptor's parent and its source of answers. LayoutUpdated always
    // names parent 0, so the host fetches the whole tree again.
    explicit MenuAdaptor(MenuExporter* exporter) : QDBusAbstractAdaptor(exporter), menu_(exporter) {
        connect(exporter, &MenuExporter::layoutChanged, this,
                [this](uint revision) { emit LayoutUpdated(revision, 0); });
    }

    // The dbusmenu protocol version this adaptor reports.
    uint version() const { return 3; }
    QString textDirection() const {
        return QGuiApplication::isRightToLeft() ? QStringLiteral("rtl") : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

  public slots:
    // The list of wanted property names is ignored and every property is sent. The layout goes
    // back as the reference argument, which Qt's adaptor turns into a second output of the D-Bus
    // method.
    uint GetLayout(int parentId, int recursionDepth, const QStringList&,
                   pinleaf::sni::MenuLayout& layout) {
        layout = menu_->layoutOf(parentId, recursionDepth);
        return menu_->revision();
    }
    // Ids naming no live action are left out of the answer without an error.
    pinleaf::sni::MenuItems GetGroupProperties(const QList<int>& ids, const QStringList&) {
        MenuItems items;
        for (const int id : ids) {
            if (QAction* action = menu_->actionOf(id)) {
                items << MenuItem{id, menu_->propertiesOf(action)};
            }
        }
        return items;
    }
    QDBusVariant GetProperty(int id, const QString& name) {
        QAction* action = menu_->actionOf(id);
        // An unknown id or an unknown property name gives an empty variant.
        return QDBusVariant(action ? menu_->propertiesOf(action).value(name) : QVariant());
    }
    void Event(int id, const QString& eventId, const QDBusVariant&, uint) {
        // Only clicks are acted on; every other event id is ignored.
        if (eventId == QLatin1String("clicked")) {
            menu_->clicked(id);
        }
    }
    // Returns the ids that name no action. Id 0 passes on to Event, where a click on the root
    // finds no action and does nothing.
    QList<int> EventGroup(const pinleaf::sni::MenuEvents& events) {
        QList<int> unknown;
        for (const MenuEvent& e : events) {
            if (e.id != 0 && !menu_->actionOf(e.id)) {
                unknown << e.id;
            } else {
                Event(e.id, e.eventId, e.data, e.timestamp);
            }
        }
        return unknown;
    }
    bool AboutToShow(int id) { return menu_->aboutToShow(id); }
    // idErrors collects the ids that name no action; the result lists the ids whose aboutToShow
    // changed the layout.
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
        QList<int> updates;
        for (const int id : ids) {
            if (id != 0 && !menu_->actionOf(id)) {
                idErrors << id;
            } else if (menu_->aboutToShow(id)) {
                updates << id;
            }
        }
        return updates;
    }

  signals:
    void ItemsPropertiesUpdated(const pinleaf::sni::MenuItems& updated,
                                const pinleaf::sni::MenuItemKeysList& removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

  private:
    MenuExporter* menu_;
};

}  // namespace pinleaf::sni

namespace pinleaf {

using namespace sni;

// Uses the session bus and keeps the picture files under the XDG cache folder.
StatusNotifierItem::StatusNotifierItem(QObject* parent)
    : StatusNotifierItem(QDBusConnection::sessionBus(),
                         xdg::cacheHome() + QStringLiteral("/pinleaf/tray-icons"), parent) {}

StatusNotifierItem::StatusNotifierItem(const QDBusConnection& bus, const QString& folder,
                                       QObject* parent)
    : QObject(parent), bus_(std::make_unique<QDBusConnection>(bus)), folder_(folder) {
    // Before any adaptor exists, so its properties and methods can be streamed as the custom
    // types.
    registerTypes();
    static int items = 0;
    // Unique per process and per item: the second item built in process 1234 is named
    // org.kde.StatusNotifierItem-1234-2.
    service_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(getpid()).arg(++items);
    // Parented to this object, as the exporter is, so both go with the item; the MenuAdaptor is
    // parented to the exporter.
    itemObject_ = new QObject(this);
    adaptor_ = new ItemAdaptor(itemObject_, this);
    menu_ = new MenuExporter(this);
    new MenuAdaptor(menu_);
    if (bus_->isConnected()) {
        // A watcher that starts (again) after the item learns of it anew.
        auto* watcher = new QDBusServiceWatcher(kWatcherService, *bus_,
                                                QDBusServiceWatcher::WatchForRegistration, this);
        // A watcher that starts anew knows nothing of earlier items, so the item registers again,
        // but only while it is shown and holds its name.
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
            if (wanted_ && named_) {
                registerWithWatcher();
            }
        });
    }
}

StatusNotifierItem::~StatusNotifierItem() {
    // Releases the name and withdraws both objects while they still exist.
    hide();
}

void StatusNotifierItem::setIcon(const QIcon& icon) {
    // The same cacheKey as the icon already shown changes nothing. A null icon clears the name,
    // which leaves empty pixels.
    if (!icon_.isNull() && icon.cacheKey() == icon_.cacheKey()) {
        return;
    }
    const QString name = icon.isNull() ? QString() : pictureFile(icon);
    // A picture drawn like the one shown has the same file: the host has nothing to fetch.
    const bool same = !name.isEmpty() && name == iconName_;
    icon_ = icon;
    iconName_ = name;
    // Before the name is held the host has not seen the item; it reads the icon when it learns of
    // the item, so no signal is needed.
    if (!same && named_) {
        emit adaptor_->NewIcon();
    }
}

// Both signals go out, since Title reads the tooltip as well.
void StatusNotifierItem::setToolTip(const QString& tip) {
    if (tip != tip_) {
        tip_ = tip;
        if (named_) {
            emit adaptor_->NewToolTip();
            emit adaptor_->NewTitle();
        }
    }
}

void StatusNotifierItem::setMenu(QMenu* menu) {
    menu_->setMenu(menu);
}

// Cached per cacheKey, including a failed write's empty result, so a failed picture is not tried
// again for that icon. The name is the first 16 hex digits of the SHA-1 of the PNG bytes.
QString StatusNotifierItem::pictureFile(const QIcon& icon) {
    const auto known = files_.constFind(icon.cacheKey());
    if (known != files_.constEnd()) {
        return *known;
    }
    const QByteArray bytes = png(icon.pixmap(QSize(kPictureSide, kPictureSide), 1.0).toImage());
    // Named by the pixels: the same picture has the same file in every run.
    const QString name =
        QStringLiteral("pinleaf-tray-") +
        QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16));
    QString file = folder_ + QLatin1Char('/') + name + QStringLiteral(".png");
    // A file already there under that name is reused without comparing its contents.
    if (!QFileInfo::exists(file)) {
        // QSaveFile writes to a temporary file and renames it only on commit, so a host never
        // reads half a file.
        QSaveFile out(file);
        const bool written = QDir().mkpath(folder_) && out.open(QIODevice::WriteOnly) &&
                             out.write(bytes) == bytes.size() && out.commit();
        if (!written) {
            file.clear();  // the pixels go instead
        }
    }
    files_.insert(icon.cacheKey(), file);
    return file;
}

void StatusNotifierItem::show() {
    // A second show does nothing; wanted_ is set even without a bus, so hide still has something
    // to undo.
    if (wanted_) {
        return;
    }
    wanted_ = true;
    if (!bus_->isConnected()) {
        return;
    }
    // Exported before the name is requested, so both objects answer as soon as the watcher or a
    // host learns the name.
    bus_->registerObject(kItemPath, itemObject_, QDBusConnection::ExportAdaptors);
    bus_->registerObject(kMenuPath, menu_, QDBusConnection::ExportAdaptors);
    askForName();
}

void StatusNotifierItem::hide() {
    if (!wanted_) {
        return;
    }
    wanted_ = false;
    // Raising the counter invalidates any RequestName answer still on its way, so a late reply
    // cannot register a hidden item again.
    ++requests_;
    named_ = false;
    if (!bus_->isConnected()) {
        return;
    }
    // The name going tells the watcher the item has gone.
    QDBusMessage release = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
    release << service_;
    // Not awaited: the answer does not matter to the item.
    bus_->asyncCall(release);
    bus_->unregisterObject(kItemPath);
    bus_->unregisterObject(kMenuPath);
}

// Only the answer to the newest request counts; each show and each hide raises requests_, making
// older answers stale.
void StatusNotifierItem::askForName() {
    const int request = ++requests_;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    // The bus's do-not-queue flag: the request fails at once rather than waiting for the name.
    constexpr uint kDoNotQueue = 4;
    ask << service_ << kDoNotQueue;
    auto* pending = new QDBusPendingCallWatcher(bus_->asyncCall(ask), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, request](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                constexpr uint kPrimaryOwner = 1;
                constexpr uint kAlreadyOwner = 4;
                // Only a reply of primary owner (1) or already owner (4) counts; the other
                // answers, such as the name being taken, leave the item unnamed and unregistered.
                if (request != requests_ || !wanted_ || reply.isError() ||
                    (reply.value() != kPrimaryOwner && reply.value() != kAlreadyOwner)) {
                    return;
                }
                named_ = true;
                registerWithWatcher();
            });
}

// No reply is awaited; if no watcher runs the call fails, and the serviceRegistered handler
// registers again when one appears.
void StatusNotifierItem::registerWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kWatcherService, QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
        QStringLiteral("RegisterStatusNotifierItem"));
    call << service_;
    bus_->asyncCall(call);
}

// Reports Context first, then opens the QMenu at the position the host passes in.
void StatusNotifierItem::contextMenu(int x, int y) {
    emit activated(QSystemTrayIcon::Context);
    // A host that does not draw D-Bus menus asks the item to open its own.
    if (QMenu* menu = menu_->menu()) {
        menu->popup(QPoint(x, y));
    }
}

}  // namespace pinleaf

#include "StatusNotifierItem.moc"
