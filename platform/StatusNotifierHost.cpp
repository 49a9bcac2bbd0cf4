/*
 * Tracks whether a StatusNotifier host is registered on a D-Bus connection and reports each change
 * through presentChanged. The constructor watches the watcher's name coming and going and
 * subscribes to its host signals, then asks the bus whether the watcher name has an owner. A yes
 * leads on to reading the watcher's IsStatusNotifierHostRegistered property. Every path ends in
 * setPresent, and every question is an asynchronous call whose answer is handled in a lambda tied
 * to this object.
 */
#include "StatusNotifierHost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace pinleaf {

namespace {
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
}  // namespace

StatusNotifierHost::StatusNotifierHost(QObject* parent)
    : StatusNotifierHost(QDBusConnection::sessionBus(), parent) {}

StatusNotifierHost::StatusNotifierHost(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(std::make_unique<QDBusConnection>(bus)) {
    // Without a connection no watcher or subscription is set up, so present_ stays false for the
    // object's whole life.
    if (!bus_->isConnected()) {
        return;
    }
    auto* watcher = new QDBusServiceWatcher(
        kWatcherService, *bus_,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this,
            &StatusNotifierHost::watcherRegistered);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &StatusNotifierHost::watcherUnregistered);
    // A watcher that runs without a host yet (a panel coming up) tells when one comes.
    bus_->connect(kWatcherService, kWatcherPath, kWatcherInterface,
                  QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
    bus_->connect(kWatcherService, kWatcherPath, kWatcherInterface,
                  QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(hostUnregistered()));
    // The service watcher reports only later changes, so a watcher already running when this
    // object is built is found by asking once here.
    askWhetherWatcherRuns();
}

StatusNotifierHost::~StatusNotifierHost() = default;

void StatusNotifierHost::askWhetherWatcherRuns() {
    const QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    auto* pending =
        new QDBusPendingCallWatcher(bus_->asyncCall(QDBusMessage(ask) << kWatcherService), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<bool> reply = *w;
        // An error reply is taken like an unowned name: nothing more is asked and present_ keeps
        // its value.
        if (!reply.isError() && reply.value()) {
            askWhetherHostRegistered();
        }
    });
}

void StatusNotifierHost::askWhetherHostRegistered() {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    ask << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* pending = new QDBusPendingCallWatcher(bus_->asyncCall(ask), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // Properties.Get wraps the value in a variant; an error reply, or a value that does not
        // convert to true, counts as no host.
        setPresent(!reply.isError() && reply.value().variant().toBool());
    });
}

void StatusNotifierHost::watcherRegistered() {
    askWhetherHostRegistered();
}

void StatusNotifierHost::watcherUnregistered() {
    // Hosts register through the watcher, so with the watcher gone none can be known and nothing
    // is asked.
    setPresent(false);
}

void StatusNotifierHost::hostRegistered() {
    setPresent(true);
}

void StatusNotifierHost::hostUnregistered() {
    // Another host may still be registered.
    askWhetherHostRegistered();
}

void StatusNotifierHost::setPresent(bool present) {
    // Emits only on a real flip, so the answer to the question asked after hostUnregistered emits
    // nothing while another host remains.
    if (present != present_) {
        present_ = present;
        emit presentChanged(present);
    }
}

}  // namespace pinleaf
