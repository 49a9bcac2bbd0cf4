#pragma once
// The reminder check: once a second (Timer4, 999 ms) the main window looks for a message of
// its view that is due, makes it the current message and shows the reminder window (AlarmU.h)
// until the user answers.
//
// A tick does nothing while "Alarm" (Alarm1) is off, the table is closed, or the view shows no
// message. It waits (and makes the seconds up later) while another modal window is open, while
// the user has the time field of the shown window, or while the current message is blank but
// others are there. Otherwise it puts the temporary TIME order in force (which stores an edit
// in progress), looks at every second since the last one it examined (at most a day back; on
// from the new time when the clock has gone back), reminds of the oldest due message, if any,
// and puts the chosen sort order back. One reminder per tick; a message reminds once for a
// date and time, however often the clock shows that second.
// A message is due in the second its DATE and TIME ("hh:mm:ss") name. The current message
// moves only to a message that reminds.

#include "ReminderRules.h"

#include <QObject>

class QAction;
class QLineEdit;
class QTimer;
class QWidget;

namespace pinleaf {

class DataFileSession;
class EditingController;
class TAlarmForm;

class ReminderController : public QObject {
    Q_OBJECT
  public:
    // The main window's controls the check works with.
    struct Controls {
        // Brought to the front for a reminder when it is shown.
        QWidget* MainForm = nullptr;
        QTimer* Timer4 = nullptr;
        QAction* Alarm1 = nullptr;
        // While the user has it, the check waits.
        QLineEdit* TimeEdit = nullptr;
    };
    // Starts Timer4 while Alarm1 is on. The view is `session`'s table, its sort order put back
    // after each look; the reminder is shown in `alarm`. The controller is a child of `parent`.
    ReminderController(const Controls& controls, DataFileSession& session,
                       EditingController& editing, TAlarmForm& alarm, QObject* parent);

    // --- Handlers ---
    void Timer4Timer();
    // "Alarm" on starts the once-a-second check, off stops it.
    void ApplyAlarm(bool on);

    const ReminderSchedule& schedule() const { return schedule_; }

  private:
    // Looks for the oldest due message in the seconds still to examine up to `now`; reminds of
    // it when there is one.
    void RemindIfDue(WallSecond now);

    const Controls controls_;
    DataFileSession& session_;
    EditingController& editing_;
    TAlarmForm& alarm_;
    ReminderSchedule schedule_;
    // A tick is running (the reminder window waits inside it).
    bool checking_ = false;
};

}  // namespace pinleaf
