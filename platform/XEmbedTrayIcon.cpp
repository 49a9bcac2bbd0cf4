/*
 * Puts the program's icon into an X notification area through the system tray protocol and XEmbed.
 * The object creates a small window of its own, asks the owner of the _NET_SYSTEM_TRAY_S<n>
 * selection to dock it, and draws the icon into it with RENDER. Server holds Qt's xcb connection,
 * the interned atoms and the RENDER formats; create() opens it once and every later request goes
 * through it. show() docks and hide() undocks; a native event filter on Qt's connection redraws on
 * exposure and resizing, turns presses into activated() signals, runs the tip timer, and docks
 * again when an area starts, changes owner or goes away. Each QIcon is rendered once per cache key
 * into a server-side picture, kept until the size changes, the store fills or the icon undocks.
 */
#include "XEmbedTrayIcon.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyleHints>
#include <QTimer>
#include <QToolTip>
#include <QtEndian>

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pinleaf {

namespace {

// Requests and answers of the system tray protocol.
constexpr uint32_t kRequestDock = 0;
// The XEmbed version and the XEmbed "mapped" flag, written together as the window's _XEMBED_INFO
// so that the area maps the window once it embeds it.
constexpr uint32_t kXEmbedVersion = 0;
constexpr uint32_t kXEmbedMapped = 1;
// Flags of a window's size hints: a size, a least size.
constexpr uint32_t kSizeHint = 8;
// In the ICCCM WM_SIZE_HINTS flags these mark the width/height fields and the minimum-size fields
// as set.
constexpr uint32_t kMinimumSizeHint = 16;
// Before a hovered icon shows its tip, as for Qt's own tips.
constexpr int kTipDelayMs = 700;
// More distinct pictures than an icon ever shows: the store is emptied and filled again.
constexpr int kMostPictures = 32;

// Owns an xcb reply and frees it with std::free when it goes out of scope, so that every early
// return releases it; a null reply is allowed and tests false.
template <typename Reply>
struct Freed {
    Reply* reply;
    ~Freed() { std::free(reply); }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

// Qt's own xcb connection, so the icon's requests and events share the stream that Qt reads; null
// where there is no application or it does not run on X.
xcb_connection_t* programConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

// Connection state shared by the icon's calls: atoms, the chosen screen, RENDER formats, and the
// colormap of a docked ARGB window.
struct XEmbedTrayIcon::Server {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_atom_t traySelection = 0;
    xcb_atom_t opcode = 0;
    xcb_atom_t trayVisual = 0;
    xcb_atom_t xembedInfo = 0;
    xcb_atom_t xembed = 0;
    xcb_atom_t manager = 0;
    xcb_atom_t netWmName = 0;
    xcb_atom_t netWmPid = 0;
    xcb_atom_t utf8 = 0;
    // The 32-bit direct format with alpha in the top byte; every icon picture uses it.
    xcb_render_pictformat_t argbFormat = 0;
    // The RENDER format of each visual. dock() needs one for the window's visual to make
    // windowPicture_.
    QHash<xcb_visualid_t, xcb_render_pictformat_t> visualFormats;
    // True when the X server's image byte order differs from this machine's, so pixels must be
    // byte-swapped before PutImage.
    bool swapBytes = false;
    // The largest request in bytes; xcb reports it in 4-byte units.
    size_t maxRequestBytes = 0;
    // Only set while docked with an ARGB visual; undock() frees it.
    xcb_colormap_t colormap = 0;

    // Null when there is no usable X connection or any atom cannot be interned; with `withRender`,
    // also null without RENDER, without an ARGB format, or without a format for the root visual.
    static std::unique_ptr<Server> open(bool withRender);
    uint8_t depthOf(xcb_visualid_t visual) const;
};

std::unique_ptr<XEmbedTrayIcon::Server> XEmbedTrayIcon::Server::open(bool withRender) {
    xcb_connection_t* c = programConnection();
    if (!c || xcb_connection_has_error(c)) {
        return nullptr;
    }
    auto server = std::make_unique<Server>();
    server->c = c;
    int screenNumber = 0;
    char* host = nullptr;
    int display = 0;
    // With a null name this reads DISPLAY; if it cannot be parsed, screen 0 is used.
    if (xcb_parse_display(nullptr, &host, &display, &screenNumber) == 0) {
        screenNumber = 0;
    }
    std::free(host);
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Stops on the last screen, so a screen number past the end picks the last one: with two
    // screens and number 5, the loop advances once and uses the second.
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i) {
        xcb_screen_next(&screens);
    }
    server->screen = screens.data;
    // For example, a big-endian client talking to an LSB-first server swaps every pixel.
    server->swapBytes =
        (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != (Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    server->maxRequestBytes = size_t(xcb_get_maximum_request_length(c)) * 4;

    // Every name in one round trip.
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber);
    // Must stay in the same order as `atoms` below: each reply is written through the pointer at
    // the same index.
    const QByteArray names[] = {selection,
                                "_NET_SYSTEM_TRAY_OPCODE",
                                "_NET_SYSTEM_TRAY_VISUAL",
                                "_XEMBED_INFO",
                                "_XEMBED",
                                "MANAGER",
                                "_NET_WM_NAME",
                                "_NET_WM_PID",
                                "UTF8_STRING"};
    xcb_atom_t* atoms[] = {&server->traySelection, &server->opcode,   &server->trayVisual,
                           &server->xembedInfo,    &server->xembed,   &server->manager,
                           &server->netWmName,     &server->netWmPid, &server->utf8};
    // Every request is sent before any reply is awaited, so all nine names cost one round trip
    // rather than nine.
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i) {
        cookies[i] = xcb_intern_atom(c, 0, uint16_t(names[i].size()), names[i].constData());
    }
    for (size_t i = 0; i < std::size(names); ++i) {
        Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(c, cookies[i], nullptr)};
        // A single failed reply gives up on the whole connection.
        if (!reply) {
            return nullptr;
        }
        *atoms[i] = reply->atom;
    }
    // trayPresent() stops here: it needs only the selection atom.
    if (!withRender) {
        return server;
    }

    const xcb_query_extension_reply_t* render = xcb_get_extension_data(c, &xcb_render_id);
    if (!render || !render->present) {
        return nullptr;
    }
    // The version query is sent first, as RENDER requires; its reply is only awaited and thrown
    // away. The formats request goes out before that wait, so both share a round trip.
    const auto version =
        xcb_render_query_version(c, XCB_RENDER_MAJOR_VERSION, XCB_RENDER_MINOR_VERSION);
    const auto formatsCookie = xcb_render_query_pict_formats(c);
    std::free(xcb_render_query_version_reply(c, version, nullptr));
    Freed<xcb_render_query_pict_formats_reply_t> formats{
        xcb_render_query_pict_formats_reply(c, formatsCookie, nullptr)};
    if (!formats) {
        return nullptr;
    }
    // Looks for the layout QImage's premultiplied ARGB32 uses: alpha in bits 24-31, then red,
    // green and blue. If several formats match, the last one wins.
    const xcb_render_pictforminfo_t* info = xcb_render_query_pict_formats_formats(formats.reply);
    const int count = xcb_render_query_pict_formats_formats_length(formats.reply);
    for (int i = 0; i < count; ++i) {
        const auto& f = info[i];
        if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && f.direct.alpha_mask == 0xff &&
            f.direct.alpha_shift == 24 && f.direct.red_shift == 16 && f.direct.green_shift == 8 &&
            f.direct.blue_shift == 0) {
            server->argbFormat = f.id;
        }
    }
    // Records a format for every visual on every screen, so that dock() can check an offered
    // visual and create the window's picture.
    for (auto s = xcb_render_query_pict_formats_screens_iterator(formats.reply); s.rem;
         xcb_render_pictscreen_next(&s)) {
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem;
             xcb_render_pictdepth_next(&d)) {
            const xcb_render_pictvisual_t* visuals = xcb_render_pictdepth_visuals(d.data);
            for (int i = 0; i < xcb_render_pictdepth_visuals_length(d.data); ++i) {
                server->visualFormats.insert(visuals[i].visual, visuals[i].format);
            }
        }
    }
    // A docked window without an ARGB visual uses the root visual, so it too needs a RENDER
    // format.
    if (!server->argbFormat || !server->visualFormats.contains(server->screen->root_visual)) {
        return nullptr;
    }
    return server;
}

// Returns 0 for a visual the screen does not offer, which dock() treats as not 32 bits deep.
uint8_t XEmbedTrayIcon::Server::depthOf(xcb_visualid_t visual) const {
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == visual) {
                return d.data->depth;
            }
        }
    }
    return 0;
}

// Null wherever Server::open(true) fails; the icon is not shown until show() is called.
std::unique_ptr<XEmbedTrayIcon> XEmbedTrayIcon::create(QObject* parent) {
    std::unique_ptr<Server> server = Server::open(true);
    if (!server) {
        return nullptr;
    }
    return std::unique_ptr<XEmbedTrayIcon>(new XEmbedTrayIcon(std::move(server), parent));
}

namespace {

// False on a broken connection or a failed reply as well as when nobody owns the selection.
bool selectionOwned(xcb_connection_t* c, xcb_atom_t selection) {
    if (xcb_connection_has_error(c)) {
        return false;
    }
    Freed<xcb_get_selection_owner_reply_t> owner{
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr)};
    return owner && owner->owner != XCB_NONE;
}

}  // namespace

// Opens a short-lived Server without the RENDER queries only to ask whether a notification area
// owns the selection; it needs no icon object.
bool XEmbedTrayIcon::trayPresent() {
    const std::unique_ptr<Server> server = Server::open(false);
    return server && selectionOwned(server->c, server->traySelection);
}

// Asks the server each time, so it reflects an area that started or quit after docking.
bool XEmbedTrayIcon::areaPresent() const {
    return selectionOwned(server_->c, server_->traySelection);
}

namespace xembed {

// Maps a point in device pixels to Qt's logical coordinates. The first screen whose pixel
// rectangle (origin plus size times ratio) holds the point is used, and the offset from that
// screen's origin is divided by its ratio. Example: a 1920×1080 screen at (0,0) with ratio 2
// covers 3840×2160 pixels, so (1000,500) becomes (500,250). A point on no screen is scaled by the
// first screen; an empty list returns it unchanged.
QPoint logicalPoint(QPoint native, const QList<ScreenScale>& screens) {
    const auto scaled = [native](const ScreenScale& screen) {
        const QPoint origin = screen.geometry.topLeft();
        // A ratio of zero or less is treated as 1 so the division stays defined.
        const qreal ratio = screen.ratio > 0 ? screen.ratio : 1;
        return origin + (native - origin) / ratio;
    };
    for (const ScreenScale& screen : screens) {
        const QRect inPixels(screen.geometry.topLeft(), screen.geometry.size() * screen.ratio);
        if (inPixels.contains(native)) {
            return scaled(screen);
        }
    }
    return screens.isEmpty() ? native : scaled(screens.first());
}

}  // namespace xembed

namespace {

// Where the pointer was, from an event's root coordinates, in Qt's coordinates.
QPoint pointerAt(int16_t rootX, int16_t rootY) {
    // Built afresh from Qt's screens on each event, so changes of screens or scale are picked up.
    QList<xembed::ScreenScale> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.push_back({screen->geometry(), screen->devicePixelRatio()});
    }
    return xembed::logicalPoint(QPoint(rootX, rootY), screens);
}

}  // namespace

// Only prepares for events; nothing is docked until show().
XEmbedTrayIcon::XEmbedTrayIcon(std::unique_ptr<Server> server, QObject* parent)
    : QObject(parent), server_(std::move(server)), tipTimer_(new QTimer(this)) {
    tipTimer_->setSingleShot(true);
    tipTimer_->setInterval(kTipDelayMs);
    // The tip appears at the last pointer position seen by a motion, enter or leave event, and
    // only when a tip is set.
    connect(tipTimer_, &QTimer::timeout, this, [this] {
        if (!tip_.isEmpty()) {
            QToolTip::showText(pointer_, tip_);
        }
    });
    // A notification area that starts later announces itself to the root window's listeners.
    xcb_connection_t* c = server_->c;
    const xcb_window_t root = server_->screen->root;
    Freed<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr)};
    // The event mask set on a window is per client and replaces this client's earlier one, so the
    // current mask is read and kept, and STRUCTURE_NOTIFY is added for the areas' MANAGER
    // announcements.
    const uint32_t mask =
        (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    // From here on, every event on Qt's connection passes through nativeEventFilter().
    QCoreApplication::instance()->installNativeEventFilter(this);
}

// Removing the filter first means no event reaches the object while it is being torn down.
XEmbedTrayIcon::~XEmbedTrayIcon() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
    // Whoever listens may be half destroyed by now (the window that owns the icon).
    const QSignalBlocker quiet(this);
    // Undocking sends requests, which would be pointless on a connection that has failed.
    if (!xcb_connection_has_error(server_->c)) {
        undock();
    }
}

// Draws at once if docked; otherwise the icon is drawn on the first exposure after docking.
void XEmbedTrayIcon::setIcon(const QIcon& icon) {
    icon_ = icon;
    draw();
}

// Only stored: the next timer timeout shows it, and a tip already on screen is not updated.
void XEmbedTrayIcon::setToolTip(const QString& tip) {
    tip_ = tip;
}

// If no area exists yet, dock() returns and the icon docks later when one announces itself.
void XEmbedTrayIcon::show() {
    wanted_ = true;
    dock();
}

// Clearing wanted_ keeps later area announcements from docking the icon again.
void XEmbedTrayIcon::hide() {
    wanted_ = false;
    tipTimer_->stop();
    undock();
}

// Does nothing while already docked, when not wanted, or on a broken connection.
void XEmbedTrayIcon::dock() {
    if (window_ || !wanted_ || xcb_connection_has_error(server_->c)) {
        return;
    }
    xcb_connection_t* c = server_->c;
    Freed<xcb_get_selection_owner_reply_t> owner{xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, server_->traySelection), nullptr)};
    // Recorded even when zero, so the event filter compares against the current owner.
    manager_ = owner ? owner->owner : XCB_NONE;
    if (!manager_) {
        return;  // docks when a notification area announces itself
    }
    // Its going away is told to whoever listens to its window.
    const uint32_t managerMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Selecting STRUCTURE_NOTIFY on the area's window is what brings the DestroyNotify that
    // nativeEventFilter() uses to notice the area going away.
    xcb_change_window_attributes(c, manager_, XCB_CW_EVENT_MASK, &managerMask);

    // The visual the notification area asks for; one with an alpha channel lets the icon's
    // edges blend with the panel.
    xcb_visualid_t visual = server_->screen->root_visual;
    Freed<xcb_get_property_reply_t> asked{xcb_get_property_reply(
        c, xcb_get_property(c, 0, manager_, server_->trayVisual, XCB_ATOM_VISUALID, 0, 1),
        nullptr)};
    // The property must hold exactly one visual id; an offered visual is used only if it is 32
    // bits deep and has a RENDER format, and otherwise the root visual is kept.
    if (asked && xcb_get_property_value_length(asked.reply) == 4) {
        const xcb_visualid_t wanted = *static_cast<uint32_t*>(xcb_get_property_value(asked.reply));
        if (server_->depthOf(wanted) == 32 && server_->visualFormats.contains(wanted)) {
            visual = wanted;
        }
    }
    // argb_ decides both how the window is created and how draw() composites.
    argb_ = visual != server_->screen->root_visual;

    const uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                            XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                            XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
                            XCB_EVENT_MASK_POINTER_MOTION;
    // A starting size; the area usually resizes the window, and a ConfigureNotify then updates
    // size_.
    size_ = QSize(22, 22);
    window_ = xcb_generate_id(c);
    // A window whose visual differs from its parent's needs its own colormap and an explicit
    // border pixel or X refuses it. The values follow the mask bits in increasing order, and a
    // background pixel of 0 starts the window transparent.
    if (argb_) {
        server_->colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, server_->colormap, server_->screen->root,
                            visual);
        const uint32_t values[] = {0, 0, events, server_->colormap};
        xcb_create_window(
            c, 32, window_, server_->screen->root, 0, 0, uint16_t(size_.width()),
            uint16_t(size_.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
            XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    } else {
        // The panel shows through: the window's background is its parent's.
        const uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, events};
        // Creating the window from the root visual's depth with a parent-relative background needs
        // no colormap, and draw() clears the window to the panel before blending.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, server_->screen->root, 0, 0,
                          uint16_t(size_.width()), uint16_t(size_.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                          XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
    }
    // The property's type is the _XEMBED_INFO atom itself.
    const uint32_t info[] = {kXEmbedVersion, kXEmbedMapped};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, server_->xembedInfo, server_->xembedInfo,
                        32, 2, info);
    // Named as the program's other windows: the program's file name and its title.
    QByteArray name = qgetenv("RESOURCE_NAME");
    // The instance name falls back to the last path part of argv[0]; WM_CLASS then holds that
    // instance name and the application name, each ending in a zero byte.
    if (name.isEmpty()) {
        const QStringList arguments = QCoreApplication::arguments();
        name = arguments.isEmpty() ? QByteArray()
                                   : arguments.first().section(QLatin1Char('/'), -1).toLocal8Bit();
    }
    // The window's title, sent as UTF-8 in _NET_WM_NAME.
    const QByteArray title = QGuiApplication::applicationDisplayName().toUtf8();
    const QByteArray windowClass =
        name + '\0' + QCoreApplication::applicationName().toUtf8() + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(windowClass.size()), windowClass.constData());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, server_->netWmName, server_->utf8, 8,
                        uint32_t(title.size()), title.constData());
    // The notification area gives the icon the size it asks for.
    uint32_t hints[18] = {};
    // The hints hold 18 32-bit fields: field 0 is the flags, fields 3 and 4 the width and height,
    // and fields 5 and 6 the least width and height.
    hints[0] = kSizeHint | kMinimumSizeHint;
    hints[3] = hints[5] = uint32_t(size_.width());
    hints[4] = hints[6] = uint32_t(size_.height());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, server_->netWmPid, XCB_ATOM_CARDINAL, 32,
                        1, &pid);
    // The window as a RENDER picture in its visual's format: every icon picture is composited into
    // it.
    windowPicture_ = xcb_generate_id(c);
    xcb_render_create_picture(c, windowPicture_, window_, server_->visualFormats.value(visual), 0,
                              nullptr);

    // The notification area takes the window in and maps it.
    xcb_client_message_event_t request{};
    // A SYSTEM_TRAY_REQUEST_DOCK opcode message sent to the area's window. An empty event mask
    // delivers it to the client that created that window.
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = manager_;
    request.type = server_->opcode;
    request.data.data32[0] = XCB_CURRENT_TIME;
    request.data.data32[1] = kRequestDock;
    request.data.data32[2] = window_;
    xcb_send_event(c, 0, manager_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char*>(&request));
    xcb_flush(c);
    // Emitted once the request is sent, before the area has embedded the window.
    emit dockedChanged(true);
}

// Checks that the selection is still owned by the area the icon docked in.
bool XEmbedTrayIcon::managerAlive() const {
    // A window's number may be given again once it is gone: a late word of an old area's end
    // must not take the icon out of a new one that got the same number.
    Freed<xcb_get_selection_owner_reply_t> owner{xcb_get_selection_owner_reply(
        server_->c, xcb_get_selection_owner(server_->c, server_->traySelection), nullptr)};
    return owner && owner->owner == manager_;
}

// Safe to call when not docked: nothing happens and no signal is emitted.
void XEmbedTrayIcon::undock() {
    if (!window_) {
        return;
    }
    xcb_connection_t* c = server_->c;
    // The icon pictures are freed before the window they were made for.
    forgetPictures();
    xcb_render_free_picture(c, windowPicture_);
    windowPicture_ = 0;
    // The notification area sees its socket's window go and gives the place back.
    xcb_destroy_window(c, window_);
    window_ = 0;
    if (server_->colormap) {
        xcb_free_colormap(c, server_->colormap);
        server_->colormap = 0;
    }
    xcb_flush(c);
    QToolTip::hideText();
    emit dockedChanged(false);
}

// Draws nothing until docked and given a non-null icon.
void XEmbedTrayIcon::draw() {
    if (!window_ || icon_.isNull()) {
        return;
    }
    const uint32_t picture = pictureFor(icon_);
    xcb_connection_t* c = server_->c;
    // Clearing the whole window (zero width and height mean all of it) restores the
    // parent-relative background, so OVER then blends the icon onto the panel without leftovers
    // from the last picture.
    if (!argb_) {
        xcb_clear_area(c, 0, window_, 0, 0, 0, 0);
    }
    // On an ARGB window SRC replaces every pixel including alpha, so no clearing is needed there.
    xcb_render_composite(c, argb_ ? XCB_RENDER_PICT_OP_SRC : XCB_RENDER_PICT_OP_OVER, picture,
                         XCB_NONE, windowPicture_, 0, 0, 0, 0, 0, 0, uint16_t(size_.width()),
                         uint16_t(size_.height()));
    xcb_flush(c);
}

// Returns the server-side picture for `icon` at the current size, rendering and uploading it only
// the first time its cache key is seen.
uint32_t XEmbedTrayIcon::pictureFor(const QIcon& icon) {
    const qint64 key = icon.cacheKey();
    if (const auto it = pictures_.constFind(key); it != pictures_.constEnd()) {
        return *it;
    }
    // When 32 pictures are held, all of them are freed before the new one is added.
    if (pictures_.size() >= kMostPictures) {
        forgetPictures();
    }
    QImage image(size_, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter is scoped so that it ends before the pixels are read.
        QPainter painter(&image);
        icon.paint(&painter, image.rect());
    }
    if (server_->swapBytes) {
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                line[x] = qbswap(line[x]);
            }
        }
    }
    xcb_connection_t* c = server_->c;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    // The pixmap is created on the icon window's screen at depth 32, matching argbFormat.
    xcb_create_pixmap(c, 32, pixmap, window_, uint16_t(size_.width()), uint16_t(size_.height()));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    const size_t stride = size_t(image.bytesPerLine());
    // PutImage is split so that no request goes over the server's limit; 64 bytes are left for the
    // request header. Example: a 22-pixel-wide image has 88 bytes a row, so a 262140-byte limit
    // allows 2978 rows and the image goes in one request.
    const int rowsPerRequest =
        std::max(1, int((server_->maxRequestBytes - 64) / std::max<size_t>(stride, 1)));
    for (int y = 0; y < image.height(); y += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, image.height() - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(image.width()),
                      uint16_t(rows), 0, int16_t(y), 0, 32, uint32_t(stride * size_t(rows)),
                      image.constScanLine(y));
    }
    const xcb_render_picture_t picture = xcb_generate_id(c);
    xcb_render_create_picture(c, picture, pixmap, server_->argbFormat, 0, nullptr);
    // The picture keeps the pixels; the names go.
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
    // Entries are freed by forgetPictures() on resizing, when the store is full, and on undocking.
    pictures_.insert(key, picture);
    return picture;
}

void XEmbedTrayIcon::forgetPictures() {
    for (const uint32_t picture : std::as_const(pictures_)) {
        xcb_render_free_picture(server_->c, picture);
    }
    pictures_.clear();
}

// Any press hides the tip and cancels a pending one.
void XEmbedTrayIcon::buttonPressed(int button, QPoint at, uint32_t time) {
    tipTimer_->stop();
    QToolTip::hideText();
    switch (button) {
        case 1: {
            const uint32_t interval =
                uint32_t(QGuiApplication::styleHints()->mouseDoubleClickInterval());
            // Unsigned subtraction keeps the difference right across the wrap of the server's
            // 32-bit time. After a double click the record is cleared, so presses at 1000, 1300
            // and 1500 with a 400 ms interval give Trigger, DoubleClick, Trigger.
            if (lastLeftPressValid_ && time - lastLeftPress_ <= interval) {
                lastLeftPressValid_ = false;
                emit activated(QSystemTrayIcon::DoubleClick, at);
            } else {
                lastLeftPress_ = time;
                lastLeftPressValid_ = true;
                emit activated(QSystemTrayIcon::Trigger, at);
            }
            break;
        }
        case 2:
            emit activated(QSystemTrayIcon::MiddleClick, at);
            break;
        case 3:
            emit activated(QSystemTrayIcon::Context, at);
            break;
        // Buttons 4 and above, including the wheel, emit nothing.
        default:
            break;  // the wheel
    }
}

// Returns true only for events about the icon's own window, which Qt knows nothing of; root and
// area events are watched but left for Qt.
bool XEmbedTrayIcon::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks events sent by SendEvent and is stripped so those events match too.
    switch (event->response_type & 0x7f) {
        case XCB_EXPOSE: {
            auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
            if (window_ && e->window == window_) {
                // A count of zero marks the last Expose of a series, so the window is redrawn once
                // per series.
                if (e->count == 0) {
                    draw();
                }
                return true;
            }
            return false;
        }
        case XCB_CONFIGURE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (window_ && e->window == window_) {
                const QSize size(e->width, e->height);
                // Pictures were rendered at the old size, so they are dropped and drawn again; an
                // empty size is ignored.
                if (size != size_ && !size.isEmpty()) {
                    size_ = size;
                    forgetPictures();
                    draw();
                }
                return true;
            }
            return false;
        }
        case XCB_BUTTON_PRESS: {
            auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
            if (window_ && e->event == window_) {
                buttonPressed(e->detail, pointerAt(e->root_x, e->root_y), e->time);
                return true;
            }
            return false;
        }
        case XCB_BUTTON_RELEASE: {
            auto* e = reinterpret_cast<xcb_button_release_event_t*>(event);
            // Releases are swallowed: the press already acted.
            return window_ && e->event == window_;
        }
        case XCB_MOTION_NOTIFY: {
            auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
            if (window_ && e->event == window_) {
                pointer_ = pointerAt(e->root_x, e->root_y);
                return true;
            }
            return false;
        }
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_enter_notify_event_t*>(event);
            if (window_ && e->event == window_) {
                pointer_ = pointerAt(e->root_x, e->root_y);
                if ((event->response_type & 0x7f) == XCB_ENTER_NOTIFY) {
                    tipTimer_->start();
                } else {
                    tipTimer_->stop();
                    QToolTip::hideText();
                }
                return true;
            }
            return false;
        }
        case XCB_CLIENT_MESSAGE: {
            auto* e = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (window_ && e->window == window_) {
                return true;  // the notification area's XEmbed messages: nothing to answer
            }
            // A MANAGER message carries the selection in field 1 and the new owner in field 2.
            // Re-docking is skipped only when already docked in that same owner; if the icon is
            // not wanted, dock() returns at once.
            if (e->window == server_->screen->root && e->type == server_->manager &&
                e->data.data32[1] == server_->traySelection &&
                !(window_ && e->data.data32[2] == manager_)) {
                // A notification area started, or another took over: dock in it.
                undock();
                dock();
            }
            return false;
        }
        case XCB_DESTROY_NOTIFY: {
            auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
            // Checking managerAlive() keeps a late DestroyNotify from ending a docking in a new
            // area that reused the window id.
            if (manager_ && e->window == manager_ && !managerAlive()) {
                // The notification area went away and handed the icon's window to the root
                // window: take it away and wait for the next one.
                manager_ = 0;
                undock();
                dock();
            }
            return false;
        }
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_GRAVITY_NOTIFY: {
            // Each of these events has the window it tells about at the same place.
            auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
            // Notices both about the icon's window and sent to it are claimed, so Qt never handles
            // them.
            return window_ && (e->window == window_ || e->event == window_);
        }
        default:
            return false;
    }
}

}  // namespace pinleaf
