// The X notification-area icon against a notification area of the test's own on a real X
// server (Xvfb): it docks when an area appears and again in the next one, the server shows
// its pictures over the panel's background, clicks come back as activations, and hiding
// takes its window away.

#include "XEmbedTrayIcon.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace pinleaf;

namespace {

constexpr uint32_t kPanelColour = 0x336699;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return value;
}

// A notification area as a panel does it: owns the tray selection, takes docking requests,
// and embeds the icon's window into a panel window of a plain colour.
class FakeArea {
  public:
    FakeArea() {
        c_ = xcb_connect(nullptr, nullptr);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        selection_ = atom(c_, "_NET_SYSTEM_TRAY_S0");
        opcode_ = atom(c_, "_NET_SYSTEM_TRAY_OPCODE");
        manager_ = atom(c_, "MANAGER");
    }
    ~FakeArea() { xcb_disconnect(c_); }

    // Takes the selection and tells the root window's listeners.
    void start() {
        owner_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, owner_, screen_->root, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(c_, owner_, selection_, XCB_CURRENT_TIME);
        panel_ = xcb_generate_id(c_);
        const uint32_t values[] = {kPanelColour};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, panel_, screen_->root, 100, 100, 64, 32, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL,
                          values);
        xcb_map_window(c_, panel_);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = screen_->root;
        message.type = manager_;
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = selection_;
        message.data.data32[2] = owner_;
        xcb_send_event(c_, 0, screen_->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<char*>(&message));
        xcb_flush(c_);
    }

    // The area goes away as a panel that ends: its windows are destroyed.
    void stop() {
        xcb_destroy_window(c_, panel_);
        xcb_destroy_window(c_, owner_);
        xcb_flush(c_);
        owner_ = panel_ = 0;
    }

    // The window that asked to be docked, 0 when none asked.
    uint32_t dockRequest() {
        xcb_flush(c_);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (m->type == opcode_ && m->data.data32[1] == 0) {
                    requested_ = m->data.data32[2];
                }
            }
            std::free(event);
        }
        return requested_;
    }

    void embed(uint32_t window, int size) {
        xcb_reparent_window(c_, window, panel_, 4, 4);
        const uint32_t geometry[] = {uint32_t(size), uint32_t(size)};
        xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             geometry);
        xcb_map_window(c_, window);
        xcb_flush(c_);
    }

    // The colour (0xRRGGBB) the screen shows at x, y of `window`.
    uint32_t pixel(uint32_t window, int x, int y) {
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), 1, 1, ~0u),
            nullptr);
        uint32_t value = 0xffffffff;
        if (image && xcb_get_image_data_length(image) >= 4) {
            std::memcpy(&value, xcb_get_image_data(image), 4);
            value &= 0xffffff;
        }
        std::free(image);
        return value;
    }

    bool exists(uint32_t window) {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        std::free(geometry);
        return geometry != nullptr;
    }

    QByteArray property(uint32_t window, xcb_atom_t name) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
        QByteArray value;
        if (reply) {
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        }
        std::free(reply);
        return value;
    }

    // A press of `button` on `window` at server time `time`, as the X server sends it.
    void press(uint32_t window, int button, uint32_t time) {
        xcb_button_press_event_t event{};
        event.response_type = XCB_BUTTON_PRESS;
        event.detail = uint8_t(button);
        event.time = time;
        event.root = screen_->root;
        event.event = window;
        event.root_x = 110;
        event.root_y = 110;
        event.event_x = 6;
        event.event_y = 6;
        event.same_screen = 1;
        xcb_send_event(c_, 0, window, XCB_EVENT_MASK_BUTTON_PRESS, reinterpret_cast<char*>(&event));
        xcb_flush(c_);
    }

    xcb_connection_t* connection() const { return c_; }

  private:
    xcb_connection_t* c_;
    xcb_screen_t* screen_;
    xcb_atom_t selection_, opcode_, manager_;
    xcb_window_t owner_ = 0, panel_ = 0;
    uint32_t requested_ = 0;
};

// A picture whose left half is `colour` and right half transparent.
QIcon halfIcon(QColor colour) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(0, 0, 16, 32, colour);
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

class TestXEmbedTray : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QSKIP("needs an X server (runs on Xvfb under CTest)");
        }
    }

    // Shown without a notification area, the icon waits; it docks in the first area that
    // appears, draws its pictures over the panel, and docks again in the next area.
    void docksAndDrawsOverThePanel() {
        std::unique_ptr<XEmbedTrayIcon> icon = XEmbedTrayIcon::create();
        QVERIFY(icon);
        QVERIFY(!XEmbedTrayIcon::trayPresent());
        QVERIFY(!icon->areaPresent());
        QSignalSpy docked(icon.get(), &XEmbedTrayIcon::dockedChanged);
        const QIcon red = halfIcon(Qt::red);
        icon->setIcon(red);
        icon->show();
        QVERIFY(!icon->isDocked());

        FakeArea area;
        area.start();
        QTRY_VERIFY(icon->isDocked());
        QVERIFY(XEmbedTrayIcon::trayPresent());
        QVERIFY(icon->areaPresent());
        QCOMPARE(docked.size(), 1);
        QTRY_COMPARE(area.dockRequest(), icon->window());
        const uint32_t window = icon->window();
        QCOMPARE(area.property(window, atom(area.connection(), "_XEMBED_INFO")),
                 QByteArray("\0\0\0\0\1\0\0\0", 8));
        QVERIFY(area.property(window, XCB_ATOM_WM_CLASS).startsWith("tst_xembedtray"));

        area.embed(window, 24);
        // Left half the picture, right half the panel through the transparent pixels.
        QTRY_COMPARE(area.pixel(window, 3, 12), 0xff0000u);
        QCOMPARE(area.pixel(window, 20, 12), kPanelColour);

        // Another picture; the first one again comes from the server's store.
        const QIcon blue = halfIcon(Qt::blue);
        icon->setIcon(blue);
        QTRY_COMPARE(area.pixel(window, 3, 12), 0x0000ffu);
        QCOMPARE(area.pixel(window, 20, 12), kPanelColour);
        icon->setIcon(red);
        QTRY_COMPARE(area.pixel(window, 3, 12), 0xff0000u);
        QCOMPARE(icon->picturesKept(), 2);

        // A new size: the pictures are made again for it.
        area.embed(window, 32);
        QTRY_COMPARE(area.pixel(window, 12, 16), 0xff0000u);
        QCOMPARE(area.pixel(window, 27, 16), kPanelColour);
        QTRY_COMPARE(icon->picturesKept(), 1);

        // The panel ends: the icon leaves nothing behind and docks in the next one.
        area.stop();
        QTRY_VERIFY(!icon->isDocked());
        QTRY_VERIFY(!area.exists(window));
        QCOMPARE(docked.size(), 2);
        QVERIFY(!icon->areaPresent());
        QVERIFY(icon->isVisible());
        FakeArea next;
        next.start();
        QTRY_VERIFY(icon->isDocked());
        QTRY_COMPARE(next.dockRequest(), icon->window());
        next.embed(icon->window(), 24);
        QTRY_COMPARE(next.pixel(icon->window(), 3, 12), 0xff0000u);

        // Hidden, its window goes; the notification area stays.
        const uint32_t last = icon->window();
        icon->hide();
        QVERIFY(!icon->isDocked());
        QTRY_VERIFY(!next.exists(last));
        QVERIFY(XEmbedTrayIcon::trayPresent());

        // Destroyed while docked, as at the program's end: its window goes, and it tells
        // nobody, since whoever listens may be half destroyed by then.
        icon->show();
        QTRY_VERIFY(icon->isDocked());
        const uint32_t destroyed = icon->window();
        const qsizetype told = docked.size();
        icon.reset();
        QCOMPARE(docked.size(), told);
        QTRY_VERIFY(!next.exists(destroyed));
        next.stop();
    }

    void pointsOnScaledScreens_data() {
        using Screens = QList<xembed::ScreenScale>;
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<QPoint>("native");
        QTest::addColumn<QPoint>("logical");
        const Screens one{{QRect(0, 0, 1280, 1024), 1}};
        const Screens doubled{{QRect(0, 0, 960, 540), 2}};
        const Screens beside{{QRect(0, 0, 1920, 1080), 1}, {QRect(1920, 0, 1280, 720), 2}};
        QTest::newRow("unscaled") << one << QPoint(1200, 1000) << QPoint(1200, 1000);
        QTest::newRow("scale 2") << doubled << QPoint(1900, 1060) << QPoint(950, 530);
        QTest::newRow("second screen scaled")
            << beside << QPoint(1920 + 2000, 100) << QPoint(1920 + 1000, 50);
        QTest::newRow("first of two") << beside << QPoint(1900, 1000) << QPoint(1900, 1000);
        QTest::newRow("on no screen") << doubled << QPoint(-10, 4000) << QPoint(-5, 2000);
        QTest::newRow("no screens") << Screens{} << QPoint(7, 9) << QPoint(7, 9);
    }

    // Clicks and the tooltip come in the X server's pixels; menus and tips open in Qt's.
    void pointsOnScaledScreens() {
        QFETCH(QList<xembed::ScreenScale>, screens);
        QFETCH(QPoint, native);
        QFETCH(QPoint, logical);
        QCOMPARE(xembed::logicalPoint(native, screens), logical);
    }

    void clicks_data() {
        QTest::addColumn<QList<int>>("buttons");
        QTest::addColumn<QList<int>>("times");
        QTest::addColumn<QList<int>>("reasons");
        using R = QSystemTrayIcon;
        QTest::newRow("single click")
            << QList<int>{1} << QList<int>{1000} << QList<int>{R::Trigger};
        QTest::newRow("double-click")
            << QList<int>{1, 1} << QList<int>{1000, 1150} << QList<int>{R::Trigger, R::DoubleClick};
        QTest::newRow("two clicks apart")
            << QList<int>{1, 1} << QList<int>{1000, 9000} << QList<int>{R::Trigger, R::Trigger};
        QTest::newRow("a third click starts again")
            << QList<int>{1, 1, 1} << QList<int>{1000, 1150, 1300}
            << QList<int>{R::Trigger, R::DoubleClick, R::Trigger};
        QTest::newRow("right button")
            << QList<int>{3} << QList<int>{1000} << QList<int>{R::Context};
        QTest::newRow("middle button")
            << QList<int>{2} << QList<int>{1000} << QList<int>{R::MiddleClick};
        QTest::newRow("the wheel") << QList<int>{4, 5} << QList<int>{1000, 1010} << QList<int>{};
    }

    void clicks() {
        QFETCH(QList<int>, buttons);
        QFETCH(QList<int>, times);
        QFETCH(QList<int>, reasons);
        FakeArea area;
        area.start();
        std::unique_ptr<XEmbedTrayIcon> icon = XEmbedTrayIcon::create();
        icon->setIcon(halfIcon(Qt::red));
        icon->show();
        QVERIFY(icon->isDocked());
        QTRY_COMPARE(area.dockRequest(), icon->window());
        area.embed(icon->window(), 24);
        QSignalSpy activated(icon.get(), &XEmbedTrayIcon::activated);
        for (int i = 0; i < buttons.size(); ++i) {
            area.press(icon->window(), buttons[i], uint32_t(times[i]));
        }
        // A last left press far later shows that every earlier press has been handled.
        area.press(icon->window(), 1, 100000);
        QTRY_COMPARE(activated.size(), reasons.size() + 1);
        for (int i = 0; i < reasons.size(); ++i) {
            QCOMPARE(activated[i][0].value<QSystemTrayIcon::ActivationReason>(),
                     QSystemTrayIcon::ActivationReason(reasons[i]));
            QCOMPARE(activated[i][1].toPoint(), QPoint(110, 110));
        }
        icon->hide();
        area.stop();
    }
};

QTEST_MAIN(TestXEmbedTray)
#include "tst_xembedtray.moc"
