// The rules of reminders without a window: the seconds the check still has to look at (made up
// after a freeze, a suspend or a wait, on from the new time after the clock was set back), the
// time of the reminder again, which TIME texts can be due, the sentence, and the sound file.

#include "RegIniFile.h"
#include "ReminderRules.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>

using namespace pinleaf;

namespace {
const QDate kDay(2026, 5, 20);

WallSecond at(int dayOffset, const QString& time) {
    return wallSecond(kDay.addDays(dayOffset), QTime::fromString(time, QStringLiteral("hh:mm:ss")));
}

// Spans written as "day+N first-last", one per span.
QStringList written(const std::vector<SecondSpan>& spans) {
    QStringList out;
    for (const SecondSpan& s : spans) {
        out << QStringLiteral("day+%1 %2-%3")
                   .arg(kDay.daysTo(s.date))
                   .arg(s.first.toString(QStringLiteral("hh:mm:ss")),
                        s.last.toString(QStringLiteral("hh:mm:ss")));
    }
    return out;
}
}  // namespace

class TestReminderRules : public QObject {
    Q_OBJECT

  private slots:
    void spans_data() {
        // The schedule's last examined second ("" for a first tick), the tick's second, and
        // the spans it looks at.
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("lastDay");
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("nowDay");
        QTest::addColumn<QStringList>("spans");

        QTest::newRow("first tick: its own second only")
            << "" << 0 << "14:30:00" << 0 << QStringList{"day+0 14:30:00-14:30:00"};
        QTest::newRow("next second")
            << "14:30:00" << 0 << "14:30:01" << 0 << QStringList{"day+0 14:30:01-14:30:01"};
        QTest::newRow("second tick in the same second")
            << "14:30:00" << 0 << "14:30:00" << 0 << QStringList{};
        QTest::newRow("40 seconds frozen")
            << "14:29:50" << 0 << "14:30:30" << 0 << QStringList{"day+0 14:29:51-14:30:30"};
        QTest::newRow("suspended over midnight")
            << "23:59:50" << 0 << "00:00:20" << 1
            << QStringList{"day+0 23:59:51-23:59:59", "day+1 00:00:00-00:00:20"};
        QTest::newRow("clock set back an hour: on from the new time")
            << "14:30:00" << 0 << "13:30:00" << 0 << QStringList{"day+0 13:30:00-13:30:00"};
        QTest::newRow("clock set back two days: on from the new time")
            << "10:00:00" << 2 << "10:00:00" << 0 << QStringList{"day+0 10:00:00-10:00:00"};
        QTest::newRow("two days asleep: one day made up")
            << "10:00:00" << 0 << "10:00:00" << 2
            << QStringList{"day+1 10:00:01-23:59:59", "day+2 00:00:00-10:00:00"};
        QTest::newRow("exactly one day")
            << "10:00:00" << 0 << "10:00:00" << 1
            << QStringList{"day+0 10:00:01-23:59:59", "day+1 00:00:00-10:00:00"};
    }

    void spans() {
        QFETCH(QString, last);
        QFETCH(int, lastDay);
        QFETCH(QString, now);
        QFETCH(int, nowDay);
        ReminderSchedule schedule;
        if (!last.isEmpty()) {
            schedule.markExamined(at(lastDay, last));
        }
        QTEST(written(schedule.spansUpTo(at(nowDay, now))), "spans");
    }

    void remindedMessageIsLookedAtOnceInItsSecond() {
        ReminderSchedule schedule;
        schedule.markExamined(at(0, "14:29:59"));
        // Message 3 reminded of at 14:30:00: that second is looked at again for others.
        schedule.markReminded(at(0, "14:30:00"), 3);
        QCOMPARE(written(schedule.spansUpTo(at(0, "14:30:00"))),
                 QStringList{"day+0 14:30:00-14:30:00"});
        QVERIFY(schedule.reminded(at(0, "14:30:00"), 3));
        QVERIFY(!schedule.reminded(at(0, "14:30:00"), 4));
        QVERIFY(!schedule.reminded(at(0, "14:35:00"), 3));
        // Once the second is done, it is never looked at again; the reminder is remembered.
        schedule.markExamined(at(0, "14:30:00"));
        QVERIFY(schedule.spansUpTo(at(0, "14:30:00")).empty());
        QVERIFY(schedule.reminded(at(0, "14:30:00"), 3));
        // The clock goes back to 14:20:00, where message 5 is due: the check goes on from there,
        // and message 3 stays reminded of for 14:30:00, also when the check starts afresh.
        schedule.markReminded(at(0, "14:20:00"), 5);
        QCOMPARE(*schedule.lastExamined(), at(0, "14:19:59"));
        schedule.reset();
        QVERIFY(!schedule.started());
        QVERIFY(schedule.reminded(at(0, "14:30:00"), 3));
    }

    void remindAgain_data() {
        QTest::addColumn<QTime>("now");
        QTest::addColumn<int>("dayOffset");
        QTest::addColumn<QString>("time");

        QTest::newRow("morning") << QTime(10, 0, 7, 900) << 0 << "10:05:07";
        QTest::newRow("last second before the wrap") << QTime(23, 54, 59) << 0 << "23:59:59";
        QTest::newRow("within the last five minutes") << QTime(23, 57, 30) << 1 << "00:02:30";
        QTest::newRow("at the last second") << QTime(23, 59, 59) << 1 << "00:04:59";
    }

    void remindAgain() {
        QFETCH(QTime, now);
        QFETCH(int, dayOffset);
        const RemindAgain again = remindAgainAt(QDateTime(kDay, now));
        QCOMPARE(again.date, kDay.addDays(dayOffset));
        QTEST(again.time, "time");
    }

    void remindAgainAcrossSummerTime_data() {
        // The answer as an instant with its UTC offset, on the clock of Berlin; the TIME it
        // gives, five minutes later on that clock.
        QTest::addColumn<QString>("answered");
        QTest::addColumn<QString>("time");

        QTest::newRow("summer time ends") << "2026-10-25T02:58:00+02:00"
                                          << "02:03:00";
        QTest::newRow("summer time starts") << "2026-03-29T01:58:00+01:00"
                                            << "03:03:00";
    }

    void remindAgainAcrossSummerTime() {
        QFETCH(QString, answered);
        const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
        QVERIFY2(berlin.isValid(), "no time-zone data for Europe/Berlin");
        const QDateTime now = QDateTime::fromString(answered, Qt::ISODate).toTimeZone(berlin);
        const RemindAgain again = remindAgainAt(now);
        QCOMPARE(again.date, now.date());
        QTEST(again.time, "time");
    }

    void dueTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("hh:mm:ss") << "14:30:00" << true;
        QTest::newRow("midnight") << "00:00:00" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no seconds") << "14:30" << false;
        QTest::newRow("one-digit hour") << "9:30:00 " << false;
        QTest::newRow("hour 24") << "24:00:00" << false;
        QTest::newRow("spaces of an unfilled mask") << "  :  :  " << false;
        QTest::newRow("letters") << "ab:cd:ef" << false;
    }

    void dueTime() {
        QFETCH(QString, text);
        QTEST(pinleaf::dueTime(text).isValid(), "valid");
    }

    void sentence() {
        QCOMPARE(
            AlarmSentence("3", "5/20/26", "14:30:00"),
            QStringLiteral("You have an appointment in message 3 set on 5/20/26 at 14:30:00."));
        // Values are put in as they are, "%1" included.
        QCOMPARE(AlarmSentence("%1", "%2", "x"),
                 QStringLiteral("You have an appointment in message %1 set on %2 at x."));
    }

    void soundFile_data() {
        // Values of the sound-scheme key: "-" for none.
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("file");

        QTest::newRow("no values: the program's own") << "-"
                                                      << "-"
                                                      << "/opt/pinleaf/Pinleaf.wav";
        QTest::newRow("default only") << "-"
                                      << "/snd/default.wav"
                                      << "/snd/default.wav";
        QTest::newRow("current only") << "/snd/current.wav"
                                      << "-"
                                      << "/snd/current.wav";
        QTest::newRow("current over default") << "/snd/current.wav"
                                              << "/snd/default.wav"
                                              << "/snd/current.wav";
        QTest::newRow("empty current counts") << ""
                                              << "/snd/default.wav"
                                              << "";
        QTest::newRow("empty default counts") << "-"
                                              << ""
                                              << "";
    }

    void soundFile() {
        QFETCH(QString, current);
        QFETCH(QString, fallback);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto store = std::make_shared<RegistryStore>(dir.filePath(QStringLiteral("registry.txt")));
        TRegIniFile scheme(store, QStringLiteral("AppEvents\\Schemes\\Apps\\Pinleaf"));
        // A named value beside the unnamed one is no sound file.
        scheme.WriteString(QStringLiteral("Alarm\\.Current"), QStringLiteral("Name"),
                           QStringLiteral("/snd/named.wav"));
        if (current != QLatin1String("-")) {
            scheme.WriteString(QStringLiteral("Alarm\\.Current"), QString(), current);
        }
        if (fallback != QLatin1String("-")) {
            scheme.WriteString(QStringLiteral("Alarm\\.Default"), QString(), fallback);
        }
        QTEST(AlarmSoundFile(scheme, QStringLiteral("/opt/pinleaf")), "file");
    }
};

QTEST_GUILESS_MAIN(TestReminderRules)
#include "tst_reminderrules.moc"
