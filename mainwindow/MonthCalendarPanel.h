#pragma once
// The month calendar of the extracted layout (MonthCalendarPanel, 8,293 191x152, holding
// MonthCalendar1 with week numbers). The calendar itself is made when the panel first
// shows, or when it is asked for: a window that starts compact or sliced never builds it.
// Until then the panel keeps the date it is given.

#include <QDate>
#include <QWidget>

class QCalendarWidget;

namespace pinleaf {

class TMonthCalendarPanel : public QWidget {
    Q_OBJECT
  public:
    explicit TMonthCalendarPanel(QWidget* parent = nullptr);

    void setSelectedDate(const QDate& date);
    QDate selectedDate() const;
    // The calendar, made now when it was not yet.
    QCalendarWidget* MonthCalendar1();
    bool CalendarMade() const { return calendar_ != nullptr; }
    // The calendar's place in the window's tab order: between `before` and `after`.
    void SetTabPlace(QWidget* before, QWidget* after);

  signals:
    // A day of the calendar was clicked (the month arrows and title only turn the page).
    void clicked(const QDate& date);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QCalendarWidget* calendar_ = nullptr;
    QWidget* before_ = nullptr;
    QWidget* after_ = nullptr;
    QDate date_;
};

}  // namespace pinleaf
