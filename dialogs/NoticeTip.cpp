/*
 * Shows the notice as a frameless, always-on-top tool-tip window that is never activated, and
 * hides it on a single-shot timer or a click. Tell sets the text, sizes the label to fit, places
 * it with noticePlace, restarts the timer and emits told.
 */
#include "NoticeTip.h"

#include "Skin.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace pinleaf {

QPoint noticePlace(const std::optional<QRect>& anchor, QSize size, const QRect& area) {
    QPoint at;
    if (anchor) {
        at = QPoint(anchor->left(), anchor->bottom() + 4);
        // Example: area bottom 767, height 30; an anchor bottom of 700 gives y 704, and 734 fits;
        // an anchor bottom of 750 gives 784, which does not fit, so the notice goes above the
        // frame.
        if (at.y() + size.height() > area.bottom())
            at.setY(anchor->top() - size.height() - 4);
    } else {
        at = QPoint(area.right() - size.width() - 10, area.top() + 10);
    }
    // qMax keeps the upper bound no lower than the lower one, so a notice wider or taller than the
    // area stands at its left or top edge.
    at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - size.width())));
    at.setY(qBound(area.top(), at.y(), qMax(area.top(), area.bottom() - size.height())));
    return at;
}

TNoticeTip::TNoticeTip(QWidget* anchor)
    : QLabel(anchor, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      anchor_(anchor) {
    setObjectName(QStringLiteral("NoticeTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setTextFormat(Qt::PlainText);
    setMargin(4);
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: black; border: 1px solid %2; }")
                      .arg(kSkinColor.name(), kSkinFrameColor.name()));
    HideTimer = new QTimer(this);
    HideTimer->setSingleShot(true);
    // start() restarts a running timer, so each Tell gets the full 8000 ms.
    HideTimer->setInterval(kShownMs);
    connect(HideTimer, &QTimer::timeout, this, &TNoticeTip::HideTimerTimer);
}

void TNoticeTip::Tell(const QString& line) {
    setText(line);
    adjustSize();
    place();
    show();
    raise();
    HideTimer->start();
    emit told(line);
}

void TNoticeTip::HideTimerTimer() {
    HideTimer->stop();
    hide();
}

void TNoticeTip::mousePressEvent(QMouseEvent*) {
    HideTimerTimer();
}

void TNoticeTip::place() {
    const bool anchored = anchor_ && anchor_->isVisible();
    const QScreen* screen = anchored ? anchor_->screen() : QGuiApplication::primaryScreen();
    // A fixed area stands in when no screen is available.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    move(noticePlace(anchored ? std::optional(anchor_->frameGeometry()) : std::nullopt, size(),
                     area));
}

}  // namespace pinleaf
