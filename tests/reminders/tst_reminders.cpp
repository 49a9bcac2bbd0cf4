// The reminder check and the reminder window, driven through a clock the test sets and the
// handlers a tick runs (Timer4Timer, Timer1Timer): which message reminds and when, the
// sentence, the seconds made up after a freeze, a question, a suspend or the time field, no
// replay after the clock was set back, the window's keys and answers, and its sound sequence.

#include "AlarmU.h"
#include "ClientDataSet.h"
#include "Clock.h"
#include "DataFile.h"
#include "DataFileSession.h"
#include "EditingController.h"
#include "ErrorReport.h"
#include "MainU.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "ModalHelpers.h"
#include "RecordingSound.h"
#include "RegIniFile.h"
#include "ReminderController.h"
#include "ReminderSettings.h"
#include "Resources.h"
#include "Screen.h"
#include "Settings.h"
#include "Skin.h"
#include "TriggerAction.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <functional>
#include <memory>

using namespace pinleaf;

namespace {

// Every clock setting and message date hangs off this day; with the US English locale set in
// initTestCase the reminder sentence writes it as 5/20/26.
const QDate kToday(2026, 5, 20);

// Builds a record with the given NUMBER, a title and text derived from it, the date, the TIME text
// as given and two flags cleared. The TIME text is not checked here, so empty or "14:30" texts
// reach the reminder check as they are.
Record message(int number, const QDate& date, const QString& time) {
    return Record{number,
                  QStringLiteral("title %1").arg(number),
                  QStringLiteral("text %1").arg(number),
                  date,
                  time,
                  QStringLiteral("http://"),
                  false,
                  false};
}

// The time is parsed with "hh:mm:ss" and combined with the date in local time, then handed to
// setNowForTesting, which every tick of this test reads through.
void setClock(const QDate& date, const QString& time) {
    setNowForTesting(QDateTime(date, QTime::fromString(time, QStringLiteral("hh:mm:ss"))));
}

// The reminder window, answering each reminder as the test says (by default: the close button)
// as soon as it shows, and keeping what it showed.
class AnsweringAlarmForm : public TAlarmForm {
  public:
    using TAlarmForm::TAlarmForm;

    // One record per showing of the reminder window, taken right after the base FormShow has
    // filled in the sentence.
    struct Shown {
        QString text;
        int current;  // NUMBER of the table's current message while shown
    };
    // Appended in showing order; shownNumbers turns it into the list of reminded NUMBERs, so a
    // message reminded twice appears twice.
    QList<Shown> shown;
    // Runs while the reminder is on screen; answers it when it returns without closing it.
    std::function<void(AnsweringAlarmForm&)> answer;
    // Set by start() right after construction; FormShow reads the current NUMBER through it, so it
    // must be set before any reminder can show.
    TClientDataSet* table = nullptr;

    // The base FormShow runs first so ErrorText already holds the sentence when it is recorded.
    // The answer goes through a zero-delay timer so it runs from the event loop after FormShow has
    // returned, with the window up, not inside the show itself.
    void FormShow() override {
        TAlarmForm::FormShow();
        shown << Shown{ErrorText->text(), table->FieldByName(fields::kNumber).AsInteger()};
        QTimer::singleShot(0, this, [this] {
            if (answer) {
                answer(*this);
            }
            // When no answer is set, or the answer left the window open, the close button closes
            // it so a test never waits on the window; this is the default answer the answers()
            // rows call "close".
            if (isVisible()) {
                CloseBtnClick();
            }
        });
    }
};

}  // namespace

// Each test writes its own data file and settings, builds the main window through the fixture, and
// runs the reminder check by calling the tick handler itself at clock readings it chooses.
class TestReminders : public test::MainWindowFixture {
    Q_OBJECT

  private slots:
    // A fixed screen size keeps the window geometry checked in windowLooksAsDrawn stable, and the
    // US English locale fixes the date form "5/20/26" in the sentences compared below.
    void initTestCase() {
        setScreenSizeForTesting(QSize(1024, 768));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The clock starts at 14:00:00 of kToday, so anything the window does while being built sees a
    // known time before the test's first tick.
    void init() {
        MainWindowFixture::init();
        leftoverErrorsFail_ = true;
        setClock(kToday, QStringLiteral("14:00:00"));
    }

    // Both objects are parented to the form in start() and are not deleted here; nulling the
    // pointers keeps a later test from reaching objects of a window the fixture has torn down.
    void cleanup() {
        reminders_ = nullptr;
        alarm_ = nullptr;
        MainWindowFixture::cleanup();
    }

    // --- The check ---

    void check_data() {
        // Written as the Alarm setting before the window is made; false means the check must stay
        // silent.
        QTest::addColumn<bool>("alarm");
        QTest::addColumn<QString>("dueDate");  // "today", "yesterday"
        QTest::addColumn<QString>("dueTime");
        QTest::addColumn<QString>("state");  // "", "undocked", "time field", "locked+completed"
        QTest::addColumn<bool>("reminds");

        // Message 3 is dated today at 14:30:00 and the ticks pass through that second, so it
        // reminds.
        QTest::newRow("due today") << true << "today"
                                   << "14:30:00"
                                   << "" << true;
        // Same message, but start() writes Alarm off.
        QTest::newRow("option off") << false << "today"
                                    << "14:30:00"
                                    << "" << false;
        // Same TIME but dated a day earlier, so reaching 14:30:00 today does not make it due.
        QTest::newRow("dated yesterday") << true << "yesterday"
                                         << "14:30:00"
                                         << "" << false;
        // Empty text and a TIME without seconds are both rejected as due times, as the rules test
        // shows, so these messages never remind.
        QTest::newRow("empty time") << true << "today"
                                    << ""
                                    << "" << false;
        QTest::newRow("time without seconds") << true << "today"
                                              << "14:30"
                                              << "" << false;
        // Message 3 is handled as undocked and hidden from the table, so it must not remind.
        QTest::newRow("undocked") << true << "today"
                                  << "14:30:00"
                                  << "undocked" << false;
        // With the time field focused the check holds back, even though the message is due.
        QTest::newRow("time field active") << true << "today"
                                           << "14:30:00"
                                           << "time field" << false;
        // Locked and completed messages still remind.
        QTest::newRow("locked and completed") << true << "today"
                                              << "14:30:00"
                                              << "locked+completed" << true;
    }

    // The order is changed to title descending before ticking so the test can show that reminding
    // makes message 3 current without switching the index; the index name is compared again
    // afterwards.
    void check() {
        QFETCH(bool, alarm);
        QFETCH(QString, dueDate);
        QFETCH(QString, dueTime);
        QFETCH(QString, state);
        QFETCH(bool, reminds);
        Record due =
            message(3, dueDate == QLatin1String("today") ? kToday : kToday.addDays(-1), dueTime);
        // LOCKED and FINISHED are set on the record itself before it is written to the data file.
        if (state == QLatin1String("locked+completed")) {
            due[LOCKED] = true;
            due[FINISHED] = true;
        }
        // Messages 1 at 09:00:00 and 2 at 16:00:00 lie outside the ticked seconds, so only message
        // 3 can fall due.
        start({message(1, kToday, "09:00:00"), message(2, kToday, "16:00:00"), due}, alarm);
        // The user chose the order by title, descending.
        test::triggerAction(form().ui().Title1);
        test::triggerAction(form().ui().Descending1);
        const QString order = table().IndexName();
        QCOMPARE(number(), 1);
        // Message 3 goes into the session's undocked set and is filtered out of the table; First
        // then moves the cursor onto a record that is still visible.
        if (state == QLatin1String("undocked")) {
            window_->session().UndockedNumbers().insert(3);
            table().SetFilter(QStringLiteral("(NUMBER <> 3)"));
            table().First();
        } else if (state == QLatin1String("time field")) {
            form().ui().TimeEdit->setFocus();
        }
        // Taken after the state is set up, so the silent rows can prove the current message did
        // not move.
        const int current = number();

        // A tick one second earlier puts the schedule into running state, so 14:30:00 is reached
        // as the next second rather than as a first tick.
        tickAt(kToday, "14:29:59");
        tickAt(kToday, "14:30:00");
        if (reminds) {
            QCOMPARE(alarm_->shown.size(), 1);
            QCOMPARE(
                alarm_->shown[0].text,
                QStringLiteral("You have an appointment in message 3 set on 5/20/26 at 14:30:00."));
            // The due message is already current while the window shows, not only after it closes.
            QCOMPARE(alarm_->shown[0].current, 3);
            // After the window has closed, the main window shows the due message in the
            // chosen order.
            QCOMPARE(number(), 3);
        } else {
            QCOMPARE(alarm_->shown.size(), 0);
            // A message that is not due is not made current.
            QCOMPARE(number(), current);
        }
        QCOMPARE(table().IndexName(), order);
        // More ticks in the same and the next seconds remind of nothing more.
        tickAt(kToday, "14:30:00");
        tickAt(kToday, "14:30:01");
        QCOMPARE(alarm_->shown.size(), reminds ? 1 : 0);
    }

    // Typing "x" into the title field leaves the table in Edit state; the tick at 14:00:01, with
    // nothing due, must still post the edit, leaving Browse state and the title "title 1x".
    void tickPostsTheEditInProgress() {
        start({message(1, kToday, "09:00:00")}, true);
        form().ui().TitleEdit->setFocus();
        QTest::keyClicks(form().ui().TitleEdit, QStringLiteral("x"));
        QCOMPARE(table().State(), DataSetState::Edit);
        tickAt(kToday, "14:00:01");
        QCOMPARE(table().State(), DataSetState::Browse);
        QCOMPARE(table().FieldByName(fields::kTitle).AsString(), QStringLiteral("title 1x"));
    }

    void everyDueMessageOfASecondRemindsOnce() {
        // Same TIME: 2 dated another day comes first in TIME order, then 5 and 4 dated today.
        start({message(2, kToday.addDays(3), "14:30:00"), message(5, kToday, "14:30:00"),
               message(4, kToday, "14:30:00"), message(1, kToday, "09:00:00")},
              true);
        // The window shows at most one reminder per tick. The first 14:30:00 tick shows 5; marking
        // it reminded leaves that second open for other messages, so the repeated 14:30:00 tick
        // shows 4, and 14:30:01 and 14:30:02 find nothing more.
        tickAt(kToday, "14:29:59");
        tickAt(kToday, "14:30:00");
        tickAt(kToday, "14:30:00");
        tickAt(kToday, "14:30:01");
        tickAt(kToday, "14:30:02");
        QCOMPARE(shownNumbers(), (QList<int>{5, 4}));
    }

    // Three ways the due second 14:30:00 passes without any reminder; in each the tick at 14:30:30
    // must make it up.
    void missedSecondsAreMadeUp_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("40 seconds frozen") << "freeze";
        QTest::newRow("a question open across the due second") << "question";
        QTest::newRow("the time field active across the due second") << "time field";
    }

    // With the last examined second at 14:29:50, the tick at 14:30:30 covers 14:29:51 to 14:30:30,
    // as the rules test traces, and so finds message 3 at 14:30:00. In the freeze row no tick
    // falls between them at all.
    void missedSecondsAreMadeUp() {
        QFETCH(QString, how);
        start({message(1, kToday, "09:00:00"), message(3, kToday, "14:30:00")}, true);
        tickAt(kToday, "14:29:50");
        if (how == QLatin1String("question")) {
            // A question about message 1 waits for the user while message 3 falls due.
            QDialog question(&form());
            // The ticks run while question.exec() is still waiting, so the check sees an open
            // question and must neither remind nor change the current message; rejecting ends
            // exec().
            whenShown(&question, [&] {
                tickAt(kToday, "14:30:00");
                tickAt(kToday, "14:30:10");
                QCOMPARE(alarm_->shown.size(), 0);
                QCOMPARE(number(), 1);  // the message the question is about stays current
                question.reject();
            });
            question.exec();
        } else if (how == QLatin1String("time field")) {
            // While the time field has focus the ticks at 14:30:00 and 14:30:10 stay silent;
            // moving focus to the title field lets the next tick make them up.
            form().ui().TimeEdit->setFocus();
            tickAt(kToday, "14:30:00");
            tickAt(kToday, "14:30:10");
            QCOMPARE(alarm_->shown.size(), 0);
            form().ui().TitleEdit->setFocus();
        }
        tickAt(kToday, "14:30:30");
        QCOMPARE(shownNumbers(), QList<int>{3});
        // The sentence carries the message's own TIME, 14:30:00, not the 14:30:30 of the tick that
        // found it.
        QCOMPARE(
            alarm_->shown[0].text,
            QStringLiteral("You have an appointment in message 3 set on 5/20/26 at 14:30:00."));
        tickAt(kToday, "14:30:31");
        QCOMPARE(alarm_->shown.size(), 1);
    }

    // The machine sleeps from 23:59:50 until 00:00:20 the next day: the spans are 23:59:51 to
    // 23:59:59 today and 00:00:00 to 00:00:20 tomorrow. Message 6 (23:59:58) and 7 (00:00:10) fall
    // inside them; 8 (00:05:00) does not.
    void suspendOverMidnightRemindsOldestFirst() {
        const QDate tomorrow = kToday.addDays(1);
        start({message(1, kToday, "09:00:00"), message(7, tomorrow, "00:00:10"),
               message(6, kToday, "23:59:58"), message(8, tomorrow, "00:05:00")},
              true);
        tickAt(kToday, "23:59:50");
        // The machine sleeps until 00:00:20: one reminder per tick, the oldest first.
        tickAt(tomorrow, "00:00:20");
        // The oldest due second is shown first. Reminding 6 sets the last examined second to
        // 23:59:57, so the next tick covers 23:59:58 to 00:00:21, skips 6 as already reminded for
        // that second, and shows 7.
        QCOMPARE(shownNumbers(), QList<int>{6});
        QCOMPARE(
            alarm_->shown[0].text,
            QStringLiteral("You have an appointment in message 6 set on 5/20/26 at 23:59:58."));
        tickAt(tomorrow, "00:00:21");
        QCOMPARE(shownNumbers(), (QList<int>{6, 7}));
        // After 7 the tick at 00:00:22 covers 00:00:10 onwards; 7 is already reminded there and 8
        // is not yet due.
        tickAt(tomorrow, "00:00:22");
        QCOMPARE(shownNumbers(), (QList<int>{6, 7}));
    }

    // Ticking at 10:00:00 today and then at 10:00:00 two days later makes up only one day:
    // 10:00:01 to 23:59:59 of day+1 and 00:00:00 to 10:00:00 of day+2. Message 2 at 09:59:00 of
    // day+1 falls before that span, 3 at 10:00:30 inside it, and 4 at 10:00:05 of day+2 is not yet
    // due.
    void noMakingUpBeyondADayNorForTheOptionOff() {
        start(
            {message(1, kToday, "09:00:00"), message(2, kToday.addDays(1), "09:59:00"),
             message(3, kToday.addDays(1), "10:00:30"), message(4, kToday.addDays(2), "10:00:05")},
            true);
        tickAt(kToday, "10:00:00");
        tickAt(kToday.addDays(2), "10:00:00");
        // 2 fell due more than a day ago; 3 within the day.
        QCOMPARE(shownNumbers(), QList<int>{3});
        // "Alarm" off while 4 falls due: it is not made up when the option comes back.
        test::triggerAction(form().ui().Alarm1);
        QVERIFY(!form().ui().Alarm1->isChecked());
        // With reminders off nothing ticks: the program sleeps.
        QVERIFY(!form().ui().Timer4->isActive());
        // This tick runs by hand while Alarm is off, in the second message 4 falls due; the later
        // check shows it is not made up once the option is back on.
        tickAt(kToday.addDays(2), "10:00:05");
        test::triggerAction(form().ui().Alarm1);
        QVERIFY(form().ui().Timer4->isActive());
        // Turning Alarm back on restarts Timer4; it is stopped again so only the test's own ticks
        // run the check.
        form().ui().Timer4->stop();  // the test runs the ticks itself
        tickAt(kToday.addDays(2), "10:00:10");
        QCOMPARE(shownNumbers(), QList<int>{3});
    }

    // Setting the clock back makes the check go on from 13:30:00, as the rules test shows; running
    // past 14:30:00 again does not repeat message 3, because the schedule keeps the fact that 3
    // was reminded for that second.
    void clockSetBackReplaysNothing() {
        start({message(1, kToday, "09:00:00"), message(3, kToday, "14:30:00")}, true);
        tickAt(kToday, "14:29:59");
        tickAt(kToday, "14:30:00");
        QCOMPARE(shownNumbers(), QList<int>{3});
        // The clock goes back an hour and runs past 14:30:00 again.
        tickAt(kToday, "13:30:00");
        tickAt(kToday, "14:29:59");
        tickAt(kToday, "14:30:00");
        tickAt(kToday, "14:30:01");
        QCOMPARE(shownNumbers(), QList<int>{3});
    }

    void clockJumps_data() {
        // Clock readings are instants with their UTC offset, shown as the clock of Berlin
        // shows them; messages are "NUMBER yyyy-MM-dd hh:mm:ss".
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("ticksBefore");
        QTest::addColumn<QStringList>("addedAfter");  // messages made after the jump
        QTest::addColumn<QStringList>("ticksAfter");
        QTest::addColumn<QList<int>>("reminded");

        // The Berlin clock shows 02:00 to 02:59 twice. Message 3 reminds at 02:30:00 in summer
        // time; after the jump back, message 5 added at 02:10:00 reminds in the repeated hour,
        // while passing 02:30:00 again does not replay 3.
        QTest::newRow("summer time ends: back an hour")
            << QStringList{"3 2026-10-25 02:30:00"}
            << QStringList{"2026-10-25T02:29:59+02:00", "2026-10-25T02:30:00+02:00",
                           "2026-10-25T02:59:59+02:00"}
            << QStringList{"5 2026-10-25 02:10:00"}
            << QStringList{"2026-10-25T02:00:00+01:00", "2026-10-25T02:09:59+01:00",
                           "2026-10-25T02:10:00+01:00", "2026-10-25T02:29:59+01:00",
                           "2026-10-25T02:30:00+01:00", "2026-10-25T02:30:01+01:00"}
            << QList<int>{3, 5};
        // Message 3 reminds on 05-22; after the jump back to 05-20 the check goes on from there,
        // so 4 at 10:00:10 and the later added 5 at 10:00:20 remind. Reaching 05-22 10:00:00 again
        // does not replay 3.
        QTest::newRow("set back two days")
            << QStringList{"3 2026-05-22 10:00:00", "4 2026-05-20 10:00:10"}
            << QStringList{"2026-05-22T09:59:59+02:00", "2026-05-22T10:00:00+02:00",
                           "2026-05-22T10:00:30+02:00"}
            << QStringList{"5 2026-05-20 10:00:20"}
            << QStringList{"2026-05-20T10:00:00+02:00", "2026-05-20T10:00:10+02:00",
                           "2026-05-20T10:00:20+02:00", "2026-05-22T09:59:59+02:00",
                           "2026-05-22T10:00:00+02:00", "2026-05-22T10:00:01+02:00"}
            << QList<int>{3, 4, 5};
        // The Berlin clock skips from 01:59:59 to 03:00:00. The wall-clock span made up from
        // 02:00:00 to 03:00:00 still contains 02:30:00, so 3 reminds even though the clock never
        // shows that reading, and 4 reminds at 03:00:01.
        QTest::newRow("summer time starts: forward an hour")
            << QStringList{"3 2026-03-29 02:30:00", "4 2026-03-29 03:00:01"}
            << QStringList{"2026-03-29T01:59:59+01:00"} << QStringList{}
            << QStringList{"2026-03-29T03:00:00+02:00", "2026-03-29T03:00:01+02:00",
                           "2026-03-29T03:00:02+02:00"}
            << QList<int>{3, 4};
        // Jumping from 14:00:00 to 15:20:00 is less than a day, so the 80 minutes between are made
        // up and both 3 and 4 remind on the following ticks.
        QTest::newRow("set forward an hour")
            << QStringList{"3 2026-05-20 14:30:00", "4 2026-05-20 15:15:00"}
            << QStringList{"2026-05-20T14:00:00+02:00"} << QStringList{}
            << QStringList{"2026-05-20T15:20:00+02:00", "2026-05-20T15:20:01+02:00",
                           "2026-05-20T15:20:02+02:00"}
            << QList<int>{3, 4};
    }

    void clockJumps() {
        QFETCH(QStringList, messages);
        QFETCH(QStringList, ticksBefore);
        QFETCH(QStringList, addedAfter);
        QFETCH(QStringList, ticksAfter);
        const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
        QVERIFY2(berlin.isValid(), "no time-zone data for Europe/Berlin");
        // Splits "NUMBER yyyy-MM-dd hh:mm:ss" on spaces and builds the message from the three
        // parts.
        const auto parse = [](const QString& text) {
            const QStringList parts = text.split(QLatin1Char(' '));
            return message(parts[0].toInt(), QDate::fromString(parts[1], Qt::ISODate), parts[2]);
        };
        // Each instant keeps its UTC offset until it is converted to Berlin time, so two different
        // instants can give the same wall reading, as in the autumn row.
        const auto tick = [&](const QString& instant) {
            const QDateTime at = QDateTime::fromString(instant, Qt::ISODate).toTimeZone(berlin);
            // An instant that fails to parse stops the row and names the text that failed.
            QVERIFY2(at.isValid(), qPrintable(instant));
            setNowForTesting(at);
            reminders_->Timer4Timer();
        };
        // Message 1 is dated kToday at 09:00:00, before or away from every tick in these rows, so
        // it is never reminded.
        std::vector<Record> records{message(1, kToday, "09:00:00")};
        for (const QString& m : messages) {
            records.push_back(parse(m));
        }
        start(records, true);
        for (const QString& t : ticksBefore) {
            tick(t);
        }
        // These messages are inserted into the open table after the jump, so the check must see
        // records that did not exist when the earlier ticks ran.
        for (const QString& m : addedAfter) {
            table().InsertRecord(parse(m));
        }
        for (const QString& t : ticksAfter) {
            tick(t);
        }
        QTEST(shownNumbers(), "reminded");
    }

    // With the showing setting false the main window starts hidden (start() checks this), and a
    // tick in the due second shows no reminder.
    void hiddenProgramRemindsOnlyOnceOpened() {
        TRegIniFile key(settings::kCompanyKey);
        key.WriteBool(settings::kSection, settings::kShowing.name, false);
        start({message(3, kToday, "14:30:00")}, true, /*shown=*/false);
        tickAt(kToday, "14:30:00");
        QCOMPARE(alarm_->shown.size(), 0);
    }

    // --- The reminder window ---

    void windowLooksAsDrawn() {
        start({message(1, kToday, "09:00:00")}, true);
        // Window size and positions are compared with the fixed design numbers.
        QCOMPARE(alarm_->size(), QSize(305, 137));
        QCOMPARE(alarm_->OkImage->y(), 96);
        QCOMPARE(alarm_->RemindCheckBox->pos(), QPoint(64, 63));
        // At least as drawn, and wide enough for its caption in the font in use.
        QVERIFY(alarm_->RemindCheckBox->width() >= 169);
        // The box must reach its size hint, capped at 237 pixels: the 305 pixel window width less
        // its left edge at 64 and 4 more.
        QVERIFY(alarm_->RemindCheckBox->width() >=
                std::min(alarm_->RemindCheckBox->sizeHint().width(), 305 - 64 - 4));
        QCOMPARE(alarm_->RemindCheckBox->text(), QStringLiteral("&Remind me in about 5 minutes."));
        QVERIFY(alarm_->RemindCheckBox->isChecked());
        QCOMPARE(alarm_->TitleImage->pictureName(), QStringLiteral("ALARMTITLE"));
        QCOMPARE(alarm_->TitleImage->size(), QSize(288, 9));
        // The image must be the ALARM bitmap and differ from the ERROR one, compared pixel by
        // pixel as images.
        QCOMPARE(alarm_->ErrorImage->pixmap().toImage(),
                 LoadBitmap(QStringLiteral("ALARM")).toImage());
        QVERIFY(alarm_->ErrorImage->pixmap().toImage() !=
                LoadBitmap(QStringLiteral("ERROR")).toImage());
        // The three-second interval means the sixth timer tick in soundSequence comes at 18 s; the
        // timer only runs while the window is shown.
        QCOMPARE(alarm_->Timer1->interval(), 3000);
        QVERIFY(!alarm_->Timer1->isActive());
    }

    void longSentenceIsShownWhole() {
        // A sentence that needs more than the two lines of the design (a long date form, a
        // wide font) makes the window taller; the box and OK move down below it.
        start({message(1, kToday, "09:00:00")}, true);
        // The text control is cast to TStaticText to reach textHeight, the height its wrapped text
        // needs.
        auto* text = qobject_cast<TStaticText*>(alarm_->ErrorText);
        QVERIFY(text);
        // These checks run while the window is up, after it has laid itself out for the long
        // sentence; the window height must end 41 pixels below the OK image's top.
        alarm_->answer = [&](AnsweringAlarmForm& w) {
            QVERIFY(w.ErrorText->height() >= text->textHeight());
            QVERIFY(w.RemindCheckBox->y() >= w.ErrorText->geometry().bottom());
            QVERIFY(w.OkImage->y() >= w.RemindCheckBox->geometry().bottom());
            QCOMPARE(w.height(), w.OkImage->y() + 41);
        };
        // A 40-character unbroken word plus fourteen short words, more than the two lines of the
        // design can hold.
        alarm_->ErrorText->setText(QString(40, QLatin1Char('x')).repeated(1) +
                                   QStringLiteral(" words words words words words words words "
                                                  "words words words words words words words"));
        alarm_->ShowModal();
        // The taller height is kept after the window has closed.
        QVERIFY(alarm_->height() > 137);
    }

    // TIME is what the table holds after the answer; the reminder column is the stored Reminder
    // value, "" when none is written.
    void answers_data() {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QString>("how");  // "ok", "enter", "esc", "close"
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("reminder");  // stored "Reminder", "" for none

        // Ticked and answered with OK or Enter: the answer at 10:00:07 plus five minutes gives
        // 10:05:07, and "1" is stored.
        QTest::newRow("OK, ticked") << true << "ok"
                                    << "10:05:07"
                                    << "1";
        QTest::newRow("Enter, ticked") << true << "enter"
                                       << "10:05:07"
                                       << "1";
        // Cleared box with OK or Enter leaves TIME at 10:00:05 and stores "0".
        QTest::newRow("OK, clear") << false << "ok"
                                   << "10:00:05"
                                   << "0";
        QTest::newRow("Enter, clear") << false << "enter"
                                      << "10:00:05"
                                      << "0";
        // Esc and the close button leave TIME unchanged and store nothing, even with the box
        // ticked.
        QTest::newRow("Esc, clear") << false << "esc"
                                    << "10:00:05"
                                    << "";
        QTest::newRow("close button, ticked") << true << "close"
                                              << "10:00:05"
                                              << "";
    }

    void answers() {
        QFETCH(bool, ticked);
        QFETCH(QString, how);
        start({message(1, kToday, "09:00:00"), message(3, kToday, "10:00:05")}, true);
        // The clock is moved to 10:00:07 first, so the new time counts from the moment of the
        // answer, not from the due second.
        alarm_->answer = [&](AnsweringAlarmForm& w) {
            // The user answers at 10:00:07.
            setClock(kToday, QStringLiteral("10:00:07"));
            w.RemindCheckBox->setChecked(ticked);
            if (how == QLatin1String("ok")) {
                QTest::mouseClick(w.OkImage, Qt::LeftButton);
            } else if (how == QLatin1String("enter")) {
                QTest::keyClick(w.RemindCheckBox, Qt::Key_Return);
            } else if (how == QLatin1String("esc")) {
                QTest::keyClick(w.RemindCheckBox, Qt::Key_Escape);
            } else {
                QTest::mouseClick(w.CloseBtn, Qt::LeftButton);
            }
            // Each of the four ways must close the window.
            QVERIFY(!w.isVisible());
        };
        tickAt(kToday, "10:00:04");
        tickAt(kToday, "10:00:05");
        QCOMPARE(alarm_->shown.size(), 1);
        QCOMPARE(number(), 3);
        QTEST(table().FieldByName(fields::kTime).AsString(), "time");
        QCOMPARE(table().FieldByName(fields::kDate).AsDate(), kToday);
        // The stored value is read straight from the current user's registry file under the
        // company key plus "\Pinleaf".
        QTEST(RegistryStore(RegistryStore::currentUserFile())
                  .value(settings::kCompanyKey + QStringLiteral("\\Pinleaf"),
                         settings::kReminder.name),
              "reminder");
        // The box keeps its state for the rest of the run.
        QCOMPARE(alarm_->RemindCheckBox->isChecked(), ticked);
    }

    void okActsOnTheRemindedMessageAfterAReload_data() {
        QTest::addColumn<bool>("stillThere");
        QTest::newRow("the message is still there") << true;
        QTest::newRow("the message is gone") << false;
    }

    // The reminded message is 3; whatever the current message is when OK is pressed, OK must act
    // on 3, or on nothing when 3 has been deleted.
    void okActsOnTheRemindedMessageAfterAReload() {
        QFETCH(bool, stillThere);
        start({message(1, kToday, "09:00:00"), message(2, kToday, "12:00:00"),
               message(3, kToday, "10:00:05")},
              true);
        const QString path = table().FileName();
        alarm_->answer = [&](AnsweringAlarmForm& w) {
            // While the reminder waits, another computer changes the file (adds a message, or
            // deletes the reminded one) and it is merged; the reminded message is no longer the
            // current one.
            {
                // Another dataset with a different installation id writes the same file; the block
                // closes it before the session merges the change.
                TClientDataSet other;
                other.SetInstallationId(QStringLiteral("there"));
                other.SetFileName(path);
                other.Open();
                other.SetIndexFieldNames(fields::kNumber);
                if (stillThere) {
                    other.InsertRecord(message(4, kToday, "13:00:00"));
                } else {
                    // FindKey searches the NUMBER index set just above.
                    QVERIFY(other.FindKey(3));
                    other.Delete();
                }
                other.Close();
            }
            window_->session().CheckOutsideChange();
            // The merge reports exactly one notice; First then moves the cursor away from message
            // 3.
            QCOMPARE(notices_.size(), 1);
            table().First();
            setClock(kToday, QStringLiteral("10:00:07"));
            w.OkImageClick();
        };
        tickAt(kToday, "10:00:04");
        tickAt(kToday, "10:00:05");
        QCOMPARE(alarm_->shown.size(), 1);
        QStringList times;
        // Walks all records and sorts "NUMBER TIME" texts so the comparison does not depend on the
        // table's order.
        for (table().First(); !table().Eof(); table().Next()) {
            times << QStringLiteral("%1 %2").arg(table().FieldByName(fields::kNumber).AsString(),
                                                 table().FieldByName(fields::kTime).AsString());
        }
        times.sort();
        QStringList expected{"1 09:00:00", "2 12:00:00"};
        // Only when message 3 survives does it carry the new time 10:05:07, next to the added
        // message 4.
        if (stillThere) {
            expected << "3 10:05:07"
                     << "4 13:00:00";
        }
        QCOMPARE(times, expected);
    }

    // OK at 10:00:07 sets message 3's TIME to 10:05:07. The tick at 10:05:06 makes up 10:00:09 to
    // 10:05:06, where nothing is due; 10:05:07 reminds again.
    void remindedAgainFiveMinutesLater() {
        start({message(1, kToday, "09:00:00"), message(3, kToday, "10:00:05")}, true);
        alarm_->answer = [](AnsweringAlarmForm& w) {
            setClock(kToday, QStringLiteral("10:00:07"));
            w.OkImageClick();
        };
        tickAt(kToday, "10:00:04");
        tickAt(kToday, "10:00:05");
        // With the answer cleared the second showing is closed by the close button, which leaves
        // TIME as it is.
        alarm_->answer = {};
        for (const char* t : {"10:00:08", "10:05:06"}) {
            tickAt(kToday, QString::fromLatin1(t));
        }
        QCOMPARE(alarm_->shown.size(), 1);
        tickAt(kToday, "10:05:07");
        QCOMPARE(shownNumbers(), (QList<int>{3, 3}));
        QCOMPARE(
            alarm_->shown[1].text,
            QStringLiteral("You have an appointment in message 3 set on 5/20/26 at 10:05:07."));
    }

    // Answering at 23:57:30 falls within the last five minutes of the day, so five minutes later
    // is 00:02:30 on the next date, as remindAgainAt gives.
    void remindedAgainPastMidnight() {
        const QDate tomorrow = kToday.addDays(1);
        start({message(1, kToday, "09:00:00"), message(3, kToday, "23:57:00")}, true);
        alarm_->answer = [](AnsweringAlarmForm& w) {
            setClock(kToday, QStringLiteral("23:57:30"));
            w.OkImageClick();
        };
        tickAt(kToday, "23:56:59");
        tickAt(kToday, "23:57:00");
        alarm_->answer = {};
        QCOMPARE(table().FieldByName(fields::kTime).AsString(), QStringLiteral("00:02:30"));
        QCOMPARE(table().FieldByName(fields::kDate).AsDate(), tomorrow);
        // The check reaches 00:02:30 tomorrow as the next second after 00:02:29 and reminds 3 once
        // more.
        tickAt(tomorrow, "00:02:29");
        tickAt(tomorrow, "00:02:30");
        QCOMPARE(shownNumbers(), (QList<int>{3, 3}));
    }

    // The Reminder setting is read when start() creates the reminder window, so writing false
    // before start() leaves the box clear.
    void reminderSettingIsReadAtCreation() {
        TRegIniFile key(settings::kCompanyKey);
        settings::write(key, settings::kReminder, false);
        start({message(1, kToday, "09:00:00")}, true);
        QVERIFY(!alarm_->RemindCheckBox->isChecked());
    }

    // RecordingSound collects each played sound as "file <path>". With no sound-scheme values the
    // program's own Pinleaf.wav beside the executable is played, as in the rules test.
    void soundSequence() {
        RecordingSound sound;
        start({message(1, kToday, "09:00:00"), message(3, kToday, "10:00:05")}, true);
        const QString wav =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Pinleaf.wav"));
        int activeAfterFifth = -1;
        alarm_->answer = [&](AnsweringAlarmForm& w) {
            // Showing plays nothing, not even the error dialog's warning.
            QCOMPARE(sound.played, QStringList{});
            QVERIFY(w.Timer1->isActive());
            QCOMPARE(w.focusWidget(), w.RemindCheckBox);
            // Five timer ticks play five times and the timer is still running; the sixth stops it
            // silently, and one more call must play nothing, keeping the count at five.
            for (int i = 0; i < 5; ++i) {
                w.Timer1Timer();
            }
            activeAfterFifth = w.Timer1->isActive();
            w.Timer1Timer();  // the sixth tick, at 18 s: silent, and the timer stops
            QVERIFY(!w.Timer1->isActive());
            w.Timer1Timer();
        };
        tickAt(kToday, "10:00:04");
        tickAt(kToday, "10:00:05");
        QCOMPARE(sound.played, QStringList(5, QStringLiteral("file ") + wav));
        QCOMPARE(activeAfterFifth, 1);
        QVERIFY(!alarm_->Timer1->isActive());

        // Shown again: the count starts afresh, and a closed window stops the sequence.
        sound.played.clear();
        // On the second showing PlayCount must start again at 0; one timer tick plays once, then
        // the default close button closes the window.
        alarm_->answer = [&](AnsweringAlarmForm& w) {
            QCOMPARE(w.PlayCount, 0);
            w.Timer1Timer();
        };
        // Message 3 still holds 10:00:05 because the first showing was closed; nothing is due up
        // to 10:05:00. TIME is then moved to 10:05:01, and the tick in that second shows it again.
        tickAt(kToday, "10:05:00");
        setClock(kToday, QStringLiteral("10:05:00"));
        table().Edit();
        table().FieldByName(fields::kTime).SetAsString(QStringLiteral("10:05:01"));
        table().Post();
        tickAt(kToday, "10:05:01");
        // Only the one sound played before closing, and closing stopped the timer.
        QCOMPARE(sound.played.size(), 1);
        QVERIFY(!alarm_->Timer1->isActive());
    }

  private:
    // Writes the records to Pinleaf.cds in the current directory and points the settings at it
    // with the Alarm option, builds the main window, then creates the answering reminder window
    // and the controller that drives it.
    void start(const std::vector<Record>& records, bool alarm, bool shown = true) {
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
        datafile::write(path, records);
        TRegIniFile key(settings::kCompanyKey);
        key.WriteString(settings::kSection, settings::kFileLocation.name, path);
        key.WriteBool(settings::kSection, settings::kAlarm.name, alarm);
        makeWindow();
        QCOMPARE(form().isVisible(), shown);
        alarm_ = new AnsweringAlarmForm(&form(), table(), window_->SettingsKey(),
                                        window_->SoundSchemeKey());
        alarm_->table = &table();
        const MainFormUi& u = form().ui();
        reminders_ = new ReminderController(
            {.MainForm = &form(), .Timer4 = u.Timer4, .Alarm1 = u.Alarm1, .TimeEdit = u.TimeEdit},
            window_->session(), window_->editing(), *alarm_, &form());
        // The test runs the ticks itself.
        form().ui().Timer4->stop();
        // Waiting for an active main window lets the focus the tests set land before the first
        // tick.
        if (shown) {
            QVERIFY(QTest::qWaitForWindowActive(&form()));
        }
    }

    // Runs one check synchronously at the given reading; a reminder it shows is answered and
    // closed before this returns.
    void tickAt(const QDate& date, const QString& time) {
        setClock(date, time);
        reminders_->Timer4Timer();
    }

    TMainForm& form() { return window_->form(); }
    TClientDataSet& table() { return window_->session().table(); }
    int number() { return table().FieldByName(fields::kNumber).AsInteger(); }
    // NUMBER of the table's current message at each showing, in showing order.
    QList<int> shownNumbers() const {
        QList<int> numbers;
        for (const auto& s : alarm_->shown) {
            numbers << s.current;
        }
        return numbers;
    }

    AnsweringAlarmForm* alarm_ = nullptr;
    ReminderController* reminders_ = nullptr;
};

// QTEST_MAIN, not the GUI-less form, because the tests create and show widgets.
QTEST_MAIN(TestReminders)
#include "tst_reminders.moc"
