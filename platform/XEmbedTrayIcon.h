#pragma once
// A notification-area icon on an X server's system tray (the XEmbed tray protocol), drawn by
// the X server itself. Every picture is uploaded once for the icon's size and kept on the
// server; showing another one costs two small requests and no painting in the program, so an
// icon that changes twenty times a second stays cheap for the program and for the server.
//
// The icon waits for a notification area: shown while there is none, it docks as soon as one
// appears, and it docks again in a new one when the old one goes away.

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QSystemTrayIcon>

#include <cstdint>
#include <memory>

class QTimer;

namespace pinleaf {

namespace xembed {

// A screen as Qt places it (in its own coordinates) and its scale on a scaled desktop.
struct ScreenScale {
    QRect geometry;
    qreal ratio = 1;
};
// A point in the X server's pixels in Qt's coordinates: each screen keeps its top left
// corner, and the distance from it is divided by the screen's scale. A point on no screen is
// taken with the first screen's scale.
QPoint logicalPoint(QPoint native, const QList<ScreenScale>& screens);

}  // namespace xembed

class XEmbedTrayIcon : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

  public:
    // The icon on the program's X display; null where the program does not run on X or the
    // X server cannot compose pictures (no RENDER extension).
    static std::unique_ptr<XEmbedTrayIcon> create(QObject* parent = nullptr);
    // Whether the program's X display has a notification area of this kind now. False
    // where the program does not run on X.
    static bool trayPresent();

    ~XEmbedTrayIcon() override;

    // The same, for this icon's display, without connecting anew.
    bool areaPresent() const;

    void setIcon(const QIcon& icon);
    QIcon icon() const { return icon_; }
    void setToolTip(const QString& tip);
    QString toolTip() const { return tip_; }

    // Shown, the icon is in the notification area or waits for one; hidden, it is in none.
    void show();
    void hide();
    bool isVisible() const { return wanted_; }
    // In a notification area now.
    bool isDocked() const { return window_ != 0; }
    // The icon's window, 0 when not docked.
    uint32_t window() const { return window_; }
    // Pictures kept on the X server for the present size.
    int picturesKept() const { return int(pictures_.size()); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  signals:
    // A single click (Trigger), the second click of a double-click (DoubleClick), the right
    // button (Context) or the middle button (MiddleClick), with the pointer's place.
    void activated(QSystemTrayIcon::ActivationReason reason, const QPoint& at);
    // Docked in a notification area, or out of it.
    void dockedChanged(bool docked);

  private:
    struct Server;
    explicit XEmbedTrayIcon(std::unique_ptr<Server> server, QObject* parent);

    void dock();
    void undock();
    bool managerAlive() const;
    void draw();
    uint32_t pictureFor(const QIcon& icon);
    void forgetPictures();
    void buttonPressed(int button, QPoint at, uint32_t time);

    std::unique_ptr<Server> server_;
    QIcon icon_;
    QString tip_;
    bool wanted_ = false;
    uint32_t manager_ = 0;  // the notification area's window
    uint32_t window_ = 0;
    uint32_t windowPicture_ = 0;
    bool argb_ = false;  // the window has an alpha channel: pictures replace, not cover
    QSize size_;
    QHash<qint64, uint32_t> pictures_;  // by QIcon::cacheKey()
    QTimer* tipTimer_ = nullptr;
    QPoint pointer_;
    uint32_t lastLeftPress_ = 0;
    bool lastLeftPressValid_ = false;
};

}  // namespace pinleaf
