/*
 * A repeating timer advances the frame index and asks for a repaint, and the paint event draws the
 * current picture centred. SetClip stops the timer and reloads the pictures, so playing must be
 * started again after each change of clip.
 */
#include "Animate.h"

#include "Resources.h"

#include <QPainter>
#include <QTimer>

namespace pinleaf {

TAnimate::TAnimate(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setAutoFillBackground(false);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &TAnimate::NextFrame);
}

void TAnimate::SetClip(const QString& name) {
    timer_->stop();
    clip_ = name;
    // The pictures are loaded at the control's size at this moment; nothing else reloads them, so
    // a later resize keeps these pictures.
    frames_ = LoadFrames(name, size());
    current_ = 0;
    update();
}

QPixmap TAnimate::CurrentPicture() const {
    return frames_.isEmpty() ? QPixmap() : frames_.at(current_);
}

void TAnimate::SetInterval(int milliseconds) {
    timer_->setInterval(milliseconds);
}

int TAnimate::Interval() const {
    return timer_->interval();
}

void TAnimate::SetActive(bool active) {
    // An empty clip never starts the timer. A running timer is left alone, because starting it
    // again would restart its interval.
    if (active && !frames_.isEmpty()) {
        if (!timer_->isActive()) {
            timer_->start();
        }
    } else {
        timer_->stop();
    }
}

bool TAnimate::Active() const {
    return timer_->isActive();
}

void TAnimate::NextFrame() {
    if (frames_.isEmpty()) {
        return;
    }
    // Wraps round: with 4 pictures, frame 3 is followed by frame 0.
    current_ = (current_ + 1) % frames_.size();
    update();
}

void TAnimate::paintEvent(QPaintEvent*) {
    const QPixmap picture = CurrentPicture();
    if (picture.isNull()) {
        return;
    }
    QPainter painter(this);
    const QSize shown = picture.deviceIndependentSize().toSize();
    painter.drawPixmap((width() - shown.width()) / 2, (height() - shown.height()) / 2, picture);
}

}  // namespace pinleaf
