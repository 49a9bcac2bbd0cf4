#include "MonthCalendarPanel.h"

#include "Skin.h"

#include <QCalendarWidget>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace pinleaf {

TMonthCalendarPanel::TMonthCalendarPanel(QWidget* parent)
    : QWidget(parent), date_(QDate::currentDate()) {
    setObjectName(QStringLiteral("MonthCalendarPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void TMonthCalendarPanel::setSelectedDate(const QDate& date) {
    date_ = date;
    if (calendar_) {
        calendar_->setSelectedDate(date);
    }
}

QDate TMonthCalendarPanel::selectedDate() const {
    return calendar_ ? calendar_->selectedDate() : date_;
}

QCalendarWidget* TMonthCalendarPanel::MonthCalendar1() {
    if (calendar_) {
        return calendar_;
    }
    calendar_ = new QCalendarWidget(this);
    calendar_->setObjectName(QStringLiteral("MonthCalendar1"));
    calendar_->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    calendar_->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    // The panel is smaller than the calendar would like: let its rows and columns share it.
    calendar_->setMinimumSize(1, 1);
    if (auto* days = calendar_->findChild<QTableView*>()) {
        days->horizontalHeader()->setMinimumSectionSize(1);
        days->verticalHeader()->setMinimumSectionSize(1);
    }
    // The month title in the window's own colours rather than the desktop's highlight.
    // The year's edit box and the months' menu look like the window's own.
    calendar_->setStyleSheet(
        skin::editAndMenuSheet() +
        QStringLiteral(
            "#qt_calendar_navigationbar { background-color: rgb(250, 232, 170); }"
            "#qt_calendar_navigationbar QToolButton { color: rgb(90, 60, 0); font-weight: bold; }"
            "#qt_calendar_navigationbar QSpinBox { color: rgb(90, 60, 0); }"));
    calendar_->setSelectedDate(date_);
    layout()->addWidget(calendar_);
    // Shown with the panel from now on, even when it is made while the panel shows.
    calendar_->show();
    connect(calendar_, &QCalendarWidget::clicked, this, &TMonthCalendarPanel::clicked);
    if (before_ && after_) {
        QWidget::setTabOrder(before_, calendar_);
        QWidget::setTabOrder(calendar_, after_);
    }
    return calendar_;
}

void TMonthCalendarPanel::SetTabPlace(QWidget* before, QWidget* after) {
    before_ = before;
    after_ = after;
}

void TMonthCalendarPanel::showEvent(QShowEvent* event) {
    MonthCalendar1();
    QWidget::showEvent(event);
}

}  // namespace pinleaf
