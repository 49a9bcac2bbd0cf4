#include "TaskBarEntry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace pinleaf {

namespace {

constexpr char kWish[] = "pinleafSkipTaskBar";
// _NET_WM_STATE requests: take a state away, add it.
constexpr uint32_t kRemove = 0;
constexpr uint32_t kAdd = 1;
// The request comes from an ordinary program.
constexpr uint32_t kFromApplication = 1;

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// Before the window is mapped the state is the window's own property, which the window
// manager reads when it maps it (and which Qt keeps when it adds its own states); once it is
// mapped, the window manager owns the property and takes requests through the root window.
void apply(QWidget* window, bool skip) {
    xcb_connection_t* c = connection();
    if (!c || xcb_connection_has_error(c) || !window->testAttribute(Qt::WA_WState_Created)) {
        return;
    }
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskBar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (!state || !skipTaskBar) {
        return;
    }
    QWindow* handle = window->windowHandle();
    if (handle && handle->isVisible()) {
        xcb_client_message_event_t request{};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = id;
        request.type = state;
        request.data.data32[0] = skip ? kAdd : kRemove;
        request.data.data32[1] = skipTaskBar;
        request.data.data32[3] = kFromApplication;
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        const xcb_window_t root = geometry ? geometry->root : xcb_window_t(XCB_WINDOW_NONE);
        std::free(geometry);
        if (!root) {
            return;
        }
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&request));
    } else {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
        QList<xcb_atom_t> states;
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            states = QList<xcb_atom_t>(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        states.removeAll(skipTaskBar);
        if (skip) {
            states.append(skipTaskBar);
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            uint32_t(states.size()), states.constData());
    }
    xcb_flush(c);
}

// Puts the wish on each new showing of the window, before it is mapped: a hidden window has
// no state for the window manager to keep.
class ShowWatch : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            apply(window, SkipsTaskBar(window));
        }
        return false;
    }
};

}  // namespace

void SetSkipTaskBar(QWidget* window, bool skip) {
    const bool watched = window->property(kWish).isValid();
    window->setProperty(kWish, skip);
    if (!watched) {
        window->installEventFilter(new ShowWatch(window));
    }
    apply(window, skip);
}

bool SkipsTaskBar(const QWidget* window) {
    return window->property(kWish).toBool();
}

}  // namespace pinleaf
