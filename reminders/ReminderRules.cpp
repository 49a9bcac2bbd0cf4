#include "ReminderRules.h"

#include "InstalledFiles.h"

#include "RegIniFile.h"

#include <QDir>

#include <algorithm>

namespace pinleaf {

namespace {
constexpr WallSecond kDay = 24 * 60 * 60;

QDate dateOf(WallSecond second) {
    return QDate::fromJulianDay(second / kDay);
}
QTime timeOf(WallSecond second) {
    return QTime(0, 0).addSecs(static_cast<int>(second % kDay));
}
}  // namespace

WallSecond wallSecond(const QDate& date, const QTime& time) {
    return date.toJulianDay() * kDay + time.msecsSinceStartOfDay() / 1000;
}

WallSecond wallSecond(const QDateTime& moment) {
    return wallSecond(moment.date(), moment.time());
}

void ReminderSchedule::reset() {
    lastExamined_.reset();
}

std::vector<SecondSpan> ReminderSchedule::spansUpTo(WallSecond now) const {
    WallSecond from = now;
    if (lastExamined_ && *lastExamined_ < now) {
        from = std::max(*lastExamined_ + 1, now - kMakeUpLimit + 1);
    } else if (lastExamined_ && *lastExamined_ == now) {
        return {};
    }
    // A first tick, or the clock went back: the current second only.
    std::vector<SecondSpan> spans;
    while (from <= now) {
        const WallSecond dayEnd = (from / kDay) * kDay + kDay - 1;
        const WallSecond to = std::min(now, dayEnd);
        spans.push_back({dateOf(from), timeOf(from), timeOf(to)});
        from = to + 1;
    }
    return spans;
}

bool ReminderSchedule::reminded(WallSecond second, int number) const {
    return reminded_.contains({second, number});
}

void ReminderSchedule::markReminded(WallSecond second, int number) {
    // The tick looked at the seconds up to this one, from where it started: after the last
    // examined second, or at the current one when the clock had gone back.
    lastExamined_ = second - 1;
    reminded_.emplace(second, number);
}

void ReminderSchedule::markExamined(WallSecond now) {
    lastExamined_ = now;
}

QTime dueTime(const QString& time) {
    if (time.size() != 8) {
        return QTime();
    }
    return QTime::fromString(time, QStringLiteral("hh:mm:ss"));
}

QString AlarmSentence(const QString& number, const QString& date, const QString& time) {
    return QStringLiteral("You have an appointment in message %1 set on %2 at %3.")
        .arg(number, date, time);
}

RemindAgain remindAgainAt(const QDateTime& now) {
    // Five minutes of real time: across a change of summer time the clock shows another hour.
    const QDateTime again = now.addSecs(5 * 60);
    return {again.date(), again.time().toString(QStringLiteral("hh:mm:ss"))};
}

QString AlarmSoundFile(const TRegIniFile& soundScheme, const QString& programDir) {
    const auto unnamed = [&](const QString& subkey) -> std::optional<QString> {
        if (soundScheme.ValueExists(subkey, QString())) {
            return soundScheme.ReadString(subkey, QString(), QString());
        }
        return std::nullopt;
    };
    // The program's own sound: beside it, or in ../share/pinleaf/ when installed.
    QString file = installedFile(QStringLiteral("Pinleaf.wav"), programDir);
    if (const auto value = unnamed(QStringLiteral("Alarm\\.Default"))) {
        file = *value;
    }
    if (const auto value = unnamed(QStringLiteral("Alarm\\.Current"))) {
        file = *value;
    }
    return file;
}

}  // namespace pinleaf
