#pragma once
// A one-line notice that tells of something done without asking anything: a small skinned
// strip below the main window (or at the top right of the screen while the window is hidden)
// that never takes the focus, so typing goes on where it was, and goes away by itself after
// a few seconds or at a click.

#include <QLabel>
#include <QRect>

#include <optional>

class QTimer;

namespace pinleaf {

// Where a notice of `size` stands on the screen area `area`: 4 pixels below the last row of
// the main window's frame `anchor` (above it when there is no room below), or 10 pixels in
// from the top right corner while the window is hidden (no anchor); always whole on the area.
QPoint noticePlace(const std::optional<QRect>& anchor, QSize size, const QRect& area);

class TNoticeTip : public QLabel {
    Q_OBJECT
  public:
    // A window of its own that goes with `anchor` (the main window), shown beside it.
    explicit TNoticeTip(QWidget* anchor = nullptr);

    // How long a notice stays.
    static constexpr int kShownMs = 8000;

    // Shows `line`, in place of a notice still shown, and starts its time again.
    void Tell(const QString& line);
    // The notice's time is over: it goes (HideTimer's handler).
    void HideTimerTimer();

    QTimer* HideTimer = nullptr;

  signals:
    // A line was told.
    void told(const QString& line);

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void place();

    QWidget* anchor_;
};

}  // namespace pinleaf
