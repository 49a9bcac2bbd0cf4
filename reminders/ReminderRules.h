#pragma once
// The rules of reminders, free of any window: which seconds the once-a-second check still has
// to look at, the sentence of a reminder, when a message reminds again after "Remind me in
// about 5 minutes.", and which sound file a reminder plays.
//
// Seconds are wall-clock seconds (a date and a time of day as the clock shows them), so a
// change to or from summer time neither skips nor repeats a message's second.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace pinleaf {

class TRegIniFile;

// A wall-clock second: days since the start of the calendar times 86400, plus the second of
// the day. Milliseconds are dropped.
using WallSecond = qint64;
WallSecond wallSecond(const QDate& date, const QTime& time);
WallSecond wallSecond(const QDateTime& moment);

// How far back the check makes up seconds it could not look at: one day.
inline constexpr WallSecond kMakeUpLimit = 24 * 60 * 60;

// The seconds of one day that the check looks at together: from `first` to `last`, both
// included.
struct SecondSpan {
    QDate date;
    QTime first;
    QTime last;
    bool operator==(const SecondSpan&) const = default;
};

// What the check remembers between ticks: the last second it examined, and the messages it
// has reminded of in this run, each with the second it was due in.
//
//   A tick that can run asks for spansUpTo(now) and looks at them oldest first, passing over
//   the messages reminded(second, number) says are done; it then either calls
//   markReminded(second, number) for the one message it reminds of, or markExamined(now) when
//   none was due.
//
// Rules:
// - The first tick (after start, or after reset()) looks at its own second only: nothing
//   before it is made up.
// - Later ticks look at every second after the last examined one up to now, but never at more
//   than the last kMakeUpLimit seconds.
// - When the clock has gone back (summer time ending, a correction, travel west), the check
//   goes on from the new time, as a first tick does.
// - A message reminds once for a date and time: a second the clock shows again after going
//   back, or a second looked at by several ticks, brings no second reminder of it.
class ReminderSchedule {
  public:
    // Forgets the examined seconds: the next tick is a first tick. What was reminded of is
    // kept.
    void reset();
    bool started() const { return lastExamined_.has_value(); }
    std::optional<WallSecond> lastExamined() const { return lastExamined_; }

    // The seconds to look at now, oldest first, one span per day; empty when `now` was
    // examined already.
    std::vector<SecondSpan> spansUpTo(WallSecond now) const;
    // Whether message `number` has been reminded of as due in `second`.
    bool reminded(WallSecond second, int number) const;
    // Message `number`, due in `second`, has been reminded of: every second before it is
    // examined; `second` itself is looked at again for further due messages.
    void markReminded(WallSecond second, int number);
    // Every second up to `now` is examined.
    void markExamined(WallSecond now);

  private:
    std::optional<WallSecond> lastExamined_;
    // (second, NUMBER) of every reminder of the run: one a reminder, so few.
    std::set<std::pair<WallSecond, int>> reminded_;
};

// The TIME text of a message that can be due: "hh:mm:ss" of a valid time of day. The time of
// day it names, or an invalid QTime for any other text.
QTime dueTime(const QString& time);

// The reminder's sentence. `date` is the message's DATE as the table gives it as text (the
// locale's short date form).
QString AlarmSentence(const QString& number, const QString& date, const QString& time);

// The message's new DATE and TIME when the user asks to be reminded again: five minutes after
// `now`, as the clock will show it then (an hour apart when summer time begins or ends
// meanwhile). The date is that of the new moment: a reminder again within the last five
// minutes of a day comes on the next day at 00:0x.
struct RemindAgain {
    QDate date;
    QString time;  // "hh:mm:ss"
};
RemindAgain remindAgainAt(const QDateTime& now);

// The sound file of a reminder: the unnamed value of the subkey "Alarm\.Current" of the
// sound-scheme key, else that of "Alarm\.Default", else "Pinleaf.wav" in `programDir`. A
// value that exists counts even when it is empty.
QString AlarmSoundFile(const TRegIniFile& soundScheme, const QString& programDir);

}  // namespace pinleaf
