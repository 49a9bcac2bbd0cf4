/*
 * Remembers the last Enter or Esc pressed, so that only the release of that same key answers,
 * once, and is then forgotten.
 */
#include "AnswerKeys.h"

#include <QKeyEvent>

namespace pinleaf {

bool isAnswerKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

bool AnswerKeys::press(QKeyEvent* event) {
    if (!isAnswerKey(event->key())) {
        return false;
    }
    pressed_ = event->key();
    event->accept();
    return true;
}

int AnswerKeys::release(QKeyEvent* event) {
    // For example, Return pressed and then Esc released gives 0, and Return stays remembered.
    if (event->isAutoRepeat() || !isAnswerKey(event->key()) || event->key() != pressed_) {
        return 0;
    }
    pressed_ = 0;
    event->accept();
    return event->key();
}

}  // namespace pinleaf
