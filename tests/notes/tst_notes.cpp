// The note windows driven offscreen: undocking, docking by the close button, by a double click
// on the text and by dropping the icon on the message box, the notes saved at exit and brought
// back, delete and print from a note, the always-on-top toggle of an icon, and a note's text
// kept in the data file when the program ends without its exit save.

#include "ClientDataSet.h"
#include "DataFile.h"
#include "DataFileSession.h"
#include "ErrorReport.h"
#include "MainU.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "NoteRules.h"
#include "NoteU.h"
#include "NotesController.h"
#include "Screen.h"
#include "Settings.h"
#include "Skin.h"
#include "SortOrder.h"
#include "TriggerAction.h"
#include "WorkArea.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolButton>

using namespace pinleaf;

namespace {

// Every sample message has the title "Title n", a fixed date, time and web address, and is not
// completed; only the locked flag varies.
Record message(int number, const QString& text, bool locked = false) {
    return Record{number,
                  QStringLiteral("Title %1").arg(number),
                  text,
                  QDate(2026, 5, 1),
                  QStringLiteral("10:00:00"),
                  QStringLiteral("http://"),
                  locked,
                  false};
}

}  // namespace

// Each slot works on a fresh main window from MainWindowFixture plus a NotesController built by
// start. The data file holds messages 1 to 6, 300 and 1200, shown by number ascending with 5
// current. restart drops the window and the controller and builds them again, which is how the
// tests check what is saved at exit.
class TestNotes : public test::MainWindowFixture {
    Q_OBJECT

  private slots:
    // Fixing the screen at 1280 by 1024 makes the pulled-back places in the expectations, such as
    // 1280 - 207 - 10, hold on any machine.
    void initTestCase() { setScreenSizeForTesting(QSize(1280, 1024)); }

    void init() {
        MainWindowFixture::init();
        std::vector<Record> records;
        // Message 4 is the only locked one, and 300 and 1200 give numbers above 255 and above 999.
        for (int n = 1; n <= 6; ++n) {
            records.push_back(message(n, QStringLiteral("text %1").arg(n), n == 4));
        }
        records.push_back(message(300, QStringLiteral("big")));
        records.push_back(message(1200, QStringLiteral("bigger")));
        datafile::write(dataFile(), records);
        TRegIniFile key(settings::kCompanyKey);
        settings::write(key, settings::kSortOn, 2);  // by number
        settings::write(key, settings::kAscending, true);
        settings::write(key, settings::kRecordNumber, 5);
        start();
    }

    void cleanup() {
        // notes_ is cleared before the fixture tears down the window it was built on, so nothing
        // reaches it afterwards.
        notes_ = nullptr;
        MainWindowFixture::cleanup();
    }

    // Undocking the current message hides it through the filter, so the view moves to message 1
    // and shows 7 of the 8 records; the first note opens on top at 10,10.
    void undockHidesTheMessage() {
        QCOMPARE(number(), 5);
        notes_->Undock1Click();
        TNoteForm* note = notes_->NoteOf(5);
        QVERIFY(note);
        QCOMPARE(note->pos(), QPoint(10, 10));
        QVERIFY(note->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(note->AlwaysOnTop());
        QCOMPARE(note->MessageMemo->toPlainText(), QStringLiteral("text 5"));
        QCOMPARE(note->NameLabel->text(), QStringLiteral("Title 5"));
        QCOMPARE(note->IconLabel->text(), QStringLiteral("5"));
        QCOMPARE(table().Filter(), QStringLiteral("(NUMBER <> 5)"));
        QCOMPARE(number(), 1);
        QCOMPARE(table().RecordCount(), 7);
        // Two more: the cascade.
        table().Next();
        // After Next, 2 is current, so these two undocks make the second and third notes, and the
        // third opens at 30,30.
        notes_->Undock1Click();
        notes_->Undock1Click();
        QCOMPARE(notes_->Notes().back()->pos(), QPoint(30, 30));
    }

    // The double click on the main message box needs the window shown and exposed. QTRY_VERIFY
    // waits because the note may appear only after the event is handled.
    void undockByKeyAndDoubleClick() {
        window_->form().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window_->form()));
        QTest::mouseDClick(ui().MessageMemo->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY(notes_->NoteOf(5));
        QCOMPARE(number(), 1);
        // The Undock2 action undocks the current message, now 1, so the filter hides both 1 and 5,
        // listed in ascending order.
        test::triggerAction(ui().Undock2);
        QVERIFY(notes_->NoteOf(1));
        QCOMPARE(table().Filter(), QStringLiteral("(NUMBER <> 1) AND (NUMBER <> 5)"));
    }

    // In number order 1200 is last, and once it is undocked 300 becomes last. Both leave the view,
    // and the icon of the three-digit 300 shows "...".
    void aboveTwoHundredFiftyFiveUndocksFully() {
        table().Last();
        QCOMPARE(number(), 1200);
        notes_->Undock1Click();
        table().Last();
        QCOMPARE(number(), 300);
        notes_->Undock1Click();
        QCOMPARE(table().RecordCount(), 6);
        QVERIFY(notes_->UndockedNumbers().contains(300));
        QCOMPARE(notes_->NoteOf(300)->IconLabel->text(), QStringLiteral("..."));
    }

    // Closing a note docks it. Only then do its text and completed flag reach the table, and the
    // docked message becomes current with the filter cleared.
    void dockByCloseButtonWritesTextAndFlags() {
        TNoteForm* note = undock(5);
        note->show();
        QVERIFY(QTest::qWaitForWindowExposed(note));
        note->MessageMemo->moveCursor(QTextCursor::End);
        QTest::keyClicks(note->MessageMemo, QStringLiteral(" more"));
        QTest::mouseClick(note->FinishedButton, Qt::LeftButton);
        QVERIFY(note->MessageMemo->font().strikeOut());
        // The table keeps the values of the undocking until the note docks.
        QVERIFY(!valueOf(5, fields::kFinished).toBool());
        // A QPointer turns null when the note is deleted, which shows that the click destroyed the
        // note.
        QPointer<TNoteForm> gone(note);
        // The click lands at 5,5 inside the close button.
        QTest::mouseClick(note->CloseBtn, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!gone);
        QCOMPARE(number(), 5);
        QCOMPARE(table().FieldByName(fields::kMessage).AsString(), QStringLiteral("text 5 more"));
        QVERIFY(table().FieldByName(fields::kFinished).AsBoolean());
        QCOMPARE(table().FieldByName(fields::kTitle).AsString(), QStringLiteral("Title 5"));
        QCOMPARE(table().Filter(), QString());
        QVERIFY(!notes_->UndockedNumbers().contains(5));
    }

    // A double click in the note's text docks it as well, and its message becomes current.
    void dockByDoubleClickOnText() {
        TNoteForm* note = undock(5);
        note->show();
        QPointer<TNoteForm> gone(note);
        QTest::mouseDClick(note->MessageMemo->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(!gone);
        QCOMPARE(number(), 5);
    }

    void dropTheIconOnTheMessageBox() {
        // The main window is moved to 600,100 and shown, so its message box lies away from the
        // note at 10,10 and can act as a drop target.
        window_->form().move(600, 100);
        window_->form().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window_->form()));
        TNoteForm* note = undock(5);
        note->show();
        QVERIFY(QTest::qWaitForWindowExposed(note));
        // A restored note dragged there stays a note.
        drag(note, QPoint(50, 5), boxCentre());
        // qWait(0) lets pending events run, so any dock the drop had queued would have happened
        // before the check.
        QTest::qWait(0);
        QVERIFY(notes_->NoteOf(5));
        // Double click on the title strip: the icon, polygon-shaped.
        QTest::mouseDClick(note->TitleShape, Qt::LeftButton, {}, QPoint(50, 5));
        QVERIFY(note->Minimized());
        QCOMPARE(note->mask(), QRegion(TNoteForm::iconPolygon(), Qt::OddEvenFill));
        QCOMPARE(shownHint(note->TitleShape->toolTip()), QStringLiteral("Title 5\n\ntext 5"));
        QPointer<TNoteForm> gone(note);
        // The icon is gripped at 14,14 and dropped on the centre of the box, which docks it and
        // makes 5 current.
        drag(note, QPoint(14, 14), boxCentre());
        QTRY_VERIFY(!gone);
        QCOMPARE(number(), 5);
    }

    // Panels along the screen's edges: a new note, a minimised and a restored one stay where
    // the panels leave the desktop free; without panels they stand where they always did.
    void keptClearOfPanels_data() {
        QTest::addColumn<QRect>("workArea");  // empty = the whole screen
        QTest::addColumn<QPoint>("place");    // null = where the note opens
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<QPoint>("kept");
        // The top panel takes the first 30 pixels and the bottom panel the last 40, so the free
        // area starts at y 30 or ends at y 984.
        const QRect topPanel(0, 30, 1280, 994);
        const QRect bottomPanel(0, 0, 1280, 984);
        // A new note opens 10 pixels below a top panel, at 10,40, where it would open at 10,10
        // with no panel. A note at y 900 over the bottom panel comes up to 984 - 183 - 10 = 791,
        // and a note already inside the free area, at y 31, stays where it is.
        QTest::newRow("new note below a top panel")
            << topPanel << QPoint() << false << QPoint(10, 40);
        QTest::newRow("new note, no panel") << QRect() << QPoint() << false << QPoint(10, 10);
        QTest::newRow("icon under a top panel")
            << topPanel << QPoint(100, 5) << true << QPoint(100, 40);
        QTest::newRow("icon, no panel") << QRect() << QPoint(100, 5) << true << QPoint(100, 5);
        QTest::newRow("note over a bottom panel")
            << bottomPanel << QPoint(100, 900) << false << QPoint(100, 984 - 183 - 10);
        QTest::newRow("free place stays")
            << topPanel << QPoint(100, 31) << false << QPoint(100, 31);
    }

    void keptClearOfPanels() {
        QFETCH(QRect, workArea);
        QFETCH(QPoint, place);
        QFETCH(bool, minimised);
        QFETCH(QPoint, kept);
        setWorkAreaForTesting(workArea);
        // The guard resets the work area when the slot ends, even after a failed check, so later
        // slots see the whole screen.
        const auto wholeScreen = qScopeGuard([] { setWorkAreaForTesting(QRect()); });
        TNoteForm* note = undock(5);
        QVERIFY(note);
        // A null place keeps the note where it opened. Otherwise the move is followed by a
        // minimise or a restore, and the place is checked after that step.
        if (!place.isNull()) {
            note->move(place);
            if (minimised) {
                note->MinimizeToIcon();
            } else {
                note->RestoreFromIcon();
            }
        }
        QCOMPARE(note->pos(), kept);
    }

    // Ctrl+M in the text and the Completed item of the icon's right-click menu both toggle the
    // completed state. Each of the two rounds checks the button and the struck-out font, and
    // checks that Ctrl+M typed nothing into the text.
    void completedByKeyAndIconMenu_data() {
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("Ctrl+M") << false;
        QTest::newRow("Completed in the icon's menu") << true;
    }
    void completedByKeyAndIconMenu() {
        QFETCH(bool, byMenu);
        TNoteForm* note = undock(5);
        note->show();
        note->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(note));
        if (byMenu) {
            note->MinimizeToIcon();
        }
        for (const bool completed : {true, false}) {
            if (byMenu) {
                QTest::mouseClick(note->TitleShape, Qt::RightButton, {}, QPoint(14, 14));
                QTRY_VERIFY(note->PopupMenu1->isVisible());
                // The menu item shows the state before the click: not completed in the first
                // round, completed in the second.
                QCOMPARE(note->Finished1->isChecked(), !completed);
                QTest::mouseClick(note->PopupMenu1, Qt::LeftButton, {},
                                  note->PopupMenu1->actionGeometry(note->Finished1).center());
                QTRY_VERIFY(!note->PopupMenu1->isVisible());
            } else {
                note->MessageMemo->setFocus();
                QTest::keyClick(note->MessageMemo, Qt::Key_M, Qt::ControlModifier);
            }
            QCOMPARE(note->FinishedButton->isChecked(), completed);
            QCOMPARE(note->MessageMemo->font().strikeOut(), completed);
            QCOMPARE(note->MessageMemo->toPlainText(), QStringLiteral("text 5"));
        }
        // The table's flag follows only when the note docks.
        QVERIFY(!valueOf(5, fields::kFinished).toBool());
    }

    // Toggling always-on-top on a minimised icon must leave it visible, minimised and masked to
    // the icon polygon, both when the hint is removed and when it is set again.
    void ctrlWKeepsTheIcon() {
        TNoteForm* note = undock(5);
        note->show();
        note->MinimizeToIcon();
        note->AlwaysonTop2Click();
        QVERIFY(!(note->windowFlags() & Qt::WindowStaysOnTopHint));
        QVERIFY(note->isVisible());
        QVERIFY(note->Minimized());
        QCOMPARE(note->mask(), QRegion(TNoteForm::iconPolygon(), Qt::OddEvenFill));
        note->AlwaysonTop2Click();
        QVERIFY(note->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(note->mask(), QRegion(TNoteForm::iconPolygon(), Qt::OddEvenFill));
    }

    void minimizeButtonAfterEveryRestore_data() {
        QTest::addColumn<bool>("iconAtStart");
        QTest::newRow("undocked") << false;
        QTest::newRow("brought back as an icon") << true;
    }
    // Three rounds of restore and minimise check that after every restore the minimise button is
    // back under the same point with its hint, and that a click there minimises the note again.
    void minimizeButtonAfterEveryRestore() {
        QFETCH(bool, iconAtStart);
        TNoteForm* note = nullptr;
        if (iconAtStart) {
            window_->form().close();
            TRegIniFile key(settings::kCompanyKey);
            // This entry brings message 5 back at 10,10 as a minimised icon on top, so the first
            // round starts from an icon.
            settings::write(key, settings::kUndockedNotes, QStringLiteral("0050100010011"));
            restart();
            note = notes_->NoteOf(5);
            QVERIFY(note && note->Minimized());
        } else {
            note = undock(5);
            note->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(note));
        const QPoint button = note->MinimizeBtn->geometry().center();
        for (int round = 0; round < 3; ++round) {
            if (note->Minimized()) {
                test::triggerAction(note->Restore1);
            }
            // The button has the mouse there, and with it its hint.
            QCOMPARE(note->childAt(button), note->MinimizeBtn);
            QCOMPARE(note->MinimizeBtn->toolTip(), QStringLiteral("Minimize"));
            // The click goes to the window handle at the button's point, so it reaches whichever
            // child lies there.
            QTest::mouseClick(note->windowHandle(), Qt::LeftButton, {}, button);
            QVERIFY2(note->Minimized(), qPrintable(QStringLiteral("round %1").arg(round)));
        }
    }

    // Titles and texts that look like HTML must come out as typed once the hint is shown;
    // shownHint renders the hint the way a tooltip would.
    void iconHintShowsTheTextAsTyped_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("title like markup") << "<b>Bold</b> & <i>co</i>"
                                           << "text 5";
        QTest::newRow("an entity in the title") << "a &lt; b"
                                                << "x";
        QTest::newRow("markup and spaces in the text") << "Plain"
                                                       << "<h1>big</h1>  two  spaces\nnext line";
        QTest::newRow("no text") << "<u>under</u>"
                                 << "";
    }
    void iconHintShowsTheTextAsTyped() {
        QFETCH(QString, title);
        QFETCH(QString, text);
        // Switching to the number index lets FindKey look up message 5 by its number before it is
        // edited and posted.
        table().SetIndexName(kNumberAs);
        QVERIFY(table().FindKey(5));
        table().Edit();
        table().FieldByName(fields::kTitle).SetAsString(title);
        table().FieldByName(fields::kMessage).SetAsString(text);
        table().Post();
        TNoteForm* note = undock(5);
        note->MinimizeToIcon();
        // With no text the hint is the title alone; otherwise it is the title, a blank line and
        // the text.
        const QString expected = text.isEmpty() ? title : title + QStringLiteral("\n\n") + text;
        QCOMPARE(shownHint(note->TitleShape->toolTip()), expected);
    }

    // Note 3 is left restored and on top at its cascade place; note 300 is moved, minimised and
    // taken off top; note 1200 gets typed text. At exit the entry holds only 3 and 300, because
    // 1200 does not fit in three digits, yet the text of note 1200 still reaches the data file.
    void saveAndRestore() {
        TNoteForm* three = undock(3);
        TNoteForm* twelve = nullptr;
        // Message 12 does not exist here: 300 plays its part with a number of three digits.
        twelve = undock(300);
        three->show();
        twelve->show();
        three->MessageMemo->setPlainText(QStringLiteral("three's text"));
        twelve->move(1200, 600);
        twelve->MinimizeToIcon();
        twelve->AlwaysonTop2Click();
        TNoteForm* big = undock(1200);
        big->MessageMemo->setPlainText(QStringLiteral("kept at exit"));
        window_->form().close();
        TRegIniFile key(settings::kCompanyKey);
        QCOMPARE(settings::read(key, settings::kUndockedNotes),
                 QStringLiteral("0030010001001") + QStringLiteral("3001200060010"));
        const std::vector<Record> saved = datafile::read(dataFile());
        QCOMPARE(textIn(saved, 3), QStringLiteral("three's text"));
        QCOMPARE(textIn(saved, 1200), QStringLiteral("kept at exit"));

        // After the restart, notes 3 and 300 come back in their saved states and are filtered from
        // the view, while 1200 stays docked.
        restart();
        TNoteForm* back3 = notes_->NoteOf(3);
        TNoteForm* back300 = notes_->NoteOf(300);
        QVERIFY(back3 && back300);
        QVERIFY(!notes_->NoteOf(1200));
        QCOMPARE(back3->pos(), QPoint(10, 10));
        QVERIFY(back3->AlwaysOnTop() && !back3->Minimized());
        QCOMPARE(back300->pos(), QPoint(1200, 600));
        QVERIFY(back300->Minimized());
        QVERIFY(!back300->AlwaysOnTop());
        QVERIFY(!(back300->windowFlags() & Qt::WindowStaysOnTopHint));
        QVERIFY(back300->isVisible());
        QCOMPARE(back300->mask(), QRegion(TNoteForm::iconPolygon(), Qt::OddEvenFill));
        QCOMPARE(back3->MessageMemo->toPlainText(), QStringLiteral("three's text"));
        QCOMPARE(table().Filter(), QStringLiteral("(NUMBER <> 3) AND (NUMBER <> 300)"));
        // The message current when the exit save wrote "RecordNumber" (before the notes
        // docked) is current again.
        QCOMPARE(number(), 1);
    }

    // The entry is read in the format undockedNoteRecord writes. A 14th character is ignored, an
    // unknown number brings back nothing and leaves the filter empty, and a block with a non-digit
    // is skipped. A place far off every screen, 9000,9000, is pulled back to 1063,831.
    void restoreSkipsAndPullsBack_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QList<int>>("restored");
        QTest::addColumn<QPoint>("place");
        QTest::newRow("14 characters") << "00500200020010" << QList<int>{5} << QPoint(20, 20);
        QTest::newRow("unknown number") << "0420010001001" << QList<int>{} << QPoint();
        QTest::newRow("non-digits skipped")
            << "0a50010001001" + QStringLiteral("0060030003001") << QList<int>{6} << QPoint(30, 30);
        QTest::newRow("off every screen")
            << "0059000900001" << QList<int>{5} << QPoint(1280 - 207 - 10, 1024 - 183 - 10);
    }
    void restoreSkipsAndPullsBack() {
        QFETCH(QString, entry);
        QFETCH(QList<int>, restored);
        QFETCH(QPoint, place);
        window_->form().close();
        TRegIniFile key(settings::kCompanyKey);
        settings::write(key, settings::kUndockedNotes, entry);
        restart();
        QCOMPARE(static_cast<int>(notes_->Notes().size()), restored.size());
        for (int n : restored) {
            QVERIFY(notes_->NoteOf(n));
            QCOMPARE(notes_->NoteOf(n)->pos(), place);
        }
        QCOMPARE(table().Filter().isEmpty(), restored.isEmpty());
    }

    // Deleting from a locked note first asks to unlock it. A yes unlocks the note, which stays
    // undocked, while the table keeps the locked flag until the note is closed and docks.
    void deleteInALockedNote() {
        TNoteForm* note = undock(4);
        QVERIFY(note->Locked());
        confirm_->answers = {true};
        test::triggerAction(note->Delete2);
        QTRY_COMPARE(confirm_->asked.size(), 1);
        QCOMPARE(
            confirm_->asked.first(),
            QStringLiteral("This message is locked.\rDo you want to unlock this message now?"));
        QTRY_VERIFY(!note->Locked());
        QVERIFY(notes_->NoteOf(4));
        QVERIFY(valueOf(4, fields::kLocked).toBool());
        note->close();
        // Closing the note docks it, and the flag read from the current record is then false.
        QVERIFY(!table().FieldByName(fields::kLocked).AsBoolean());
    }

    // Undocking until the view is blank, docking every note but 2 and undocking again leaves note
    // 2 to be deleted while the view shows nothing. The delete asks the general question, leaves
    // the view blank, sets the calendar back to today, and removes message 2 from the table.
    void deleteTheLastNoteOfAnEmptyView() {
        // Each undock hides the current message, so the loop ends once the filter has hidden all
        // eight.
        while (!MessageIsBlank(table())) {
            notes_->Undock1Click();
        }
        QCOMPARE(table().RecordCount(), 0);
        TNoteForm* note = notes_->NoteOf(2);
        for (TNoteForm* other : notes_->Notes()) {
            if (other != note) {
                other->close();
            }
        }
        // Undocked again: the view is empty but for nothing.
        while (!MessageIsBlank(table())) {
            notes_->Undock1Click();
        }
        ui().MonthCalendarPanel->setSelectedDate(QDate(2000, 1, 1));
        confirm_->answers = {true};
        QPointer<TNoteForm> gone(note);
        notes_->DeleteButtonClick(*note);
        QTRY_VERIFY(!gone);
        QCOMPARE(confirm_->asked.last(),
                 QStringLiteral("Do you really want to delete this message?"));
        QVERIFY(MessageIsBlank(table()));
        QCOMPARE(ui().MonthCalendarPanel->selectedDate(), QDate::currentDate());
        // Message 2 is gone from the table.
        QVERIFY(notes_->NoteOf(1));
        // Clearing the filter and using the number index lets FindKey search every record, the
        // undocked ones included.
        table().SetFilter(QString());
        table().SetIndexName(kNumberAs);
        QVERIFY(!table().FindKey(2));
    }

    // The print button stays disabled until a print handler is set. The handler records the number
    // and the table's message text as it sees them: it gets message 5 with "text 5", although the
    // note shows newer typing and 2 is current. Afterwards 2 is current again and 5 is still
    // undocked.
    void printShowsTheTableValues() {
        TNoteForm* note = undock(5);
        QVERIFY(!note->PrintButton->isEnabled());
        QString printed;
        int printedNumber = 0;
        notes_->setPrintMessage([&](int n) {
            printedNumber = n;
            printed = table().FieldByName(fields::kMessage).AsString();
        });
        QVERIFY(note->PrintButton->isEnabled());
        note->MessageMemo->setPlainText(QStringLiteral("typed since"));
        table().Next();
        QCOMPARE(number(), 2);
        confirm_->answers = {true};
        note->show();
        QTest::mouseClick(note->PrintButton, Qt::LeftButton);
        QTRY_COMPARE(printedNumber, 5);
        QCOMPARE(confirm_->asked.last(),
                 QStringLiteral("Do you really want to print this message?"));
        QCOMPARE(printed, QStringLiteral("text 5"));
        QCOMPARE(number(), 2);
        QCOMPARE(table().Filter(), QStringLiteral("(NUMBER <> 5)"));
        QVERIFY(notes_->NoteOf(5));
    }

    // Insert from a note opens a second note numbered 1201, one past the highest number in the
    // data, while note 5 stays open.
    void insertOpensANewNote() {
        TNoteForm* note = undock(5);
        note->InsertButton->click();
        QTRY_COMPARE(static_cast<int>(notes_->Notes().size()), 2);
        QCOMPARE(notes_->Notes().back()->NoteNumber, 1201);
        QVERIFY(notes_->NoteOf(5));
    }

    // Once confirmed, Open2 docks every note and clears the filter.
    void openDocksAll() {
        undock(5);
        undock(3);
        confirm_->answers = {true};
        test::triggerAction(ui().Open2);
        QTRY_VERIFY(notes_->Notes().empty());
        QVERIFY(notes_->UndockedNumbers().empty());
        QCOMPARE(table().Filter(), QString());
    }

    // After its text, locked and completed states change, the note's KeepTimer runs at 1500 ms,
    // and KeepNoteText does the keep at once. The write hook only records the thread that writes.
    // After the keep, the file holds one unsaved entry while its messages keep the values of the
    // undocking. Abandoning the table and dropping the window end the program without the exit
    // save, and the next start finds the kept text and flags on message 5.
    void textKeptWhenTheProgramDies() {
        TNoteForm* note = undock(5);
        note->MessageMemo->setPlainText(QStringLiteral("days of typing"));
        note->LockedButton->setChecked(true);
        note->Finished2Click();
        QTimer* timer = note->findChild<QTimer*>(QStringLiteral("KeepTimer"));
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 1500);
        QThread* writer = nullptr;
        datafile::setWriteFailureForTesting([&writer](const QString&) {
            writer = QThread::currentThread();
            return QString();
        });
        notes_->KeepNoteText(*note);
        // WaitForSaves blocks until the background write is done, so the hook has run before the
        // checks.
        table().WaitForSaves();
        datafile::setWriteFailureForTesting({});
        // Written off the interface thread, as the posted changes are.
        QVERIFY(writer && writer != QThread::currentThread());
        QCOMPARE(datafile::load(dataFile()).unsaved.size(), std::size_t(1));
        // The messages in the file keep the values of the undocking.
        QCOMPARE(textIn(datafile::read(dataFile()), 5), QStringLiteral("text 5"));
        // Ends without its exit save.
        table().Abandon();
        notes_ = nullptr;
        window_.reset();

        start();
        table().SetIndexName(kNumberAs);
        QVERIFY(table().FindKey(5));
        QCOMPARE(table().FieldByName(fields::kMessage).AsString(),
                 QStringLiteral("days of typing"));
        QVERIFY(table().FieldByName(fields::kLocked).AsBoolean());
        QVERIFY(table().FieldByName(fields::kFinished).AsBoolean());
        // A clean exit leaves nothing kept behind.
        window_->form().close();
        QVERIFY(datafile::load(dataFile()).unsaved.empty());
        QCOMPARE(textIn(datafile::read(dataFile()), 5), QStringLiteral("days of typing"));
    }

  private:
    // The data file sits in the current directory under a fixed name; init writes the messages to
    // it and load and read check it.
    QString dataFile() const {
        return QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
    }
    void start() {
        makeWindow();
        const MainFormUi& u = ui();
        // The controller is wired to the main window's undock actions, message box and calendar.
        // It shares the window's session, editing rules, commands and settings key and the
        // fixture's dialogs, and the form is passed last.
        notes_ = new NotesController({.MainForm = &window_->form(),
                                      .Undock1 = u.Undock1,
                                      .Undock2 = u.Undock2,
                                      .MessageMemo = u.MessageMemo,
                                      .MonthCalendarPanel = u.MonthCalendarPanel},
                                     window_->session(), window_->editing(), window_->commands(),
                                     window_->SettingsKey(), dialogs_, &window_->form());
        // start fails the test at once if the data set did not open.
        QVERIFY(table().Active());
    }
    void restart() {
        // notes_ is cleared before the window is reset, and then start builds a new window and
        // controller.
        notes_ = nullptr;
        window_.reset();
        start();
    }
    const MainFormUi& ui() const { return window_->form().ui(); }
    TClientDataSet& table() const { return window_->session().table(); }
    int number() const { return table().FieldByName(fields::kNumber).AsInteger(); }
    // Finds n through the number index, then calls ApplySortOrder to put the configured order
    // back, which keeps n current, and undocks it. An unknown number returns nullptr without
    // undocking anything.
    TNoteForm* undock(int n) {
        table().SetIndexName(kNumberAs);
        if (!table().FindKey(n)) {
            return nullptr;
        }
        window_->session().ApplySortOrder();
        notes_->Undock1Click();
        return notes_->NoteOf(n);
    }
    // Reads the flag from the posted records, so it gives what the table has stored rather than
    // what a note shows. A null flag counts as false and an unknown number gives an invalid
    // QVariant. Any field name other than the locked one reads the completed flag.
    QVariant valueOf(int n, const QString& field) {
        for (const Record& r : table().PostedRecords()) {
            if (std::get<int>(r[NUMBER]) == n) {
                const FieldValue& v = r[field == fields::kLocked ? LOCKED : FINISHED];
                return isNull(v) ? QVariant(false) : QVariant(std::get<bool>(v));
            }
        }
        return {};
    }
    static QString textIn(const std::vector<Record>& records, int n) {
        for (const Record& r : records) {
            if (std::get<int>(r[NUMBER]) == n) {
                return std::get<QString>(r[MESSAGE]);
            }
        }
        return QStringLiteral("<none>");
    }
    // The hint as the tooltip shows it: as rich text when Qt takes it for such.
    static QString shownHint(const QString& hint) {
        QTextDocument shown;
        if (Qt::mightBeRichText(hint)) {
            shown.setHtml(hint);
        } else {
            shown.setPlainText(hint);
        }
        return shown.toPlainText();
    }
    QPoint boxCentre() const {
        const QPlainTextEdit* box = ui().MessageMemo;
        // Adds the form's position to the box centre mapped into the form, which gives the screen
        // point the drag aims at.
        return window_->form().pos() + box->mapTo(&window_->form(), box->rect().center());
    }
    // Presses at `grip` on the note's title, moves so that the grip lands on `target` (screen
    // point) and releases there.
    void drag(TNoteForm* note, QPoint grip, QPoint target) {
        QTest::mousePress(note->TitleShape, Qt::LeftButton, {}, grip);
        // delta is how far the grip's screen point must travel to reach target, and the mouse
        // moves by that much from the grip.
        const QPoint delta = target - (note->pos() + note->TitleShape->pos() + grip);
        QTest::mouseMove(note->TitleShape, grip + delta);
        QTest::mouseRelease(note->TitleShape, Qt::LeftButton, {}, grip);
    }

    // Set by start; cleared by restart and cleanup.
    NotesController* notes_ = nullptr;
};

QTEST_MAIN(TestNotes)
#include "tst_notes.moc"
