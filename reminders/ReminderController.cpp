#include "ReminderController.h"

#include "AlarmU.h"
#include "ClientDataSet.h"
#include "Clock.h"
#include "DataFileSession.h"
#include "EditingController.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace pinleaf {

namespace {
const QString kTimeFormat = QStringLiteral("hh:mm:ss");

int numberOf(const Record& record) {
    const int* number = std::get_if<int>(&record[NUMBER]);
    return number ? *number : 0;
}
}  // namespace

ReminderController::ReminderController(const Controls& controls, DataFileSession& session,
                                       EditingController& editing, TAlarmForm& alarm,
                                       QObject* parent)
    : QObject(parent), controls_(controls), session_(session), editing_(editing), alarm_(alarm) {
    QTimer* timer = controls_.Timer4;
    // 999 ms, and precise: a coarse timer may fire late enough to skip a second.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(999);
    connect(timer, &QTimer::timeout, this, &ReminderController::Timer4Timer);
    // The check runs only while reminders are on: with them off the program sleeps.
    connect(controls_.Alarm1, &QAction::toggled, this, &ReminderController::ApplyAlarm);
    ApplyAlarm(controls_.Alarm1->isChecked());
}

void ReminderController::ApplyAlarm(bool on) {
    QTimer* timer = controls_.Timer4;
    if (!on) {
        // Nothing of this time is made up once the check runs again.
        timer->stop();
        schedule_.reset();
    } else if (!timer->isActive()) {
        timer->start();
    }
}

void ReminderController::Timer4Timer() {
    if (checking_) {
        return;
    }
    TClientDataSet& table = session_.table();
    if (!controls_.Alarm1->isChecked() || !table.Active()) {
        // Nothing of this time is made up once the check runs again.
        schedule_.reset();
        return;
    }
    // A question, the e-mail window or a reminder is waiting for the user; the message it is
    // about must stay current. The seconds are looked at when it has closed.
    if (QApplication::activeModalWidget()) {
        return;
    }
    const WallSecond now = wallSecond(Now());
    if (editing_.MessageIsBlank()) {
        if (table.IsEmpty()) {
            schedule_.markExamined(now);  // nothing in the view can be due
        }
        return;
    }
    // The user is typing a time; a move now would carry the typing to another message.
    const QWidget& form = *controls_.MainForm;
    if (form.isVisible() && form.focusWidget() == controls_.TimeEdit) {
        return;
    }

    checking_ = true;
    struct Restore {
        ReminderController* self;
        ~Restore() {
            self->checking_ = false;
            self->session_.ApplySortOrder();
        }
    } restore{this};
    table.SetIndexFieldNames(fields::kTime);
    RemindIfDue(now);
}

void ReminderController::RemindIfDue(WallSecond now) {
    TClientDataSet& table = session_.table();
    for (const SecondSpan& span : schedule_.spansUpTo(now)) {
        const bool found = table.FindRange(
            span.first.toString(kTimeFormat), span.last.toString(kTimeFormat),
            [&](const Record& record) {
                const QString* text = std::get_if<QString>(&record[TIME]);
                const QDate* date = std::get_if<QDate>(&record[DATE]);
                if (!text || !date || *date != span.date) {
                    return false;
                }
                const QTime time = dueTime(*text);
                return time.isValid() &&
                       !schedule_.reminded(wallSecond(*date, time), numberOf(record));
            });
        if (!found) {
            continue;
        }
        const QString time = table.FieldByName(fields::kTime).AsString();
        schedule_.markReminded(wallSecond(span.date, dueTime(time)),
                               table.FieldByName(fields::kNumber).AsInteger());
        alarm_.ErrorText->setText(AlarmSentence(table.FieldByName(fields::kNumber).AsString(),
                                                table.FieldByName(fields::kDate).AsString(), time));
        // The program comes to the front; a hidden main window stays in the notification area.
        QWidget& form = *controls_.MainForm;
        if (form.isVisible()) {
            form.raise();
            form.activateWindow();
        }
        alarm_.RemindedNumber = table.FieldByName(fields::kNumber).AsInteger();
        alarm_.ShowModal();
        alarm_.RemindedNumber.reset();
        return;
    }
    schedule_.markExamined(now);
}

}  // namespace pinleaf
