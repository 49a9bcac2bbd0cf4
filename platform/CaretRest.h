#pragma once
// The text caret stops blinking when the user has left the program alone for a while, as the
// desktop's own programs do: a blinking caret wakes the program and the X server twice a
// second for nobody. The caret then stays shown; the next key or click brings the blinking
// back.

#include <QObject>

class QTimer;

namespace pinleaf {

class CaretRest : public QObject {
    Q_OBJECT
  public:
    static constexpr int kRestAfterMs = 10000;

    // Watches the input of the whole application.
    explicit CaretRest(QObject* parent = nullptr);
    ~CaretRest() override;

    // The caret stops blinking (the timer's end).
    void Rest();
    bool Resting() const { return resting_; }
    QTimer* timer() const { return timer_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void wake();

    QTimer* timer_;
    int flashTime_;
    bool resting_ = false;
};

}  // namespace pinleaf
