// The main window driven as a user drives it: typing into an empty view, the calendar, the
// message commands from the keys and the menus, the edit menu of the message box, and which
// keys go to the window and which to the field that has the focus.

#include "Clock.h"
#include "DataFile.h"
#include "DataFileSession.h"
#include "EditingController.h"
#include "ErrorReport.h"
#include "FrameController.h"
#include "MainU.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "MessageCommands.h"
#include "Screen.h"
#include "Settings.h"
#include "Skin.h"
#include "TrayController.h"
#include "TriggerAction.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCalendarWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace pinleaf;

namespace {

// All tests run at this fixed clock, set in init().
const QDate kToday(2026, 5, 20);
const QDateTime kNow(kToday, QTime(14, 30, 15, 500));
// The time stamp a message made at kNow is expected to carry. It is not kNow's time cut to whole
// seconds, so compare against this constant rather than formatting kNow.
const QString kStampNow = QStringLiteral("14:30:14");

Record message(int number, const QString& title, bool locked = false,
               QDate date = QDate(2026, 5, 1)) {
    return Record{number,
                  title,
                  QStringLiteral("text %1").arg(number),
                  date,
                  QStringLiteral("10:00:00"),
                  QStringLiteral("http://"),
                  locked,
                  false};
}

// Keeps the order of the list, so {3, 1, 2} is written unsorted and the window has to sort it
// itself.
std::vector<Record> messages(const QList<int>& numbers) {
    std::vector<Record> records;
    for (int n : numbers) {
        records.push_back(message(n, QStringLiteral("title %1").arg(n)));
    }
    return records;
}

// For {5, 6} this gives "(NUMBER <> 5) AND (NUMBER <> 6)". An empty list gives an empty string,
// which SetFilter receives as it is.
QString hidingFilter(const QList<int>& numbers) {
    QStringList terms;
    for (int n : numbers) {
        terms << QStringLiteral("(NUMBER <> %1)").arg(n);
    }
    return terms.join(QStringLiteral(" AND "));
}

}  // namespace

class TestCommands : public test::MainWindowFixture {
    Q_OBJECT

  private slots:
    void initTestCase() {
        setScreenSizeForTesting(QSize(1024, 768));
        // US English fixes the date forms the expected strings hold, such as "5/1/26" and
        // "Wednesday, March 4, 2026".
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init() {
        MainWindowFixture::init();
        leftoverErrorsFail_ = true;
        setNowForTesting(kNow);
        // An empty clipboard at the start keeps Paste disabled in the edit-menu test unless a row
        // puts text there.
        QGuiApplication::clipboard()->clear();
    }

    // --- Numbers of new messages ---

    void numbering_data() {
        // "view" numbers stay shown. "undocked" numbers are also written to the file but are
        // hidden by a filter and listed as undocked. "how" is type, calendar or insert. "number"
        // is the number the new message must get.
        QTest::addColumn<QList<int>>("view");
        QTest::addColumn<QList<int>>("undocked");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("number");

        QTest::newRow("typing, empty table") << QList<int>{} << QList<int>{} << "type" << 1;
        // Typing takes the lowest number no message has, shown or undocked. With 1, 2 and 4 taken,
        // that is 3.
        QTest::newRow("typing, 1 2 4 undocked")
            << QList<int>{} << QList<int>{1, 2, 4} << "type" << 3;
        QList<int> all;
        for (int n = 1; n <= 255; ++n) {
            all << n;
        }
        // With 1 to 255 all taken, the first free number is 256, so nothing stops at a byte-sized
        // limit.
        QTest::newRow("typing, 1 to 255 undocked") << QList<int>{} << all << "type" << 256;
        QTest::newRow("calendar, 1 undocked") << QList<int>{} << QList<int>{1} << "calendar" << 2;
        QTest::newRow("insert, empty table") << QList<int>{} << QList<int>{} << "insert" << 1;
        // Insert starts one above the highest shown number, or at 1 when none is shown. It then
        // steps past undocked numbers. Shown 1 to 3 gives 4, which is free. Shown 4 gives 5, but 5
        // and 6 are undocked, so the result is 7.
        QTest::newRow("insert, 1 2 3 shown, 5 undocked")
            << QList<int>{3, 1, 2} << QList<int>{5} << "insert" << 4;
        QTest::newRow("insert, 4 shown, 5 6 undocked")
            << QList<int>{4} << QList<int>{5, 6} << "insert" << 7;
        // A gap below the highest shown number is not filled: 1 and 9 shown give 10, not 2.
        QTest::newRow("insert, gaps below are not reused")
            << QList<int>{1, 9} << QList<int>{} << "insert" << 10;
        QTest::newRow("insert, 254 shown, 255 undocked")
            << QList<int>{254} << QList<int>{255} << "insert" << 256;
        // With nothing shown, insert starts at 1 and steps past the undocked 1 and 2, giving 3.
        QTest::newRow("insert, all undocked") << QList<int>{} << QList<int>{1, 2} << "insert" << 3;
    }

    void numbering() {
        QFETCH(QList<int>, view);
        QFETCH(QList<int>, undocked);
        QFETCH(QString, how);
        QFETCH(int, number);
        // Every number goes into the file. The calendar row needs the unfolded window, because the
        // calendar is shown only there.
        start(messages(view + undocked), /*extracted=*/how == QLatin1String("calendar"));
        for (int n : undocked) {
            window_->session().UndockedNumbers().insert(n);
        }
        // The filter hides the undocked numbers, so RecordCount counts only the shown ones. Each
        // entry point must add exactly one record.
        form_->ui().ClientDataSet1->SetFilter(hidingFilter(undocked));
        const int before = form_->ui().ClientDataSet1->RecordCount();

        if (how == QLatin1String("type")) {
            form_->ui().TitleEdit->setFocus();
            QTest::keyClick(form_->ui().TitleEdit, Qt::Key_N);
        } else if (how == QLatin1String("calendar")) {
            clickDay(15);
        } else {
            form_->ui().MessageMemo->setFocus();
            QTest::keyClick(form_->ui().MessageMemo, Qt::Key_Insert, Qt::ControlModifier);
        }
        QCOMPARE(form_->ui().ClientDataSet1->RecordCount(), before + 1);
        QCOMPARE(form_->ui().NumberText->text(), QString::number(number));
    }

    void blankRecordAmongMessagesTakesAnUnusedNumber_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("title") << "TitleEdit"
                               << "x"
                               << "note";
        QTest::newRow("message box, caret at the end") << "MessageMemo"
                                                       << ""
                                                       << "notex";
    }

    // The blank record has no number and holds only the text "note". Numbers 1 and 2 are taken, so
    // typing must give it 3.
    void blankRecordAmongMessagesTakesAnUnusedNumber() {
        // An exit with an empty table leaves a blank record (here with a text); messages
        // inserted later sit beside it. Typing into it must not give it a number that a
        // message already has, and the key lands where the caret stood.
        QFETCH(QString, field);
        Record blank(MessageFieldCount);
        blank[MESSAGE] = QStringLiteral("note");
        start({blank, message(1, QStringLiteral("one")), message(2, QStringLiteral("two"))});
        window_->commands().First1Click();
        QVERIFY(window_->editing().MessageIsBlank());
        auto* widget = form_->findChild<QWidget*>(field);
        widget->setFocus();
        // Put the caret at the end of the box for both rows. In the message box row, the X then
        // lands after "note", giving "notex".
        form_->ui().MessageMemo->moveCursor(QTextCursor::End);
        QTest::keyClick(widget, Qt::Key_X);
        QCOMPARE(form_->ui().NumberText->text(), QStringLiteral("3"));
        QTEST(form_->ui().TitleEdit->text(), "title");
        QTEST(form_->ui().MessageMemo->toPlainText(), "text");
        // Still three records: the typing filled the blank record instead of adding a new one.
        QCOMPARE(form_->ui().ClientDataSet1->RecordCount(), 3);
        // After the post, the former blank is listed as message 3 among 1 and 2.
        form_->ui().ClientDataSet1->Post();
        QCOMPARE(numbersInView(), (QList<int>{1, 2, 3}));
    }

    // 32767 is the largest signed 16-bit value. Insert starts above the highest shown number, so
    // it has nowhere to go, even though numbers below 5 are free.
    void insertAtTheNumberLimit() {
        start(messages({5, 32767}));
        QTest::keyClick(form_, Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(error_->shown,
                 QStringList{"No message number is free: the highest number, 32767, is in use."});
        QCOMPARE(numbersInView(), (QList<int>{5, 32767}));
        // The failed insert leaves the number order in place.
        QCOMPARE(form_->ui().ClientDataSet1->IndexName(), QStringLiteral("NumberAs"));
    }

    void insertKeepsTitleDescendingOrder() {
        TRegIniFile key(settings::kCompanyKey);
        // Sort on column 1, descending, before the window is made. The index name checked below,
        // "TitleDe", shows that this means titles, descending.
        key.WriteInteger(settings::kSection, settings::kSortOn.name, 1);
        key.WriteBool(settings::kSection, settings::kAscending.name, false);
        // Titles descending give C (2), B (1), A (3). That is why message 2 shows first.
        start({message(1, "B"), message(2, "C"), message(3, "A")});
        // The first message of the chosen order shows.
        QCOMPARE(form_->ui().NumberText->text(), QStringLiteral("2"));

        // The insert fills the new record with the current stamp, the default web address and
        // today's date, and keeps the chosen order.
        test::triggerAction(form_->ui().Insert1);
        QCOMPARE(form_->ui().NumberText->text(), QStringLiteral("4"));
        QCOMPARE(form_->ui().TitleEdit->text(), QString());
        QCOMPARE(form_->ui().TimeEdit->text(), kStampNow);
        QCOMPARE(form_->ui().ClientDataSet1->FieldByName("URL").AsString(),
                 QStringLiteral("http://"));
        QCOMPARE(form_->ui().ClientDataSet1->FieldByName("DATE").AsDate(), kToday);
        QCOMPARE(form_->ui().ClientDataSet1->IndexName(), QStringLiteral("TitleDe"));
        // Empty titles come last in descending order.
        QCOMPARE(numbersInView(), (QList<int>{2, 1, 3, 4}));
    }

    // --- Messages made by typing ---

    void typingMakesMessage_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QTime>("clock");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("url");

        // Most rows run at kNow. One row sets a clock 0.3 seconds after midnight, where the stamp
        // must still read 00:00:00.
        const QTime now = kNow.time();
        QTest::newRow("title") << "TitleEdit"
                               << "Hi" << now << "Hi"
                               << "" << kStampNow << "http://";
        QTest::newRow("title just after midnight") << "TitleEdit"
                                                   << "a" << QTime(0, 0, 0, 300) << "a"
                                                   << ""
                                                   << "00:00:00"
                                                   << "http://";
        QTest::newRow("message box") << "MessageMemo"
                                     << "m" << now << ""
                                     << "m" << kStampNow << "http://";
        // The time field is masked, so typing "09" fills only the hours, and the rest of the mask
        // stays blank.
        QTest::newRow("time") << "TimeEdit"
                              << "09" << now << ""
                              << ""
                              << "09:  :  "
                              << "http://";
        QTest::newRow("web address") << "UrlEdit"
                                     << "w" << now << ""
                                     << "" << kStampNow << "w";
        // The web address field drops a typed space. A space alone therefore leaves the new
        // message with an empty address.
        QTest::newRow("space into web address") << "UrlEdit"
                                                << " " << now << ""
                                                << "" << kStampNow << "";
        QTest::newRow("web address never takes a space") << "UrlEdit"
                                                         << "a b" << now << ""
                                                         << "" << kStampNow << "ab";
        // The typed strings "\x16" and "\x01" are markers for this test. The first means press
        // Ctrl+V; the second means call the line edit's own paste() with no key before it.
        QTest::newRow("paste into message box") << "MessageMemo"
                                                << "\x16" << now << ""
                                                << "pasted" << kStampNow << "http://";
        // The field's own right-click Paste: no key press comes first.
        QTest::newRow("title field's own Paste") << "TitleEdit"
                                                 << "\x01" << now << "pasted"
                                                 << "" << kStampNow << "http://";
    }

    void typingMakesMessage() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QTime, clock);
        setNowForTesting(QDateTime(kToday, clock));
        // An empty file and the unfolded window, so every field in the rows, including the
        // calendar side, is shown.
        start({}, /*extracted=*/true);
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        auto* widget = form_->findChild<QWidget*>(field);
        QVERIFY(widget && widget->isVisible());
        widget->setFocus();
        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            // Caret at the start of a line edit. For the web address rows, this puts typed text
            // before anything the field may already hold.
            line->setCursorPosition(0);
        }
        if (typed == QLatin1String("\x16")) {
            QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
        } else if (typed == QLatin1String("\x01")) {
            qobject_cast<QLineEdit*>(widget)->paste();
        } else {
            QTest::keyClicks(widget, typed);
        }

        TClientDataSet& table = *form_->ui().ClientDataSet1;
        QCOMPARE(table.RecordCount(), 1);
        QCOMPARE(table.FieldByName("NUMBER").AsInteger(), 1);
        QCOMPARE(table.FieldByName("DATE").AsDate(), kToday);
        QTEST(table.FieldByName("TITLE").AsString(), "title");
        QTEST(table.FieldByName("MESSAGE").AsString(), "text");
        QTEST(table.FieldByName("TIME").AsString(), "time");
        QTEST(table.FieldByName("URL").AsString(), "url");
        QVERIFY(!table.FieldByName("LOCKED").AsBoolean());
        QVERIFY(!table.FieldByName("FINISHED").AsBoolean());
    }

    void typedMessageReachesDataFile() {
        start({});
        form_->ui().TitleEdit->setFocus();
        QTest::keyClicks(form_->ui().TitleEdit, QStringLiteral("First"));
        // Closing the form is what writes the table to the data file that is read below.
        form_->close();
        const auto records = datafile::read(QStringLiteral("Pinleaf.cds"));
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(std::get<int>(records[0][NUMBER]), 1);
        QCOMPARE(std::get<QString>(records[0][TITLE]), QStringLiteral("First"));
        QCOMPARE(std::get<QString>(records[0][TIME]), kStampNow);
    }

    // --- The calendar ---

    void calendar_data() {
        // "empty" starts with no message instead of message 1 (dated 1 May). "count" and "date"
        // are the record count and the current message's date afterwards.
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("click");  // a day number, or "next month"
        QTest::addColumn<int>("count");
        QTest::addColumn<QDate>("date");

        // Clicking another day with a message current moves that message to the day; no new
        // message is made.
        QTest::newRow("other day") << false << "15" << 1 << QDate(2026, 5, 15);
        // The page already selects today, so clicking today is no change. The message keeps 1 May.
        QTest::newRow("today") << false << "20" << 1 << QDate(2026, 5, 1);
        QTest::newRow("month arrow") << false << "next month" << 1 << QDate(2026, 5, 1);
        // In an empty view, clicking a day other than the selected one makes a new message dated
        // that day.
        QTest::newRow("other day, empty view") << true << "15" << 1 << QDate(2026, 5, 15);
        // In an empty view, clicking the already selected day makes nothing.
        QTest::newRow("today, empty view") << true << "20" << 0 << QDate();
    }

    void calendar() {
        QFETCH(bool, empty);
        QFETCH(QString, click);
        start(empty ? std::vector<Record>{} : std::vector<Record>{message(1, "one")}, true);
        QVERIFY(form_->ui().MonthCalendarPanel->isVisible());
        // Clicking today's day only works when the page shows today.
        form_->ui().MonthCalendarPanel->setSelectedDate(kToday);
        if (click == QLatin1String("next month")) {
            auto* arrow = form_->ui().MonthCalendarPanel->MonthCalendar1()->findChild<QToolButton*>(
                "qt_calendar_nextmonth");
            QVERIFY(arrow);
            QTest::mouseClick(arrow, Qt::LeftButton);
        } else {
            clickDay(click.toInt());
        }
        TClientDataSet& table = *form_->ui().ClientDataSet1;
        QTEST(table.RecordCount(), "count");
        // Browse state afterwards: any change the click made has already been posted.
        QCOMPARE(table.State(), DataSetState::Browse);
        if (table.RecordCount() > 0) {
            QTEST(table.FieldByName("DATE").AsDate(), "date");
            QCOMPARE(table.FieldByName("NUMBER").AsInteger(), 1);
            QVERIFY(!table.FieldByName("TIME").AsString().isEmpty());
        }
    }

    void calendarMadeWhenFirstShown() {
        // The message's date is in January, so a calendar built on opening would show a different
        // month from today's.
        start({message(1, "one", false, QDate(2026, 1, 2))});
        TMonthCalendarPanel* panel = form_->ui().MonthCalendarPanel;
        // The compact window has no calendar to show: none is built, the date is kept.
        QVERIFY(!panel->CalendarMade());
        QCOMPARE(panel->selectedDate(), QDate(2026, 1, 2));
        // Unfolded, the calendar shows the current message's date, between the message and
        // the time in the tab order.
        QTest::mouseClick(form_->ui().UpDownImage, Qt::LeftButton);
        QVERIFY(panel->isVisible());
        QVERIFY(panel->CalendarMade());
        QCOMPARE(panel->MonthCalendar1()->objectName(), QStringLiteral("MonthCalendar1"));
        QCOMPARE(panel->MonthCalendar1()->selectedDate(), QDate(2026, 1, 2));
        form_->ui().MessageMemo->setFocus();
        // Tab from the message box and Shift+Tab from the time field must both land inside the
        // calendar. This places it between the two in the tab order.
        QTest::keyClick(form_->ui().MessageMemo, Qt::Key_Tab);
        QVERIFY(panel->MonthCalendar1()->isAncestorOf(QApplication::focusWidget()));
        form_->ui().TimeEdit->setFocus();
        QTest::keyClick(form_->ui().TimeEdit, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(panel->MonthCalendar1()->isAncestorOf(QApplication::focusWidget()));
    }

    void calendarFollowsCurrentMessage() {
        start({message(1, "one", false, QDate(2026, 1, 2)),
               message(2, "two", false, QDate(2026, 3, 4))},
              true);
        QCOMPARE(form_->ui().MonthCalendarPanel->selectedDate(), QDate(2026, 1, 2));
        // Ctrl+PgDown makes message 2 current; its date (4 March) must follow into the calendar.
        QTest::keyClick(form_, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(form_->ui().MonthCalendarPanel->selectedDate(), QDate(2026, 3, 4));
        // The window's date line keeps the long form.
        QCOMPARE(form_->ui().DateText->text(), QStringLiteral("Wednesday, March 4, 2026"));
    }

    // --- Moving through the view ---

    void navigation_data() {
        // "how" is one of three things: a key sequence starting with "Ctrl+", the name of a
        // page-turn picture, or the name of a menu action. The view holds messages 1 to 4 in
        // number order.
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("to");

        QTest::newRow("first") << 3 << "Ctrl+Home" << 1;
        QTest::newRow("last") << 1 << "Ctrl+End" << 4;
        QTest::newRow("next") << 2 << "Ctrl+PgDown" << 3;
        QTest::newRow("prior") << 2 << "Ctrl+PgUp" << 1;
        // At either end of the view, the move does nothing, and the current message stays.
        QTest::newRow("next on the last stays") << 4 << "Ctrl+PgDown" << 4;
        QTest::newRow("prior on the first stays") << 1 << "Ctrl+PgUp" << 1;
        QTest::newRow("next picture") << 2 << "PageTurnNextImage" << 3;
        QTest::newRow("prior picture") << 2 << "PageTurnPrevImage" << 1;
        QTest::newRow("next menu entry") << 2 << "Next1" << 3;
        QTest::newRow("last menu entry") << 2 << "Last1" << 4;
    }

    void navigation() {
        QFETCH(int, from);
        QFETCH(QString, how);
        start(messages({1, 2, 3, 4}));
        // FindKey makes the starting message current before the move.
        QVERIFY(form_->ui().ClientDataSet1->FindKey(from));
        if (how.startsWith(QLatin1String("Ctrl+"))) {
            form_->ui().TitleEdit->setFocus();
            QTest::keySequence(form_->ui().TitleEdit, QKeySequence(how));
        } else if (auto* image = form_->findChild<QLabel*>(how)) {
            QVERIFY(image->isVisible());
            QCOMPARE(image->size(), QSize(16, 16));
            QCOMPARE(image->cursor().shape(), Qt::PointingHandCursor);
            QCOMPARE(image->toolTip(), how.contains(QLatin1String("Next"))
                                           ? QStringLiteral("Next message")
                                           : QStringLiteral("Prior message"));
            QTest::mouseClick(image, Qt::LeftButton);
        } else {
            test::triggerAction(form_->findChild<QAction*>(how));
        }
        QTEST(form_->ui().NumberText->text().toInt(), "to");
    }

    void pageTurnPicturesFollowLayout_data() {
        QTest::addColumn<bool>("extracted");
        QTest::addColumn<int>("top");
        // Only the pictures' top edge depends on the layout: 378 compact, 558 unfolded. The
        // calendar panel keeps one geometry and is only shown or hidden.
        QTest::newRow("compact") << false << 378;
        QTest::newRow("extracted") << true << 558;
    }

    void pageTurnPicturesFollowLayout() {
        QFETCH(bool, extracted);
        QFETCH(int, top);
        start({}, extracted);
        QCOMPARE(form_->ui().PageTurnPrevImage->geometry(), QRect(8, top, 16, 16));
        QCOMPARE(form_->ui().PageTurnNextImage->geometry(), QRect(183, top, 16, 16));
        QCOMPARE(form_->ui().MonthCalendarPanel->isVisible(), extracted);
        QCOMPARE(form_->ui().MonthCalendarPanel->geometry(), QRect(8, 293, 191, 152));
    }

    // --- Delete, locked, completed ---

    void deleteMessage_data() {
        // Messages 1 to 3 exist, and message "current" is the one deleted. Each answer is used by
        // one question in turn, and "asked" lists the questions expected.
        QTest::addColumn<QList<int>>("locked");  // numbers of locked messages among 1, 2, 3
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QList<int>>("remaining");
        QTest::addColumn<int>("after");  // current afterwards
        QTest::addColumn<bool>("lockedAfter");

        // The date form follows the US English locale set in initTestCase.
        const QString ask =
            QStringLiteral("Do you really want to delete message %1 made on 5/1/26 at 10:00:00?");
        const QString unlock =
            QStringLiteral("Message %1 is locked.\rDo you want to unlock this message now?");
        // After a delete, the next message in the order becomes current. With none after it, the
        // one before does, as the third row shows.
        QTest::newRow("yes: the next becomes current")
            << QList<int>{} << 2 << QList<bool>{true} << QStringList{ask.arg(2)} << QList<int>{1, 3}
            << 3 << false;
        QTest::newRow("no: nothing changes")
            << QList<int>{} << 2 << QList<bool>{false} << QStringList{ask.arg(2)}
            << QList<int>{1, 2, 3} << 2 << false;
        QTest::newRow("last of the order: the one before becomes current")
            << QList<int>{} << 3 << QList<bool>{true} << QStringList{ask.arg(3)} << QList<int>{1, 2}
            << 2 << false;
        // Deleting 1 makes the locked 2 current, yet only the delete question is asked. A locked
        // message becomes current without any further question.
        QTest::newRow("locked successor: no further question")
            << QList<int>{2} << 1 << QList<bool>{true} << QStringList{ask.arg(1)}
            << QList<int>{2, 3} << 2 << true;
        // Deleting a locked message asks to unlock it instead. Either answer keeps the message;
        // only a yes clears its lock.
        QTest::newRow("locked, yes: unlocked and kept")
            << QList<int>{2} << 2 << QList<bool>{true} << QStringList{unlock.arg(2)}
            << QList<int>{1, 2, 3} << 2 << false;
        QTest::newRow("locked, no: stays locked")
            << QList<int>{2} << 2 << QList<bool>{false} << QStringList{unlock.arg(2)}
            << QList<int>{1, 2, 3} << 2 << true;
    }

    void deleteMessage() {
        QFETCH(QList<int>, locked);
        QFETCH(int, current);
        QFETCH(QList<bool>, answers);
        std::vector<Record> records;
        for (int n : {1, 2, 3}) {
            records.push_back(message(n, QStringLiteral("m%1").arg(n), locked.contains(n)));
        }
        start(records);
        QVERIFY(form_->ui().ClientDataSet1->FindKey(current));
        // The test's confirmation records each question it is asked and returns the prepared
        // answers in order.
        confirm_->answers = answers;
        // Ctrl+Del in the message box is the window's delete, not the box's word deletion.
        form_->ui().MessageMemo->setFocus();
        QTest::keyClick(form_->ui().MessageMemo, Qt::Key_Delete, Qt::ControlModifier);

        QTEST(confirm_->asked, "asked");
        QTEST(form_->ui().NumberText->text().toInt(), "after");
        // The menu's check mark and the stored field must agree.
        QTEST(form_->ui().Locked1->isChecked(), "lockedAfter");
        QTEST(form_->ui().ClientDataSet1->FieldByName("LOCKED").AsBoolean(), "lockedAfter");
        QTEST(numbersInView(), "remaining");
    }

    void deletingTheOnlyMessageLeavesBlankView() {
        start({message(1, "one", false, QDate(2026, 1, 2))}, true);
        QCOMPARE(form_->ui().MonthCalendarPanel->selectedDate(), QDate(2026, 1, 2));
        confirm_->answers = {true};
        QTest::keyClick(form_, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(form_->ui().ClientDataSet1->RecordCount(), 0);
        QVERIFY(window_->editing().MessageIsBlank());
        // With no message left, the calendar falls back to today, and the fields are blank.
        QCOMPARE(form_->ui().MonthCalendarPanel->selectedDate(), kToday);
        QCOMPARE(form_->ui().TitleEdit->text(), QString());
    }

    void deleteStoresTypedTextFirst() {
        start(messages({1, 2}));
        form_->ui().TitleEdit->setFocus();
        form_->ui().TitleEdit->selectAll();
        QTest::keyClicks(form_->ui().TitleEdit, QStringLiteral("edited"));
        confirm_->answers = {false};
        // The typed title is stored before the question is asked. Even after a no, the edit stays,
        // and the table is back in Browse.
        QTest::keyClick(form_->ui().TitleEdit, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(form_->ui().ClientDataSet1->State(), DataSetState::Browse);
        QCOMPARE(form_->ui().ClientDataSet1->FieldByName("TITLE").AsString(),
                 QStringLiteral("edited"));
    }

    void deleteActsOnTheMessageAsked() {
        // While the question waits, a timer (the reminder check) may make another message
        // current; the yes still deletes the message it was given for.
        start(messages({1, 2, 3}));
        QVERIFY(form_->ui().ClientDataSet1->FindKey(2));
        confirm_->answers = {true};
        // Runs while the question is pending and makes message 3 current. The delete must still
        // remove 2.
        confirm_->whileAsking = [this] { form_->ui().ClientDataSet1->Last(); };
        window_->commands().Delete1Click();
        QCOMPARE(numbersInView(), (QList<int>{1, 3}));
    }

    void completedAndLocked() {
        start(messages({1, 2}));
        QVERIFY(!form_->ui().MessageMemo->font().strikeOut());
        form_->ui().MessageMemo->setFocus();
        // Ctrl+M marks the message completed, shown as struck-out text. The key must add nothing
        // to the box's text.
        QTest::keyClick(form_->ui().MessageMemo, Qt::Key_M, Qt::ControlModifier);
        QVERIFY(form_->ui().MessageMemo->font().strikeOut());
        QVERIFY(form_->ui().Finished1->isChecked());
        QCOMPARE(form_->ui().ClientDataSet1->State(), DataSetState::Browse);
        QCOMPARE(form_->ui().MessageMemo->toPlainText(), QStringLiteral("text 1"));

        test::triggerAction(form_->ui().Locked1);
        QVERIFY(form_->ui().Locked1->isChecked());
        QVERIFY(form_->ui().ClientDataSet1->FieldByName("LOCKED").AsBoolean());

        // Completed and locked belong to each message. Moving to message 2 shows neither, and
        // moving back then toggles completed off for message 1.
        QTest::keyClick(form_->ui().MessageMemo, Qt::Key_PageDown, Qt::ControlModifier);
        QVERIFY(!form_->ui().MessageMemo->font().strikeOut());
        QVERIFY(!form_->ui().Finished1->isChecked() && !form_->ui().Locked1->isChecked());

        QTest::keyClick(form_->ui().MessageMemo, Qt::Key_PageUp, Qt::ControlModifier);
        QTest::keyClick(form_->ui().MessageMemo, Qt::Key_M, Qt::ControlModifier);
        QVERIFY(!form_->ui().MessageMemo->font().strikeOut());
        QVERIFY(!form_->ui().ClientDataSet1->FieldByName("FINISHED").AsBoolean());
    }

    void commandsNeedingMessageDoNothingOnEmptyView_data() {
        QTest::addColumn<QString>("keys");
        QTest::newRow("locked") << "Ctrl+L";
        QTest::newRow("completed") << "Ctrl+M";
        QTest::newRow("delete") << "Ctrl+Del";
        QTest::newRow("next") << "Ctrl+PgDown";
        QTest::newRow("first") << "Ctrl+Home";
    }

    void commandsNeedingMessageDoNothingOnEmptyView() {
        QFETCH(QString, keys);
        start({});
        form_->ui().TitleEdit->setFocus();
        // The key sequence is sent to the focused title field, so it has to pass through the field
        // to reach the window's commands.
        QTest::keySequence(form_->ui().TitleEdit, QKeySequence(keys));
        QCOMPARE(form_->ui().ClientDataSet1->RecordCount(), 0);
        QCOMPARE(form_->ui().ClientDataSet1->State(), DataSetState::Browse);
        QVERIFY(confirm_->asked.isEmpty());
        QVERIFY(!form_->ui().Locked1->isChecked() && !form_->ui().Finished1->isChecked());
        // The menu entries, clicked though disabled by their submenu, do nothing either.
        test::triggerAction(form_->ui().Locked1);
        test::triggerAction(form_->ui().Finished1);
        QVERIFY(!form_->ui().Locked1->isChecked() && !form_->ui().Finished1->isChecked());
        QCOMPARE(form_->ui().ClientDataSet1->RecordCount(), 0);
    }

    // --- Submenus ---

    void submenuEnabling_data() {
        // "full" gives one message instead of none. "atDefaultPlace" leaves the window where it
        // opened, at (807, 10) on the 1024×768 screen.
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("atDefaultPlace");
        QTest::newRow("empty view, default place") << false << true;
        QTest::newRow("full view, moved") << true << false;
    }

    void submenuEnabling() {
        QFETCH(bool, full);
        QFETCH(bool, atDefaultPlace);
        start(full ? messages({1}) : std::vector<Record>{});
        QCOMPARE(form_->pos(), QPoint(807, 10));
        if (!atDefaultPlace) {
            // A move of a few pixels is enough to count as away from the default place.
            form_->move(800, 10);
        }
        // Start from the opposite of what is expected, to see the opening set it.
        for (QAction* entry : form_->ui().Message1->actions() + form_->ui().Sendto1->actions()) {
            entry->setEnabled(!full);
        }
        form_->ui().DefaultPosition1->setEnabled(atDefaultPlace);

        // The enabling holds while the submenu shows.
        form_->ui().Message1->popup(QPoint(0, 0));
        // These entries need a current message and follow "full". First, Last and Insert stay
        // enabled even in an empty view.
        for (const char* name : {"Next1", "Prior1", "Delete1", "Print1", "PrintAll1", "Locked1",
                                 "Finished1", "Undock2"}) {
            QVERIFY2(form_->findChild<QAction*>(name)->isEnabled() == full, name);
        }
        for (const char* name : {"First1", "Last1", "Insert1"}) {
            QVERIFY2(form_->findChild<QAction*>(name)->isEnabled(), name);
        }
        form_->ui().Message1->hide();

        form_->ui().Extra1->popup(QPoint(0, 0));
        // Moving back to the default place is offered only when the window is elsewhere. The two
        // e-mail entries need a message.
        QCOMPARE(form_->ui().DefaultPosition1->isEnabled(), !atDefaultPlace);
        QCOMPARE(form_->ui().Emailaddress1->isEnabled(), full);
        QCOMPARE(form_->ui().Emailaddressasfile1->isEnabled(), full);
        form_->ui().Extra1->hide();

        // Closed, the entries are enabled again, so that their keys act.
        for (QAction* entry : form_->ui().Message1->actions() + form_->ui().Extra1->actions()) {
            QVERIFY2(entry->isEnabled(), qPrintable(entry->objectName()));
        }
    }

    void keysActWhateverTheEnabling() {
        start({});
        // Opening and closing the submenu on an empty view disables Finished1 while open and
        // enables it again on close. Its key must then work on the message that Ctrl+Insert makes.
        form_->ui().Message1->popup(QPoint(0, 0));
        QVERIFY(!form_->ui().Finished1->isEnabled());
        form_->ui().Message1->hide();
        QTest::keyClick(form_, Qt::Key_Insert, Qt::ControlModifier);
        QTest::keyClick(form_, Qt::Key_M, Qt::ControlModifier);
        QVERIFY(form_->ui().ClientDataSet1->FieldByName("FINISHED").AsBoolean());
    }

    void mainMenuLayout() {
        start({});
        QStringList shown;
        for (QAction* entry : form_->ui().Message1->actions()) {
            shown << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
        }
        QCOMPARE(shown,
                 (QStringList{"&First\tCtrl+Home", "P&rior\tCtrl+PgUp", "&Next\tCtrl+PgDn",
                              "&Last\tCtrl+End", "&Find...\tCtrl+F", "-", "&Insert\tCtrl+Ins",
                              "&Delete\tCtrl+Del", "-", "&Print\tCtrl+P", "Prin&t All", "-",
                              "L&ocked\tCtrl+L", "Co&mpleted\tCtrl+M", "-", "&Undock\tCtrl+N"}));
        // One action per command: the visible entry carries the key the label names (Qt's
        // own name of the key is never added to the label), and the hidden key menu holds the
        // same action.
        QList<QKeySequence> keys;
        // Print All is the one entry without a shortcut. That is the empty key sequence in the
        // expected list, and the only entry skipped by the hidden-menu check.
        for (QAction* entry : form_->ui().Message1->actions()) {
            if (!entry->isSeparator()) {
                keys << entry->shortcut();
                if (!entry->shortcut().isEmpty()) {
                    QVERIFY(!entry->isShortcutVisibleInContextMenu());
                    QVERIFY2(form_->ui().Message2->actions().contains(entry),
                             qPrintable(entry->objectName()));
                }
            }
        }
        QCOMPARE(
            keys,
            (QList<QKeySequence>{
                QKeySequence(Qt::CTRL | Qt::Key_Home), QKeySequence(Qt::CTRL | Qt::Key_PageUp),
                QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::CTRL | Qt::Key_End),
                QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::CTRL | Qt::Key_Insert),
                QKeySequence(Qt::CTRL | Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_P),
                QKeySequence(), QKeySequence(Qt::CTRL | Qt::Key_L),
                QKeySequence(Qt::CTRL | Qt::Key_M), QKeySequence(Qt::CTRL | Qt::Key_N)}));
        // These two actions are not in the message menu, but they still carry their keys.
        QCOMPARE(form_->findChild<QAction*>("Tab1")->shortcut(),
                 QKeySequence(Qt::CTRL | Qt::Key_I));
        QCOMPARE(form_->findChild<QAction*>("FindNext1")->shortcut(), QKeySequence(Qt::Key_F3));
    }

    // --- The message box's edit menu ---

    void editMenuEnabling_data() {
        QTest::addColumn<bool>("message");
        QTest::addColumn<bool>("select");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<bool>("typed");
        // The letters follow the key on the next line. Each row lists the entries expected to be
        // enabled.
        QTest::addColumn<QString>("enabled");  // letters of the enabled entries

        // U undo, T cut, C copy, P paste, A clear, S select all, N undock
        QTest::newRow("empty view") << false << false << false << false << "A";
        QTest::newRow("empty view, text on the clipboard")
            << false << false << true << false << "PA";
        // A message with no selection, no clipboard text and no typing leaves Undo, Cut, Copy and
        // Paste disabled. Clear, Select All and Undock stay enabled.
        QTest::newRow("message") << true << false << false << false << "ASN";
        QTest::newRow("selection") << true << true << false << false << "TCASN";
        // Typing makes Undo available, and clipboard text makes Paste available. Without a
        // selection, Cut and Copy stay disabled.
        QTest::newRow("after typing") << true << false << true << true << "UPASN";
    }

    void editMenuEnabling() {
        QFETCH(bool, message);
        QFETCH(bool, select);
        QFETCH(bool, clipboard);
        QFETCH(bool, typed);
        QFETCH(QString, enabled);
        start(message ? messages({1}) : std::vector<Record>{});
        if (clipboard) {
            QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
        }
        QPlainTextEdit* memo = form_->ui().MessageMemo;
        memo->setFocus();
        memo->moveCursor(QTextCursor::End);
        if (select) {
            // From the end of "text 1", this selects the last word, "1".
            memo->moveCursor(QTextCursor::StartOfWord, QTextCursor::KeepAnchor);
        }
        if (typed) {
            QTest::keyClick(memo, Qt::Key_X);
        }
        // A right-click on the box opens its edit menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                memo->viewport()->mapToGlobal(QPoint(5, 5)));
        // The event is delivered to the viewport, as a real right-click would be. The menu may
        // open after the event returns, so its appearance is waited for.
        QCoreApplication::sendEvent(memo->viewport(), &event);
        QTRY_VERIFY(form_->ui().PopupMenu3->isVisible());
        form_->ui().PopupMenu3->hide();

        const QList<std::pair<QChar, QAction*>> entries = {
            {'U', form_->ui().Undo1},  {'T', form_->ui().Cut1},   {'C', form_->ui().Copy1},
            {'P', form_->ui().Paste1}, {'A', form_->ui().Clear1}, {'S', form_->ui().SelectAll1},
            {'N', form_->ui().Undock1}};
        // The enabling is read after the menu has been hidden, so it has to outlast the menu being
        // shown.
        for (const auto& [letter, action] : entries) {
            QVERIFY2(action->isEnabled() == enabled.contains(letter),
                     qPrintable(action->objectName()));
        }
        QStringList captions;
        for (QAction* entry : form_->ui().PopupMenu3->actions()) {
            captions << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
        }
        QCOMPARE(captions, (QStringList{"&Undo", "-", "Cu&t", "&Copy", "&Paste", "Cle&ar", "-",
                                        "Select &All", "-", "U&ndock"}));
    }

    void clear_data() {
        // The message text is "text 1", six characters, with the caret at "caret" and "selected"
        // characters selected after it.
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("selected");  // characters after the caret
        QTest::addColumn<QString>("text");

        // Delete at caret 0 removes the "t". Caret 1 with 3 selected removes "ext", leaving "t 1".
        // At caret 6, the end, nothing is removed.
        QTest::newRow("character after the caret") << 0 << 0 << "ext 1";
        QTest::newRow("selection") << 1 << 3 << "t 1";
        QTest::newRow("at the end: nothing") << 6 << 0 << "text 1";
    }

    void clear() {
        QFETCH(int, caret);
        QFETCH(int, selected);
        start(messages({1}));
        // Counts the writes of the table, so the test can check that a Delete that removes nothing
        // writes nothing.
        QSignalSpy posted(form_->ui().ClientDataSet1, &TClientDataSet::tableChanged);
        QPlainTextEdit* memo = form_->ui().MessageMemo;
        memo->setFocus();
        QTextCursor cursor = memo->textCursor();
        cursor.setPosition(caret);
        cursor.setPosition(caret + selected, QTextCursor::KeepAnchor);
        memo->setTextCursor(cursor);
        QTest::keyClick(memo, Qt::Key_Delete);
        QTEST(memo->toPlainText(), "text");
        QTEST(form_->ui().ClientDataSet1->FieldByName("MESSAGE").AsString(), "text");
        // Stored at once; when nothing was deleted, there is nothing to write.
        QCOMPARE(form_->ui().ClientDataSet1->State(), DataSetState::Browse);
        // For the rows above, this is 1 for the first two rows and 0 for the caret-at-end row.
        QCOMPARE(posted.count(), selected > 0 || caret < 6 ? 1 : 0);
    }

    // --- Which keys go where ---

    void keyPrecedence_data() {
        // Message 2 is current at the start. "current" and "locked" describe message 2, or
        // whichever message is current after the key. "selected" and "fieldText" are compared only
        // for line edits and the message box, so the calendar row's empty strings are never
        // checked.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("selected");   // selected text of the field afterwards
        QTest::addColumn<QString>("fieldText");  // the field's text afterwards
        QTest::addColumn<bool>("locked");

        // Window keys that a field would use for itself (Ctrl+Home, Ctrl+End, Ctrl+PgUp,
        // Ctrl+PgDown and Ctrl+L) go to the window in every field, including the calendar's own
        // view.
        QTest::newRow("Ctrl+Home in the box: first message") << "MessageMemo"
                                                             << "Ctrl+Home" << 1 << ""
                                                             << "text 1" << false;
        QTest::newRow("Ctrl+End in the title: last message") << "TitleEdit"
                                                             << "Ctrl+End" << 3 << ""
                                                             << "title 3" << false;
        QTest::newRow("Ctrl+PgUp in the calendar: prior message") << "qt_calendar_calendarview"
                                                                  << "Ctrl+PgUp" << 1 << ""
                                                                  << "" << false;
        QTest::newRow("Ctrl+PgDown in the web address: next message") << "UrlEdit"
                                                                      << "Ctrl+PgDown" << 3 << ""
                                                                      << "http://" << false;
        QTest::newRow("Ctrl+L in the box: locked") << "MessageMemo"
                                                   << "Ctrl+L" << 2 << ""
                                                   << "text 2" << true;
        // Ctrl+A stays with the field. It selects the field's whole text and changes neither the
        // current message nor the stored text.
        QTest::newRow("Ctrl+A in the box: the box's select all") << "MessageMemo"
                                                                 << "Ctrl+A" << 2 << "text 2"
                                                                 << "text 2" << false;
        QTest::newRow("Ctrl+A in the title: select all") << "TitleEdit"
                                                         << "Ctrl+A" << 2 << "title 2"
                                                         << "title 2" << false;
        QTest::newRow("Ctrl+A in the time field: select all") << "TimeEdit"
                                                              << "Ctrl+A" << 2 << "10:00:00"
                                                              << "10:00:00" << false;
        QTest::newRow("Ctrl+I in the box is taken") << "MessageMemo"
                                                    << "Ctrl+I" << 2 << ""
                                                    << "text 2" << false;
        QTest::newRow("Ctrl+I in the title is taken") << "TitleEdit"
                                                      << "Ctrl+I" << 2 << ""
                                                      << "title 2" << false;
    }

    void keyPrecedence() {
        QFETCH(QString, field);
        QFETCH(QString, keys);
        start(messages({1, 2, 3}), /*extracted=*/true);
        QVERIFY(form_->ui().ClientDataSet1->FindKey(2));
        auto* widget = form_->findChild<QWidget*>(field);
        QVERIFY(widget && widget->isVisible());
        widget->setFocus();
        QVERIFY(widget->hasFocus());
        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            // The caret starts at the end, so a field-level Ctrl+Home or Ctrl+A would visibly move
            // or select.
            line->end(false);
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
            memo->moveCursor(QTextCursor::End);
        }
        QTest::keySequence(widget, QKeySequence(keys));

        QTEST(form_->ui().NumberText->text().toInt(), "current");
        QTEST(form_->ui().ClientDataSet1->FieldByName("LOCKED").AsBoolean(), "locked");
        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            QTEST(line->selectedText(), "selected");
            QTEST(line->text(), "fieldText");
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
            QTEST(memo->textCursor().selectedText(), "selected");
            QTEST(memo->toPlainText(), "fieldText");
        }
    }

    // --- A user's first session ---

    void firstSession() {
        start({});
        // Type a title into the empty window: message 1.
        form_->ui().TitleEdit->setFocus();
        QTest::keyClicks(form_->ui().TitleEdit, QStringLiteral("Shopping"));
        QCOMPARE(form_->ui().NumberText->text(), QStringLiteral("1"));
        // Insert message 2 and write into it.
        QTest::keyClick(form_->ui().TitleEdit, Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(form_->ui().NumberText->text(), QStringLiteral("2"));
        QTest::keyClicks(form_->ui().TitleEdit, QStringLiteral("Call Ann"));
        // Browse back and forth.
        QTest::keyClick(form_->ui().TitleEdit, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(form_->ui().TitleEdit->text(), QStringLiteral("Shopping"));
        QTest::keyClick(form_->ui().TitleEdit, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(form_->ui().TitleEdit->text(), QStringLiteral("Call Ann"));
        // Complete and lock message 2; its delete only offers to unlock it.
        QTest::keyClick(form_->ui().TitleEdit, Qt::Key_M, Qt::ControlModifier);
        QVERIFY(form_->ui().MessageMemo->font().strikeOut());
        QTest::keyClick(form_->ui().TitleEdit, Qt::Key_L, Qt::ControlModifier);
        confirm_->answers = {false};
        QTest::keyClick(form_->ui().TitleEdit, Qt::Key_Delete, Qt::ControlModifier);
        // Message 2 is locked, so the delete only offers an unlock. The "no" keeps both messages.
        QCOMPARE(confirm_->asked.last(),
                 QStringLiteral("Message 2 is locked.\rDo you want to unlock this message now?"));
        QCOMPARE(form_->ui().ClientDataSet1->RecordCount(), 2);
        // The window manager gives the window back its activation when the dialog closes;
        // the offscreen platform leaves that to the user.
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_));
        // Delete message 1.
        QTest::keyClick(form_->ui().TitleEdit, Qt::Key_PageUp, Qt::ControlModifier);
        confirm_->answers = {true};
        QTest::keyClick(form_->ui().TitleEdit, Qt::Key_Delete, Qt::ControlModifier);
        // Message 1 was made by typing today, so its question names 5/20/26 and the kStampNow
        // stamp, not the defaults of message().
        QCOMPARE(confirm_->asked.last(),
                 QStringLiteral("Do you really want to delete message 1 made on 5/20/26 at %1?")
                     .arg(kStampNow));
        // Message 1 was the first in the order, so message 2, the next, becomes current after it
        // is deleted.
        QCOMPARE(form_->ui().TitleEdit->text(), QStringLiteral("Call Ann"));
        form_->close();

        const auto records = datafile::read(QStringLiteral("Pinleaf.cds"));
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(std::get<int>(records[0][NUMBER]), 2);
        QCOMPARE(std::get<QString>(records[0][TITLE]), QStringLiteral("Call Ann"));
        QCOMPARE(std::get<bool>(records[0][LOCKED]), true);
        // The one message left was saved with both its locked and completed marks.
        QCOMPARE(std::get<bool>(records[0][FINISHED]), true);
    }

  private:
    // Writes the records and the settings, the file's location and whether the window opens
    // unfolded, before the window is made, so it opens that file in that layout.
    void start(const std::vector<Record>& records, bool extracted = false) {
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
        datafile::write(path, records);
        TRegIniFile key(settings::kCompanyKey);
        key.WriteString(settings::kSection, settings::kFileLocation.name, path);
        key.WriteBool(settings::kSection, settings::kExtracted.name, extracted);
        makeWindow();
        QVERIFY(form_->isVisible());
        // Key clicks go to the active window, so the tests wait for activation before sending any.
        QVERIFY(QTest::qWaitForWindowActive(form_));
    }

    // Clicks the day `day` of the month the calendar shows.
    void clickDay(int day) {
        auto* view = form_->ui().MonthCalendarPanel->MonthCalendar1()->findChild<QTableView*>(
            "qt_calendar_calendarview");
        QVERIFY(view && view->isVisible());
        QAbstractItemModel* model = view->model();
        // Days before the 22nd stand once in the month's first weeks; search from the top.
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                // Row 0 and column 0 are headers, not days. The shown month's own days in rows 1
                // and 2 end by the 14th, so a day of 22 or more there belongs to the month before
                // and is skipped. With 28 as an example, the match must come from row 3 or later.
                if (row > 0 && column > 0 && index.data().toInt() == day && (day < 22 || row > 2)) {
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                                      view->visualRect(index).center());
                    return;
                }
            }
        }
        QFAIL("no such day on the page");
    }

    // Leaves the table past its last record. Call this only where the current message no longer
    // matters, as after the checks above.
    QList<int> numbersInView() {
        QList<int> numbers;
        TClientDataSet& table = *form_->ui().ClientDataSet1;
        // Walks the view in its current order and filter, so the result shows both what is left
        // and how it is sorted.
        for (table.First(); !table.Eof(); table.Next()) {
            numbers << table.FieldByName("NUMBER").AsInteger();
        }
        return numbers;
    }
};

// Each _data slot feeds rows to the test slot of the same name, and QFETCH and QTEST read those
// rows by column name.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
