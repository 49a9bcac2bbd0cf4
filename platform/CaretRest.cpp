/*
 * An event filter on the application object sees input sent to every object. Each key, mouse
 * press, wheel, input-method or focus-in event restarts a 10 s single-shot timer and brings back
 * the flash time read at construction if the caret was resting. When the timer runs out, the flash
 * time is set to 0. The destructor restores it if the object goes while the caret rests.
 */
#include "CaretRest.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>

namespace pinleaf {

CaretRest::CaretRest(QObject* parent)
    : QObject(parent),
      timer_(new QTimer(this)),
      flashTime_(QGuiApplication::styleHints()->cursorFlashTime()) {
    timer_->setObjectName(QStringLiteral("CaretRestTimer"));
    timer_->setSingleShot(true);
    timer_->setInterval(kRestAfterMs);
    connect(timer_, &QTimer::timeout, this, &CaretRest::Rest);
    QCoreApplication::instance()->installEventFilter(this);
    timer_->start();
}

CaretRest::~CaretRest() {
    if (resting_) {
        QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
    }
}

void CaretRest::Rest() {
    // Skipped when the desktop's flash time was already 0, so wake and the destructor then never
    // set a flash time.
    if (!resting_ && flashTime_ > 0) {
        resting_ = true;
        QGuiApplication::styleHints()->setCursorFlashTime(0);
    }
}

void CaretRest::wake() {
    if (resting_) {
        resting_ = false;
        QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
    }
    timer_->start();
}

bool CaretRest::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::InputMethod:
        case QEvent::FocusIn:
            wake();
            break;
        default:
            break;
    }
    // The event is never swallowed, so input still reaches its receiver.
    return QObject::eventFilter(watched, event);
}

}  // namespace pinleaf
