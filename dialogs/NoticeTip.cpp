#include "NoticeTip.h"

#include "Skin.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace pinleaf {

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
    const QScreen* screen =
        anchor_ && anchor_->isVisible() ? anchor_->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QPoint at;
    if (anchor_ && anchor_->isVisible()) {
        const QRect frame = anchor_->frameGeometry();
        at = QPoint(frame.left(), frame.bottom() + 4);
        if (at.y() + height() > area.bottom())
            at.setY(frame.top() - height() - 4);
    } else {
        at = QPoint(area.right() - width() - 10, area.top() + 10);
    }
    at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - width())));
    at.setY(qBound(area.top(), at.y(), qMax(area.top(), area.bottom() - height())));
    move(at);
}

}  // namespace pinleaf
