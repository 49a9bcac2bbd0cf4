// "Find..." and F3 in the main window: the view's messages in the order in force, the wrap,
// a miss told in the prompt, what is being typed, and the hook for the note windows.

#include "ClientDataSet.h"
#include "DataFile.h"
#include "DataFileSession.h"
#include "ErrorReport.h"
#include "FindController.h"
#include "FindU.h"
#include "MainU.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "Screen.h"
#include "Settings.h"
#include "Skin.h"
#include "TrayController.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace pinleaf;

namespace {

// Every row shares the same date and time, so only number, title and text tell the messages apart.
Record message(int number, const QString& title, const QString& text) {
    return Record{number,
                  title,
                  text,
                  QDate(2026, 5, 1),
                  QStringLiteral("10:00:00"),
                  QStringLiteral("http://"),
                  false,
                  false};
}

}  // namespace

class TestFind : public test::MainWindowFixture {
    Q_OBJECT

  private slots:
    // A fixed 1024x768 screen lets the prompt's placement be checked against known bounds.
    void initTestCase() { setScreenSizeForTesting(QSize(1024, 768)); }

    void init() {
        MainWindowFixture::init();
        // The data file is written before makeWindow, so the window's table holds these five
        // messages, as the title check at the end of init confirms.
        datafile::write(QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds")),
                        {message(1, "Cherry", "pie"), message(2, "Apple", "Pie crust"),
                         message(3, "Banana", "bread"), message(4, "Date", "pié"),
                         message(5, "Café", "会议 at three")});
        // Sorted on title, descending: Date, Cherry, Café, Banana, Apple.
        TRegIniFile key(settings::kCompanyKey);
        // Field 1 is the title in Record order. Record number 4 is the message titled Date, the
        // first of the descending view, so every search starts from the top.
        settings::write(key, settings::kSortOn, 1);
        settings::write(key, settings::kAscending, false);
        settings::write(key, settings::kRecordNumber, 4);
        makeWindow();
        const MainFormUi& u = ui();
        find_ = new FindController({.MainForm = form_,
                                    .Find1 = u.Find1,
                                    .FindNext1 = u.FindNext1,
                                    .ClientDataSet1 = u.ClientDataSet1},
                                   window_->tray(), window_.get());
        QVERIFY(table().Active());
        QCOMPARE(title(), QStringLiteral("Date"));
    }

    void findsInTheOrderInForceAndWraps() {
        // The search starts after the current message and ignores case: going down from Date,
        // Cherry's "pie" is the first hit.
        QVERIFY(find_->FindNext(QStringLiteral("PIE")));
        QCOMPARE(title(), QStringLiteral("Cherry"));
        QCOMPARE(outcome(), QString());
        QVERIFY(find_->FindNext(QStringLiteral("PIE")));
        QCOMPARE(title(), QStringLiteral("Apple"));
        // The bound field shows the message found.
        QCOMPARE(ui().TitleEdit->text(), QStringLiteral("Apple"));
        // From the last message on to the first.
        QVERIFY(find_->FindNext(QStringLiteral("PIE")));
        // Past Apple, the view's last, it wraps to Date, whose "pié" counts as "pie" because
        // accents are ignored.
        QCOMPARE(title(), QStringLiteral("Date"));
        QCOMPARE(outcome(), QStringLiteral("Went on from the first message."));
        QVERIFY(errors_.isEmpty());
    }

    void wordsInTitleAndText() {
        // Every word must occur, in the title or the text: "cafe" matches Café without its accent,
        // and the other word matches the text.
        QVERIFY(find_->FindNext(QStringLiteral("cafe 会议")));
        QCOMPARE(title(), QStringLiteral("Café"));
    }

    void onlyTheCurrentHolds() {
        // Only Banana holds "bread". Searching again from Banana comes round to it alone, so the
        // prompt says it is the only one instead of reporting a wrap.
        QVERIFY(find_->FindNext(QStringLiteral("bread")));
        QCOMPARE(title(), QStringLiteral("Banana"));
        QVERIFY(find_->FindNext(QStringLiteral("bread")));
        QCOMPARE(title(), QStringLiteral("Banana"));
        QCOMPARE(outcome(), QStringLiteral("Only this message holds \u2018bread\u2019."));
    }

    void missLeavesTheMessage() {
        // A miss returns false and leaves the current message where it was. Blank words get a
        // request to type instead of a miss.
        QVERIFY(!find_->FindNext(QStringLiteral("kiwi")));
        QCOMPARE(title(), QStringLiteral("Date"));
        QCOMPARE(outcome(), QStringLiteral("No message holds \u2018kiwi\u2019."));
        QVERIFY(!find_->FindNext(QStringLiteral("  ")));
        QCOMPARE(outcome(), QStringLiteral("Type the words to find."));
    }

    void keysOfTheWindowAndThePrompt() {
        window_->form().show();
        QVERIFY(QTest::qWaitForWindowActive(&window_->form()));
        // Ctrl+F on the main window opens the prompt.
        QTest::keyClick(&window_->form(), Qt::Key_F, Qt::ControlModifier);
        TFindForm& prompt = find_->prompt();
        QVERIFY(prompt.isVisible());
        QTest::keyClicks(prompt.FindEdit, QStringLiteral("pie"));
        // Enter acts when released, and the prompt stays for the next.
        QTest::keyClick(prompt.FindEdit, Qt::Key_Return);
        QCOMPARE(title(), QStringLiteral("Cherry"));
        QVERIFY(prompt.isVisible());
        QTest::keyClick(prompt.FindEdit, Qt::Key_Escape);
        QVERIFY(!prompt.isVisible());
        // F3 finds again with the same words, the prompt closed.
        QTest::keyClick(&window_->form(), Qt::Key_F3);
        QCOMPARE(title(), QStringLiteral("Apple"));
        QVERIFY(!prompt.isVisible());
        // A miss of F3 opens the prompt to say so.
        find_->FindNext(QStringLiteral("kiwi"));
        prompt.close();
        QTest::keyClick(&window_->form(), Qt::Key_F3);
        QVERIFY(prompt.isVisible());
        QCOMPARE(outcome(), QStringLiteral("No message holds \u2018kiwi\u2019."));
    }

    void promptStandsBesideTheWindowOnScreen() {
        window_->form().show();
        // Find1Click opens the prompt; it must not cover the main window, must lie wholly on the
        // fixed screen and keep its fixed size.
        find_->Find1Click();
        const QRect prompt = find_->prompt().frameGeometry();
        const QRect main = window_->form().frameGeometry();
        QVERIFY(!prompt.intersects(main));
        QVERIFY(QRect(QPoint(0, 0), ScreenSize()).contains(prompt));
        QCOMPARE(prompt.size(), QSize(TFindForm::kWidth, TFindForm::kHeight));
    }

    void typedTextIsStoredAndSearched() {
        window_->form().show();
        // Typed text leaves the memo's change unposted. After the search the table is back in
        // Browse and MESSAGE holds the typed words, so the typed text is stored and searched.
        ui().MessageMemo->setFocus();
        ui().MessageMemo->moveCursor(QTextCursor::End);
        QTest::keyClicks(ui().MessageMemo, QStringLiteral(" kiwi"));
        QVERIFY(find_->FindNext(QStringLiteral("kiwi")));
        QCOMPARE(title(), QStringLiteral("Date"));
        QCOMPARE(table().State(), DataSetState::Browse);
        QCOMPARE(table().FieldByName(QStringLiteral("MESSAGE")).AsString(),
                 QStringLiteral("pié kiwi"));
    }

    void notesAreSearchedAfterTheView() {
        int shown = -1;
        // The hook gives the note windows' messages, each a title and text with a callback that
        // shows it. They are searched after the view's last message and before the wrap. Note A's
        // "no" misses and Note B's text matches, so its callback sets shown to 1.
        find_->setNoteSearch([&shown] {
            std::vector<FindController::OtherMessage> notes;
            notes.push_back(
                {{QStringLiteral("Note A"), QStringLiteral("no")}, [&shown] { shown = 0; }});
            notes.push_back({{QStringLiteral("Note B"), QStringLiteral("Pie in a note")},
                             [&shown] { shown = 1; }});
            return notes;
        });
        QVERIFY(find_->FindNext(QStringLiteral("pie")));  // Cherry
        QVERIFY(find_->FindNext(QStringLiteral("pie")));  // Apple, the view's last
        QCOMPARE(shown, -1);
        QVERIFY(find_->FindNext(QStringLiteral("pie")));
        QCOMPARE(shown, 1);
        // Showing a note leaves the view's current message on Apple.
        QCOMPARE(title(), QStringLiteral("Apple"));
        // On from the note to the view's first.
        QVERIFY(find_->FindNext(QStringLiteral("pie")));
        QCOMPARE(title(), QStringLiteral("Date"));
        QCOMPARE(outcome(), QStringLiteral("Went on from the first message."));
    }

  private:
    const MainFormUi& ui() const { return window_->form().ui(); }
    TClientDataSet& table() const { return window_->session().table(); }
    QString title() const { return table().FieldByName(QStringLiteral("TITLE")).AsString(); }
    // The prompt's FindText line carries the wrap, only-one and miss messages that the tests read.
    QString outcome() const { return find_->prompt().FindText->text(); }

    // init makes a new controller for every test function.
    FindController* find_ = nullptr;
};

// QTEST_MAIN rather than the GUI-less form, because these tests show windows and send key clicks.
QTEST_MAIN(TestFind)
#include "tst_find.moc"
