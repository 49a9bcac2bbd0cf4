/*
 * Builds the skin's controls and the helpers that place them on a window. TImage turns Qt's mouse
 * events into press, move, click and release signals, with positions in its own pixels. The title
 * strip's signals drive one process-wide drag state, so BeginWindowDrag, DragWindow and
 * EndWindowDrag are meant to come in that order. Only the window given to setSnappingWindow snaps
 * to the screen edges. One application-wide event filter, installed by the first call to
 * keepEditAndMenuLook, hands the edit-and-menu style sheet to edit boxes and menus under the
 * registered roots as each is first polished.
 */
#include "Skin.h"

#include "Fonts.h"
#include "Resources.h"
#include "Screen.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace pinleaf {

// --- TImage ---

TImage::TImage(QWidget* parent) : QLabel(parent) {}

void TImage::setPicture(const QString& name) {
    pictureName_ = name;
    // An empty name gives a null pixmap, so the control shows nothing but keeps its geometry.
    setPixmap(name.isEmpty() ? QPixmap() : LoadBitmap(name));
}

QPoint TImage::localPos(QMouseEvent* event) const {
    const QWidget* top = window();
    // The cursor's screen position, minus the window's set position, minus this control's offset
    // inside the window. For example, a cursor at (500, 300), a window at (400, 200) and a control
    // at (2, 2) in it read as (98, 98). Because geometry() reflects move() at once, a window the
    // program has just moved reads consistently here.
    return event->globalPosition().toPoint() - top->geometry().topLeft() - mapTo(top, QPoint(0, 0));
}

void TImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Only a left press arms the click; other buttons still report mouseDown below.
        leftDown_ = true;
    }
    emit mouseDown(event->button(), false, localPos(event));
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double-click is a press with the double-click flag; it makes no
    // click of its own.
    emit mouseDown(event->button(), true, localPos(event));
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
    emit mouseMove(localPos(event));
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = localPos(event);
    if (event->button() == Qt::LeftButton) {
        // The flag is cleared on every left release. A double-click's second press never sets it,
        // so that second release gives no clicked.
        const bool wasDown = leftDown_;
        leftDown_ = false;
        // The test uses the release position in the control's own coordinates. Releasing outside
        // the control after pressing on it therefore gives mouseUp without clicked.
        if (wasDown && rect().contains(event->position().toPoint())) {
            // Emitted before mouseUp, as the header promises.
            emit clicked();
        }
    }
    emit mouseUp(event->button(), pos);
}

// --- TShape ---

TShape::TShape(QWidget* parent, bool filled) : QWidget(parent), filled_(filled) {
    // The outline covers the whole window, so presses must pass through it to the controls and the
    // window beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (filled_) {
        painter.fillRect(rect(), kSkinColor);
    }
    painter.setPen(kSkinFrameColor);
    // Shrunk by one so the right and bottom lines fall inside the widget. A 305 x 113 frame draws
    // from (0, 0) to (304, 112).
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// --- TStaticText ---

TStaticText::TStaticText(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QString TStaticText::displayText(const QString& text) {
    QString shown = text;
    // CR LF pairs are replaced first. Otherwise each pair would become two line breaks: "a\r\nb"
    // must give "a\nb", not "a\n\nb".
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

namespace {

// The lines of `text` laid out at `width` in `font`, one below the other from the top.
struct TextLines {
    // One layout per paragraph. Each is held through a pointer so the vector can grow without
    // copying or moving a layout, which must live on until it is drawn.
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    // Total height of all lines in pixels, rounded up.
    int height = 0;
    // Widest line's natural text width in pixels, rounded up. It can be less than the control's
    // width.
    int widest = 0;
};

TextLines layOut(const QString& text, const QFont& font, int width) {
    TextLines lines;
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    // Breaks between words where it can, and inside a word only when the word alone is wider than
    // the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal y = 0;
    for (const QString& paragraph : TStaticText::displayText(text).split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            // Every line gets the control's full width. Wrapping depends on width(), so the
            // results change when the control is resized.
            line.setLineWidth(width);
            // Each line is placed at the running y, which carries on across paragraphs. That
            // stacks every paragraph below the previous one.
            line.setPosition(QPointF(0, y));
            // Lines follow each other as in the desktop's own drawing of wrapped text.
            y += line.height();
            lines.widest = std::max(lines.widest, int(std::ceil(line.naturalTextWidth())));
        }
        layout->endLayout();
        lines.paragraphs.push_back(std::move(layout));
    }
    // Rounded up once, after summing, so fractional line heights don't each add a pixel.
    lines.height = int(std::ceil(y));
    return lines;
}

}  // namespace

int TStaticText::textHeight() const {
    // Lays the text out afresh on each call; nothing is cached between calls or with painting.
    return layOut(text(), font(), width()).height;
}

int TStaticText::textWidth() const {
    return layOut(text(), font(), width()).widest;
}

void TStaticText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setClipRect(rect());
    // Lines are already positioned by layOut, so every paragraph is drawn at the origin. The clip
    // cuts off any text below the control.
    const TextLines lines = layOut(text(), font(), width());
    for (const auto& paragraph : lines.paragraphs) {
        paragraph->draw(&painter, QPointF(0, 0));
    }
}

// --- Building blocks ---

namespace skin {

QString editAndMenuSheet() {
    return QStringLiteral(
        "QLineEdit, QPlainTextEdit { background: rgb(255, 255, 225); border: 1px solid rgb(167, "
        "118, 15); }"
        "QLineEdit:focus, QPlainTextEdit:focus { border: 1px solid rgb(228, 170, 38); }"
        "QMenu { background: rgb(255, 255, 225); border: 1px solid rgb(167, 118, 15); padding: "
        "2px; }"
        "QMenu::item { padding: 3px 24px 3px 22px; color: black; }"
        "QMenu::item:selected { background: rgb(247, 214, 106); }"
        "QMenu::item:default { font-weight: bold; }"
        "QMenu::item:disabled { color: rgb(160, 150, 120); }"
        "QMenu::separator { height: 1px; background: rgb(217, 194, 122); margin: 3px 6px; }"
        "QMenu::icon { padding-left: 4px; }"
        "QMenu::indicator { width: 12px; height: 12px; left: 5px; }");
}

namespace {

// Sees every widget's first polish, before its style polishes it.
class EditAndMenuLook : public QObject {
  public:
    explicit EditAndMenuLook(QObject* parent) : QObject(parent), sheet_(editAndMenuSheet()) {}

    void addRoot(QWidget* root) {
        // Destroyed roots read as null through QPointer and are dropped here. Adding the same root
        // twice keeps one entry.
        roots_.removeAll(nullptr);
        if (!roots_.contains(root)) {
            roots_.push_back(root);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter is installed on the application, so it sees the Polish event before the
        // widget and its style handle it.
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (wantsLook(widget)) {
                widget->setStyleSheet(sheet_);
            }
        }
        // Never consumes the event; the widget is still polished normally.
        return false;
    }

  private:
    bool wantsLook(const QWidget* widget) const {
        // Only line edits, plain-text edits and menus qualify, and only when they carry no sheet
        // of their own.
        if (!(qobject_cast<const QLineEdit*>(widget) ||
              qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QMenu*>(widget)) ||
            !widget->styleSheet().isEmpty()) {
            return false;
        }
        // The walk starts at the parent, so a root itself is never styled. A menu is reached
        // through the widget it was created with.
        for (const QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
            // Checked before root membership at each level, so a sheet holding this one on a root,
            // or between the widget and a root, takes precedence.
            if (above->styleSheet().contains(sheet_)) {
                return false;
            }
            if (roots_.contains(above)) {
                return true;
            }
        }
        return false;
    }

    const QString sheet_;
    QList<QPointer<QWidget>> roots_;
};

}  // namespace

void keepEditAndMenuLook(QWidget* root) {
    // One filter serves every root. It is parented to the application, and the QPointer lets it be
    // made again if it has been destroyed. A QCoreApplication must exist before the first call.
    static QPointer<EditAndMenuLook> look;
    if (!look) {
        look = new EditAndMenuLook(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(look);
    }
    look->addRoot(root);
}

TShape* applySkin(QWidget* window, QSize size, bool onTop) {
    // A tool window gets no task-bar button; the program lives in the notification area.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint;
    if (onTop) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    // Set before the palette and size. Changing window flags on a shown widget hides it, so this
    // is meant for windows not yet shown.
    window->setWindowFlags(flags);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, kSkinColor);
    // Base is also set to the panel colour, so controls that paint with it match the panel.
    pal.setColor(QPalette::Base, kSkinColor);
    pal.setColor(QPalette::WindowText, Qt::black);
    window->setPalette(pal);
    window->setAutoFillBackground(true);
    window->setFixedSize(size);

    auto* frame = new TShape(window);
    frame->setObjectName(QStringLiteral("FrameShape"));
    frame->setGeometry(QRect(QPoint(0, 0), size));
    // Lowered below the children made before it; those made later stack above it anyway.
    frame->lower();
    return frame;
}

TImage* titleStrip(QWidget* parent, const QString& picture, QPoint pos) {
    auto* strip = new TImage(parent);
    strip->setObjectName(QStringLiteral("TitleImage"));
    strip->setPicture(picture);
    // Sized to the loaded picture; an empty name gives a 0 x 0 strip.
    strip->setGeometry(QRect(pos, strip->pixmap().size()));
    strip->setCursor(Qt::PointingHandCursor);
    return strip;
}

void connectTitleDrag(TImage* strip, QWidget* window) {
    // Connections use `window` as context, so they end with the window. The double-click flag is
    // ignored: a second press also starts a drag.
    QObject::connect(strip, &TImage::mouseDown, window,
                     [](Qt::MouseButton button, bool, QPoint pos) {
                         if (button == Qt::LeftButton) {
                             BeginWindowDrag(pos.x(), pos.y());
                         }
                     });
    QObject::connect(strip, &TImage::mouseMove, window,
                     [window](QPoint pos) { DragWindow(window, pos.x(), pos.y()); });
    QObject::connect(strip, &TImage::mouseUp, window,
                     [](Qt::MouseButton, QPoint) { EndWindowDrag(); });
}

TImage* closeButton(QWidget* parent, QPoint pos) {
    auto* button = new TImage(parent);
    button->setObjectName(QStringLiteral("CloseBtn"));
    button->setPicture(QStringLiteral("CLOSE"));
    // The size is fixed at 13 x 11, whatever the picture's own size.
    button->setGeometry(pos.x(), pos.y(), 13, 11);
    button->setToolTip(QStringLiteral("Close"));
    return button;
}

ImageButton imageButton(QWidget* parent, const char* imageName, const char* labelName,
                        const QString& caption, QPoint pos) {
    ImageButton b;
    b.image = new TImage(parent);
    b.image->setObjectName(QLatin1String(imageName));
    b.image->setPicture(QStringLiteral("BUTTON"));
    b.image->setGeometry(pos.x(), pos.y(), 98, 25);
    // The caption is a child of the image and covers it, so it moves with the button.
    b.label = new QLabel(caption, b.image);
    b.label->setObjectName(QLatin1String(labelName));
    b.label->setFont(SkinFont(8, true));
    b.label->setAlignment(Qt::AlignCenter);
    b.label->setGeometry(0, 0, 98, 25);
    // Presses on the caption belong to the button.
    b.label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return b;
}

void pressCaption(QLabel* label) {
    // A relative move. The pressed look relies on each press being matched by exactly one release.
    label->move(label->pos() + QPoint(1, 1));
}

void releaseCaption(QLabel* label) {
    label->move(label->pos() - QPoint(1, 1));
}

MessageArea messageArea(QWidget* dialog, const char* iconName, const char* textName) {
    MessageArea area;
    area.icon = new QLabel(dialog);
    area.icon->setObjectName(QLatin1String(iconName));
    area.icon->setGeometry(14, 28, 32, 32);
    area.text = new TStaticText(dialog);
    area.text->setObjectName(QLatin1String(textName));
    area.text->setGeometry(60, 28, 225, 44);
    return area;
}

void connectLeftPress(TImage* image, QObject* context, std::function<void()> down,
                      std::function<void()> up) {
    // The callables are copied into the connections. `context` decides how long the connections
    // live.
    QObject::connect(image, &TImage::mouseDown, context, [down](Qt::MouseButton b, bool, QPoint) {
        if (b == Qt::LeftButton) {
            down();
        }
    });
    // Qt delivers the release to the control that took the press, even outside it. Each left
    // press, including a double-click's second, is therefore paired with one `up`.
    QObject::connect(image, &TImage::mouseUp, context, [up](Qt::MouseButton b, QPoint) {
        if (b == Qt::LeftButton) {
            up();
        }
    });
}

void connectPressedLook(const ImageButton& button) {
    QLabel* label = button.label;
    connectLeftPress(
        button.image, label, [label] { pressCaption(label); }, [label] { releaseCaption(label); });
}

QPoint centredPlace(QSize window) {
    const QSize screen = ScreenSize();
    // Integer halving of the spare room. Screen 1920 x 1080 and window 305 x 113 give (807, 483).
    // A window larger than the screen gets a negative place.
    return QPoint((screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2);
}

}  // namespace skin

// --- The window drag ---

namespace {

struct WindowDragState {
    bool dragging = false;
    int startX = 0;
    int startY = 0;
    // Held through QPointer, so a destroyed snapping window compares as null and matches no
    // window.
    QPointer<QWidget> snapping;
};

WindowDragState& drag() {
    // Created on first use and shared by every window and strip.
    static WindowDragState state;
    return state;
}

// One edge: flush with the screen's near edge below `margin`, with its far edge when the
// window's far edge comes within `margin` of it.
int snapEdge(int edge, int length, int screenLength) {
    constexpr int margin = 10;
    // The near edge is tested first; an edge past the screen (negative) also snaps to 0.
    if (edge < margin) {
        return 0;
    }
    // Example with screenLength 1920 and length 305: edge 7 gives 0; edge 1610 ends at 1915, past
    // 1910, so it gives 1615; edge 500 stays 500.
    if (edge + length > screenLength - margin) {
        return screenLength - length;
    }
    return edge;
}

}  // namespace

void BeginWindowDrag(int x, int y) {
    // The start is not tied to a window: whichever window DragWindow is given moves by the delta
    // from this point.
    drag().startX = x;
    drag().startY = y;
    drag().dragging = true;
}

void DragWindow(QWidget* window, int x, int y) {
    const WindowDragState& d = drag();
    if (!d.dragging || !window) {
        return;
    }
    // The delta from the start, not from the last event. This works because localPos reads against
    // the already-moved window.
    const QPoint delta(x - d.startX, y - d.startY);
    if (window == d.snapping) {
        // Snapping works from the window's current place plus the delta, each axis on its own.
        window->move(snappedPlace(window->pos(), delta, window->size(), ScreenSize()));
    } else {
        window->move(window->pos() + delta);
    }
}

void EndWindowDrag() {
    drag().dragging = false;
}

bool Dragging() {
    return drag().dragging;
}

void setSnappingWindow(QWidget* window) {
    drag().snapping = window;
}

QPoint snappedPlace(QPoint place, QPoint delta, QSize window, QSize screen) {
    return QPoint(snapEdge(place.x() + delta.x(), window.width(), screen.width()),
                  snapEdge(place.y() + delta.y(), window.height(), screen.height()));
}

}  // namespace pinleaf
