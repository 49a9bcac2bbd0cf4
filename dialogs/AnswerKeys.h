#pragma once
// Enter and Esc answer a skinned window when they are released, and only when they were also
// pressed there: a key pressed before the window came up (in the window that opened it) and
// released over it does not answer it. Auto-repeated releases are ignored.
//
// A window feeds its key presses and releases (its own, and those of an edit box that keeps
// its keys to itself) through one AnswerKeys, and clears it each time it shows.

class QKeyEvent;

namespace pinleaf {

// Enter (either key) or Esc.
bool isAnswerKey(int key);

class AnswerKeys {
  public:
    // A key press: true (and the event accepted) when it is Enter or Esc, which then answer
    // on their release.
    bool press(QKeyEvent* event);
    // A key release: the key that answers now (and the event accepted), or 0 when this release
    // does not answer.
    int release(QKeyEvent* event);
    // Forgets a pressed key (the window shows anew).
    void clear() { pressed_ = 0; }

  private:
    int pressed_ = 0;
};

}  // namespace pinleaf
