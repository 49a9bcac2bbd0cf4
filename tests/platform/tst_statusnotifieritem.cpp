// The D-Bus notification-area icon on a message bus of the test's own (dbus-daemon), with the
// test as the watcher and host: the item registers, its pictures go as the names of files it
// writes once, a picture equal to the one shown sends no NewIcon, and its menu is offered on
// the bus and answers clicks.

#include "StatusNotifierItem.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace pinleaf;

namespace {

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

QIcon square(QColor colour) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter(&pixmap).fillRect(4, 4, 24, 24, colour);
    return QIcon(pixmap);
}

// A menu item as the host reads it from GetLayout.
struct Item {
    int id = 0;
    QVariantMap properties;
};

QList<Item> menuItems(const QDBusArgument& layout) {
    QList<Item> items;
    int id = 0;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        const QDBusArgument inner = child.variant().value<QDBusArgument>();
        Item item;
        inner.beginStructure();
        inner >> item.id >> item.properties;
        inner.endStructure();
        items << item;
    }
    layout.endArray();
    layout.endStructure();
    return items;
}

}  // namespace

// The watcher of the test's bus: takes registrations and counts the item's NewIcon signals.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")

  public:
    QStringList registered;
    int newIcons = 0;

  public slots:
    void RegisterStatusNotifierItem(const QString& service) { registered << service; }
    void newIcon() { ++newIcons; }
};

class TestStatusNotifierItem : public QObject {
    Q_OBJECT

  private:
    QProcess daemon_;
    QTemporaryDir folder_;
    QString address_;

    QDBusConnection bus(const QString& name) const {
        return QDBusConnection::connectToBus(address_, name);
    }

    // Calls the item from the host's side and waits for the answer with the event loop
    // running, as the item answers from this thread.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCallWatcher pending(bus(QStringLiteral("host")).asyncCall(message));
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 5000)) {
            return QDBusMessage();
        }
        return pending.reply();
    }

    QVariant property(const QString& service, const QString& name) {
        const QDBusMessage reply = call(service, QStringLiteral("/StatusNotifierItem"),
                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {kItemInterface, name});
        return reply.arguments().isEmpty()
                   ? QVariant()
                   : reply.arguments().first().value<QDBusVariant>().variant();
    }

  private slots:
    void initTestCase() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty()) {
            QSKIP("dbus-daemon is missing");
        }
        daemon_.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1"),
                                QStringLiteral("--address=unix:path=") + folder_.path() +
                                    QStringLiteral("/bus")});
        QVERIFY(daemon_.waitForReadyRead(10000));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        QVERIFY(bus(QStringLiteral("host")).isConnected());
    }

    void cleanupTestCase() {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }

    // The item tells the watcher its name; its picture is the name of a file it wrote, and no
    // pixels travel.
    void picturesGoAsNames() {
        Watcher watcher;
        QDBusConnection host = bus(QStringLiteral("host"));
        QVERIFY(host.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                    QDBusConnection::ExportAllSlots));
        QVERIFY(host.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        const QString pictures = folder_.path() + QStringLiteral("/pictures1");
        StatusNotifierItem item(bus(QStringLiteral("item1")), pictures, nullptr);
        item.setIcon(square(Qt::red));
        item.show();
        QTRY_COMPARE(watcher.registered, QStringList{item.serviceName()});

        const QString name = property(item.serviceName(), QStringLiteral("IconName")).toString();
        QVERIFY2(name.startsWith(pictures + QStringLiteral("/pinleaf-tray-")), qPrintable(name));
        QCOMPARE(name, item.iconName());
        const QImage drawn(name);
        QCOMPARE(drawn.size(), QSize(32, 32));
        QCOMPARE(drawn.pixelColor(16, 16), QColor(Qt::red));
        const QDBusArgument pixmaps =
            property(item.serviceName(), QStringLiteral("IconPixmap")).value<QDBusArgument>();
        pixmaps.beginArray();
        QVERIFY(pixmaps.atEnd());
        pixmaps.endArray();

        // The same picture in a later run has the same name: nothing new is written.
        StatusNotifierItem again(bus(QStringLiteral("item1b")), pictures, nullptr);
        again.setIcon(square(Qt::red));
        QCOMPARE(again.iconName(), name);

        host.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        host.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

    // After the first picture, the icons set in turn; "R" red, "r" another icon drawn red
    // alike, "B" blue.
    void newIconOnlyForAnotherPicture_data() {
        QTest::addColumn<QString>("pictures");
        QTest::addColumn<int>("newIcons");
        QTest::newRow("the same icon") << "R" << 0;
        QTest::newRow("another icon drawn alike") << "r" << 0;
        QTest::newRow("another picture") << "B" << 1;
        QTest::newRow("there and back") << "BBrR" << 2;
    }

    void newIconOnlyForAnotherPicture() {
        QFETCH(QString, pictures);
        QFETCH(int, newIcons);
        Watcher watcher;
        QDBusConnection host = bus(QStringLiteral("host"));
        QVERIFY(host.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                    QDBusConnection::ExportAllSlots));
        QVERIFY(host.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        StatusNotifierItem item(bus(QStringLiteral("item2")),
                                folder_.path() + QStringLiteral("/pictures2"), nullptr);
        const QIcon red = square(Qt::red);
        item.setIcon(red);
        item.show();
        QTRY_COMPARE(watcher.registered.size(), 1);
        QVERIFY(host.connect(item.serviceName(), QStringLiteral("/StatusNotifierItem"),
                             kItemInterface, QStringLiteral("NewIcon"), &watcher, SLOT(newIcon())));

        const QIcon alike = square(Qt::red);
        const QIcon blue = square(Qt::blue);
        for (QChar c : pictures) {
            item.setIcon(c == QLatin1Char('R') ? red : c == QLatin1Char('r') ? alike : blue);
        }
        // The item's signals come before its answer to a later call.
        QVERIFY(property(item.serviceName(), QStringLiteral("IconName")).isValid());
        QCoreApplication::processEvents();
        QCOMPARE(watcher.newIcons, newIcons);

        host.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        host.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

    // The host opens the menu: the menu's aboutToShow runs first, the items come with their
    // captions (mnemonic "_"), and a click triggers the action.
    void menuOnTheBus() {
        QMenu menu;
        QAction* open = menu.addAction(QStringLiteral("&Open Pinleaf"));
        menu.addSeparator();
        QAction* exit = menu.addAction(QStringLiteral("E&xit"));
        connect(&menu, &QMenu::aboutToShow, open,
                [open] { open->setText(QStringLiteral("Mi&nimize Pinleaf")); });
        bool exited = false;
        connect(exit, &QAction::triggered, [&exited] { exited = true; });
        StatusNotifierItem item(bus(QStringLiteral("item3")),
                                folder_.path() + QStringLiteral("/pictures3"), nullptr);
        item.setMenu(&menu);
        item.show();
        const QString service = bus(QStringLiteral("item3")).baseService();
        const QString dbusmenu = QStringLiteral("com.canonical.dbusmenu");

        const QDBusMessage shown =
            call(service, QStringLiteral("/MenuBar"), dbusmenu, QStringLiteral("AboutToShow"), {0});
        QCOMPARE(shown.arguments().value(0).toBool(), true);
        const QDBusMessage layout = call(service, QStringLiteral("/MenuBar"), dbusmenu,
                                         QStringLiteral("GetLayout"), {0, -1, QStringList()});
        QCOMPARE(layout.arguments().size(), 2);
        const QList<Item> items = menuItems(layout.arguments().at(1).value<QDBusArgument>());
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0].properties.value(QStringLiteral("label")).toString(),
                 QStringLiteral("Mi_nimize Pinleaf"));
        QCOMPARE(items[1].properties.value(QStringLiteral("type")).toString(),
                 QStringLiteral("separator"));
        QCOMPARE(items[2].properties.value(QStringLiteral("label")).toString(),
                 QStringLiteral("E_xit"));

        call(service, QStringLiteral("/MenuBar"), dbusmenu, QStringLiteral("Event"),
             {items[2].id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        QTRY_VERIFY(exited);
    }
};

QTEST_MAIN(TestStatusNotifierItem)
#include "tst_statusnotifieritem.moc"
