#pragma once
// Whether the desktop shows StatusNotifier items: a notification area that speaks D-Bus
// (the watcher org.kde.StatusNotifierWatcher with a host registered) on the session bus.
// Every question to the bus is asked without waiting for its answer, so the interface thread
// never stops for another process; the answer comes as presentChanged.

#include <QObject>

#include <memory>

class QDBusConnection;

namespace pinleaf {

class StatusNotifierHost : public QObject {
    Q_OBJECT

  public:
    // Watches the session bus; without one, no host is ever present.
    explicit StatusNotifierHost(QObject* parent = nullptr);
    // Watches `bus` (tests give a private bus).
    StatusNotifierHost(const QDBusConnection& bus, QObject* parent);
    ~StatusNotifierHost() override;

    // A host is known to be there now. False until the bus has answered.
    bool present() const { return present_; }

  signals:
    void presentChanged(bool present);

  private slots:
    void watcherRegistered();
    void watcherUnregistered();
    void hostRegistered();
    void hostUnregistered();

  private:
    void askWhetherWatcherRuns();
    void askWhetherHostRegistered();
    void setPresent(bool present);

    std::unique_ptr<QDBusConnection> bus_;
    bool present_ = false;
};

}  // namespace pinleaf
