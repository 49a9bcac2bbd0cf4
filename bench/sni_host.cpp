// A least StatusNotifier host, as a panel that shows StatusNotifierItems is to a program: it
// owns org.kde.StatusNotifierWatcher on the session bus, says a host is registered, and for
// every item that registers fetches its properties (GetAll, as xfce4-panel does) at the start
// and again at each NewIcon signal: a picture named by its file (IconName) is read from it,
// one named in the item's icon theme (IconThemePath) from the theme's file at the tray's size,
// pixels (IconPixmap) are unpacked, as a panel does before it draws them.
//
//   sni_host            runs until killed; prints each item that registers
//
// bench/run-sni-bench.sh runs it to measure the animated icon on such a desktop, where each
// new frame travels over D-Bus.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QImage>
#include <QObject>
#include <QStringList>

#include <cstdio>

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

struct Pixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};

const QDBusArgument& operator>>(const QDBusArgument& in, Pixmap& pixmap) {
    in.beginStructure();
    in >> pixmap.width >> pixmap.height >> pixmap.argb;
    in.endStructure();
    return in;
}

class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

  public:
    QStringList items() const { return items_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

  public slots:
    void RegisterStatusNotifierItem(const QString& serviceOrPath, const QDBusMessage& message) {
        // An item names its bus name, or only its object path on the caller's connection.
        const bool isPath = serviceOrPath.startsWith(QLatin1Char('/'));
        const QString service = isPath ? message.service() : serviceOrPath;
        const QString path = isPath ? serviceOrPath : QStringLiteral("/StatusNotifierItem");
        items_ << service + path;
        std::printf("item %s%s\n", qPrintable(service), qPrintable(path));
        std::fflush(stdout);
        QDBusConnection::sessionBus().connect(service, path, QLatin1String(kItemInterface),
                                              QStringLiteral("NewIcon"), this,
                                              SLOT(onNewIcon(QDBusMessage)));
        emit StatusNotifierItemRegistered(service + path);
        fetch(service, path);
    }
    void RegisterStatusNotifierHost(const QString&) {}

  signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

  private slots:
    void onNewIcon(const QDBusMessage& signal) { fetch(signal.service(), signal.path()); }

  private:
    void fetch(const QString& service, const QString& path) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("GetAll"));
        get << QLatin1String(kItemInterface);
        auto* call =
            new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
        connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            const QDBusPendingReply<QVariantMap> reply = *w;
            w->deleteLater();
            if (reply.isError()) {
                return;
            }
            const QVariantMap properties = reply.value();
            // Kept as a panel keeps the picture it shows.
            shown_.clear();
            const QString name = properties.value(QStringLiteral("IconName")).toString();
            const QString theme = properties.value(QStringLiteral("IconThemePath")).toString();
            if (!name.isEmpty() && (name.startsWith(QLatin1Char('/')) || !theme.isEmpty())) {
                const QImage image(
                    name.startsWith(QLatin1Char('/'))
                        ? name
                        : QDir(theme).filePath(QStringLiteral("hicolor/22x22/apps/") + name +
                                               QStringLiteral(".png")));
                if (!image.isNull()) {
                    shown_.push_back({image.width(), image.height(),
                                      QByteArray(reinterpret_cast<const char*>(image.constBits()),
                                                 image.sizeInBytes())});
                    return;
                }
            }
            const QDBusArgument pixmaps =
                properties.value(QStringLiteral("IconPixmap")).value<QDBusArgument>();
            pixmaps.beginArray();
            while (!pixmaps.atEnd()) {
                Pixmap pixmap;
                pixmaps >> pixmap;
                shown_.push_back(pixmap);
            }
            pixmaps.endArray();
        });
    }

    QStringList items_;
    QList<Pixmap> shown_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "sni_host: no session bus\n");
        return 1;
    }
    Watcher watcher;
    bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                           QDBusConnection::ExportAllSignals);
    bus.registerService(
        QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid()));
    if (!bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "sni_host: another watcher runs\n");
        return 1;
    }
    std::printf("watching\n");
    std::fflush(stdout);
    return app.exec();
}

#include "sni_host.moc"
