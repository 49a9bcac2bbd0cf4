// The web address field in the main window: the go button, Enter and Ctrl+Enter, the
// completion's timer and what it writes into the message, the default given back to an
// emptied field, refused addresses, and the list it completes from (the settings key and
// the browsers' histories, read in the background).

#include "AddressRules.h"
#include "BrowserFixtures.h"
#include "BrowserHistory.h"
#include "ClientDataSet.h"
#include "DataFile.h"
#include "EditingController.h"
#include "ErrorReport.h"
#include "MainU.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "RecordingUrlOpener.h"
#include "Screen.h"
#include "Settings.h"
#include "WebController.h"

#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace pinleaf;

namespace {

// Builds one record with the given number and web address, a numbered title, fixed text, date and
// time, and two flags set to false.
Record message(int number, const QString& url) {
    return Record{number,
                  QStringLiteral("title %1").arg(number),
                  QStringLiteral("text"),
                  QDate(2026, 5, 1),
                  QStringLiteral("10:00:00"),
                  url,
                  false,
                  false};
}

}  // namespace

// Builds on MainWindowFixture, whose makeWindow(), window_, user_ and errors_ these tests use.
class TestWebField : public test::MainWindowFixture {
    Q_OBJECT

  private slots:
    // Fixes the screen size once for the whole run, before any window is made.
    void initTestCase() { setScreenSizeForTesting(QSize(1024, 768)); }

    void init() {
        MainWindowFixture::init();
        // opener_ lives as long as the test object, so the addresses it recorded must be cleared
        // before each test.
        opener_.opened.clear();
    }

    // --- The completion's timer ---

    void completionWait_data() {
        // The inputs are the key, whether the timer is running and its current interval. The
        // expected outputs are the new interval and whether the timer restarts.
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("restart");

        // The rows show these rules. A stopped timer restarts at 1500 for any key, arrows
        // included. A running one at 1500 restarts at 3000 only for Backspace or Delete. A running
        // one at 3000 goes back to 1500 for a letter but not for Backspace. Enter leaves a running
        // timer alone.
        QTest::newRow("letter, stopped") << int(Qt::Key_A) << false << 1500 << 1500 << true;
        QTest::newRow("letter, stopped at 3000") << int(Qt::Key_A) << false << 3000 << 1500 << true;
        QTest::newRow("letter, running at 1500: no restart")
            << int(Qt::Key_A) << true << 1500 << 1500 << false;
        QTest::newRow("Backspace, running at 1500: restart at 3000")
            << int(Qt::Key_Backspace) << true << 1500 << 3000 << true;
        QTest::newRow("Delete, running at 1500: restart at 3000")
            << int(Qt::Key_Delete) << true << 1500 << 3000 << true;
        QTest::newRow("Backspace, running at 3000: no restart")
            << int(Qt::Key_Backspace) << true << 3000 << 3000 << false;
        QTest::newRow("letter, running at 3000: restart at 1500")
            << int(Qt::Key_A) << true << 3000 << 1500 << true;
        QTest::newRow("Enter, running at 1500: no restart")
            << int(Qt::Key_Return) << true << 1500 << 1500 << false;
        QTest::newRow("arrow key, stopped") << int(Qt::Key_Left) << false << 1500 << 1500 << true;
    }

    void completionWait() {
        QFETCH(int, key);
        QFETCH(bool, running);
        QFETCH(int, current);
        QFETCH(int, interval);
        QFETCH(bool, restart);
        const CompletionWait wait = CompletionWaitAfterKey(key, running, current);
        QCOMPARE(wait.restart, restart);
        // The interval is only checked when a restart is expected.
        if (restart) {
            QCOMPARE(wait.interval, interval);
        }
    }

    void keyUpsRunTimer3() {
        start({message(1, QStringLiteral("http://"))});
        QTimer* timer = ui().Timer3;
        QVERIFY(!timer->isActive());
        QCOMPARE(timer->interval(), 1500);
        // A letter starts the stopped timer at 1500, Backspace restarts it at 3000, and Delete
        // then leaves it at 3000.
        QTest::keyClick(ui().UrlEdit, Qt::Key_A);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1500);
        QTest::keyClick(ui().UrlEdit, Qt::Key_Backspace);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 3000);
        QTest::keyClick(ui().UrlEdit, Qt::Key_Delete);
        QCOMPARE(timer->interval(), 3000);
        // Calls the timeout handler directly instead of waiting for it, and the handler stops the
        // timer.
        web_->Timer3Timer();
        QVERIFY(!timer->isActive());
    }

    // --- Completion into the message ---

    void completionGoesIntoTheMessage() {
        // The two addresses are written into the settings key before the window starts, so they
        // are loaded into the list as its first entries, in the order url1, url2.
        TRegIniFile typed(settings::kTypedUrlsKey);
        typed.WriteString(QString(), QStringLiteral("url1"),
                          QStringLiteral("http://www.example.org/news"));
        typed.WriteString(QString(), QStringLiteral("url2"),
                          QStringLiteral("http://www.example.com/"));
        start({message(1, QString())});
        QCOMPARE(web_->TypedUrlList().mid(0, 2),
                 (QStringList{QStringLiteral("http://www.example.org/news"),
                              QStringLiteral("http://www.example.com/")}));

        ui().UrlEdit->setFocus();
        QTest::keyClicks(ui().UrlEdit, QStringLiteral("http://www.ex"));
        QVERIFY(ui().Timer3->isActive());
        web_->Timer3Timer();
        QCOMPARE(ui().UrlEdit->text(), QStringLiteral("http://www.example.org/news"));
        QCOMPARE(ui().UrlEdit->cursorPosition(), 13);
        QCOMPARE(ui().UrlEdit->selectedText(), QStringLiteral("ample.org/news"));
        TClientDataSet& table = *ui().ClientDataSet1;
        QCOMPARE(table.State(), DataSetState::Browse);
        QCOMPARE(table.FieldByName(fields::kUrl).AsString(),
                 QStringLiteral("http://www.example.org/news"));
        QVERIFY(!ui().Timer3->isActive());

        // Typing over the selection starts the next completion.
        QTest::keyClicks(ui().UrlEdit, QStringLiteral("c"));
        QCOMPARE(ui().UrlEdit->text(), QStringLiteral("http://www.exc"));
        QVERIFY(ui().Timer3->isActive());
        web_->Timer3Timer();
        QCOMPARE(ui().UrlEdit->text(), QStringLiteral("http://www.exc"));
        QCOMPARE(table.FieldByName(fields::kUrl).AsString(), QStringLiteral("http://www.exc"));
        // errors_ gathers the error messages shown during the test; none are expected here.
        QVERIFY(errors_.isEmpty());
    }

    void completionOnAnEmptyViewMakesAMessage() {
        TRegIniFile typed(settings::kTypedUrlsKey);
        typed.WriteString(QString(), QStringLiteral("url1"), QStringLiteral("https://a.example/"));
        // Starts with no records at all.
        start({});
        ui().UrlEdit->setFocus();
        QTest::keyClicks(ui().UrlEdit, QStringLiteral("https://a"));
        web_->Timer3Timer();
        TClientDataSet& table = *ui().ClientDataSet1;
        // With no message to write into, completion creates one, numbered 1, that holds the
        // completed address.
        QCOMPARE(table.RecordCount(), 1);
        QCOMPARE(table.FieldByName(fields::kUrl).AsString(), QStringLiteral("https://a.example/"));
        QCOMPARE(table.FieldByName(fields::kNumber).AsInteger(), 1);
    }

    // --- The go button, Enter and Ctrl+Enter ---

    void goToButtonFollowsTheText() {
        start({message(1, QStringLiteral("ab")), message(2, QStringLiteral("http://x"))});
        QToolButton* button = ui().GoToButton;
        // The button is 19×19 pixels, and its right edge sits 24 pixels right of the field's right
        // edge.
        QCOMPARE(button->size(), QSize(19, 19));
        QCOMPARE(button->geometry().right(), ui().UrlEdit->geometry().right() + 24);
        ui().ClientDataSet1->First();
        // The first message holds "ab", two characters, under the threshold, so the button is off.
        // Typing "c" at the end makes three characters and turns it on; Backspace turns it off
        // again.
        QCOMPARE(ui().UrlEdit->text(), QStringLiteral("ab"));
        QVERIFY(!button->isEnabled());
        ui().UrlEdit->setFocus();
        ui().UrlEdit->end(false);
        QTest::keyClicks(ui().UrlEdit, QStringLiteral("c"));
        QVERIFY(button->isEnabled());
        QTest::keyClick(ui().UrlEdit, Qt::Key_Backspace);
        QVERIFY(!button->isEnabled());
        // Showing another message changes the text too.
        ui().ClientDataSet1->Last();
        QVERIFY(button->isEnabled());

        // Clicking the button opens the current text through opener_, where the test can see it.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(opener_.opened, QList<QUrl>{QUrl(QStringLiteral("http://x"))});
    }

    void goToButtonGlyphs() {
        start({message(1, QStringLiteral("http://x"))});
        const QIcon icon = ui().GoToButton->icon();
        // The icon's normal and disabled pixmaps must both exist and differ, so that the disabled
        // state can be seen.
        const QImage on = icon.pixmap(QSize(15, 15), QIcon::Normal).toImage();
        const QImage off = icon.pixmap(QSize(15, 15), QIcon::Disabled).toImage();
        QVERIFY(!on.isNull());
        QVERIFY(!off.isNull());
        QVERIFY(on != off);
    }

    void enter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("opened");  // "" for nothing
        QTest::addColumn<bool>("refused");

        // Each row gives the text, whether Ctrl is held, the address expected in both the message
        // and the field afterwards, the address expected to be opened, and whether a refusal error
        // is expected.
        QTest::newRow("2 characters: nothing") << "ab" << false << "ab"
                                               << "" << false;
        QTest::newRow("3 characters: opened") << "abc" << false << "abc"
                                              << "http://abc" << false;
        QTest::newRow("Ctrl+Enter wraps a word") << "pinleaf" << true << "www.pinleaf.com"
                                                 << "http://www.pinleaf.com" << false;
        // Ctrl+Enter below the threshold neither wraps the word nor opens anything.
        QTest::newRow("Ctrl+Enter on 2 characters: nothing") << "ab" << true << "ab"
                                                             << "" << false;
        QTest::newRow("https") << "https://example.org/x" << false << "https://example.org/x"
                               << "https://example.org/x" << false;
        // A refused address stays stored as typed. Nothing is opened, and exactly one error is
        // shown.
        QTest::newRow("javascript is refused")
            << "javascript:alert(1)" << false << "javascript:alert(1)"
            << "" << true;
        QTest::newRow("file is refused")
            << "file:///tmp/x.desktop" << false << "file:///tmp/x.desktop"
            << "" << true;
        QTest::newRow("the default alone: nothing") << "http://" << false << "http://"
                                                    << "" << false;
    }

    void enter() {
        QFETCH(QString, text);
        QFETCH(bool, ctrl);
        QFETCH(QString, stored);
        QFETCH(QString, opened);
        QFETCH(bool, refused);
        start({message(1, text)});
        ui().UrlEdit->setFocus();
        QTest::keyClick(ui().UrlEdit, Qt::Key_Return, ctrl ? Qt::ControlModifier : Qt::NoModifier);
        QCOMPARE(ui().ClientDataSet1->FieldByName(fields::kUrl).AsString(), stored);
        QCOMPARE(ui().UrlEdit->text(), stored);
        QList<QUrl> expected;
        if (!opened.isEmpty()) {
            expected << QUrl(opened);
        }
        QCOMPARE(opener_.opened, expected);
        QCOMPARE(errors_.size(), refused ? 1 : 0);
        if (refused) {
            // The scheme is the text before the first colon; the error must quote it, colon
            // included, between typographic quotes.
            const QString scheme = text.section(QLatin1Char(':'), 0, 0);
            QVERIFY2(errors_.first().contains(QStringLiteral("\u2018") + scheme +
                                              QStringLiteral(":\u2019")),
                     qPrintable(errors_.first()));
        }
        // Enter also starts the completion's wait.
        QVERIFY(ui().Timer3->isActive());
    }

    void ctrlCountsWhenEnterGoesDown_data() {
        QTest::addColumn<bool>("ctrlDown");  // Ctrl held when Enter goes down
        QTest::addColumn<bool>("ctrlUp");    // ... and when it comes up
        QTest::addColumn<QString>("stored");

        // Only the Ctrl state when Enter goes down matters. If Ctrl is held then, the word is
        // wrapped whatever happens when Enter comes up. If Ctrl is pressed only after Enter went
        // down, the word is opened without wrapping.
        QTest::newRow("Ctrl let go before Enter") << true << false << "www.pinleaf.com";
        QTest::newRow("Ctrl held throughout") << true << true << "www.pinleaf.com";
        QTest::newRow("Ctrl pressed while Enter is down") << false << true << "pinleaf";
    }

    void ctrlCountsWhenEnterGoesDown() {
        QFETCH(bool, ctrlDown);
        QFETCH(bool, ctrlUp);
        QFETCH(QString, stored);
        start({message(1, QStringLiteral("pinleaf"))});
        ui().UrlEdit->setFocus();
        QTest::keyPress(ui().UrlEdit, Qt::Key_Return,
                        ctrlDown ? Qt::ControlModifier : Qt::NoModifier);
        QTest::keyRelease(ui().UrlEdit, Qt::Key_Return,
                          ctrlUp ? Qt::ControlModifier : Qt::NoModifier);
        QCOMPARE(ui().ClientDataSet1->FieldByName(fields::kUrl).AsString(), stored);
        QCOMPARE(opener_.opened, QList<QUrl>{QUrl(QStringLiteral("http://") + stored)});
    }

    void anAddressOf100CharactersIsOpenedAsStored() {
        QString address = QStringLiteral("https://example.org/");
        // The prefix has 20 characters and 80 p's are added, making 100. The field holds the whole
        // address, and Enter opens it unchanged.
        address += QString(100 - address.size(), QLatin1Char('p'));
        start({message(1, address)});
        QCOMPARE(ui().UrlEdit->text().size(), 100);
        ui().UrlEdit->setFocus();
        QTest::keyClick(ui().UrlEdit, Qt::Key_Return);
        QCOMPARE(opener_.opened.size(), 1);
        QCOMPARE(opener_.opened.first().toString(), address);
    }

    void ctrlEnterOnALongWordIsCutToTheField() {
        const QString word = QStringLiteral("sub.").repeated(24) + QStringLiteral("xy");
        start({message(1, word)});
        ui().UrlEdit->setFocus();
        QTest::keyClick(ui().UrlEdit, Qt::Key_Return, Qt::ControlModifier);
        const QString stored = (QStringLiteral("www.") + word + QStringLiteral(".com")).left(100);
        QCOMPARE(ui().ClientDataSet1->FieldByName(fields::kUrl).AsString(), stored);
        QCOMPARE(opener_.opened.size(), 1);
        QCOMPARE(opener_.opened.first().toString(), QStringLiteral("http://") + stored);
    }

    // --- Leaving the field ---

    void leavingAnEmptyFieldGivesTheDefaultBack() {
        start({message(1, QStringLiteral("x"))});
        ui().UrlEdit->setFocus();
        QTest::keyClick(ui().UrlEdit, Qt::Key_End);
        QTest::keyClick(ui().UrlEdit, Qt::Key_Backspace);
        QCOMPARE(ui().ClientDataSet1->FieldByName(fields::kUrl).AsString(), QString());
        ui().TitleEdit->setFocus();
        QCOMPARE(ui().ClientDataSet1->FieldByName(fields::kUrl).AsString(),
                 QStringLiteral("http://"));
        QCOMPARE(ui().UrlEdit->text(), QStringLiteral("http://"));
        QCOMPARE(ui().ClientDataSet1->State(), DataSetState::Browse);
    }

    void leavingTheFieldOfAnEmptyViewDoesNothing() {
        // With no records, entering and leaving the field creates no record and leaves the field
        // empty.
        start({});
        ui().UrlEdit->setFocus();
        ui().TitleEdit->setFocus();
        QCOMPARE(ui().ClientDataSet1->RecordCount(), 0);
        QCOMPARE(ui().UrlEdit->text(), QString());
    }

    // --- The list: the settings key, then the browsers ---

    void typedUrlListTakesTheBrowsersInTheBackground() {
        TRegIniFile typed(settings::kTypedUrlsKey);
        typed.WriteString(QString(), QStringLiteral("url1"),
                          QStringLiteral("https://both.example/"));
        // The profile sits under the fixture's user_ folder, so the only history read is the one
        // made here.
        const QString home = user_.filePath(QStringLiteral("home"));
        const QString profile = home + QStringLiteral("/.mozilla/firefox/p.default");
        QVERIFY(QDir().mkpath(profile));
        // In this history, both.example (time 2000) is newer than firefox.example (time 1000).
        QVERIFY(test::makeFirefoxPlaces(profile + QStringLiteral("/places.sqlite"),
                                        {{QStringLiteral("https://both.example/"), 2000, 2},
                                         {QStringLiteral("https://firefox.example/"), 1000, 2}}));
        start({message(1, QStringLiteral("http://"))}, home);
        // Until the histories are read, the settings key's addresses are there.
        QCOMPARE(web_->TypedUrlList().first(), QStringLiteral("https://both.example/"));
        QSignalSpy finished(web_->HistoryReader(), &BrowserHistoryReader::finished);
        // The reader may finish before the spy is attached, so isFinished() is checked first;
        // otherwise the test waits up to 10 seconds.
        QVERIFY(web_->HistoryReader()->isFinished() || finished.wait(10000));
        // After the merge, both.example appears once even though it is in both the key and the
        // history. It is followed by firefox.example.
        QCOMPARE(web_->TypedUrlList(), (QStringList{QStringLiteral("https://both.example/"),
                                                    QStringLiteral("https://firefox.example/")}));

        ui().UrlEdit->setFocus();
        ui().UrlEdit->selectAll();
        QTest::keyClicks(ui().UrlEdit, QStringLiteral("https://f"));
        web_->Timer3Timer();
        // Completion now finds an address that came only from the browser's history.
        QCOMPARE(ui().UrlEdit->text(), QStringLiteral("https://firefox.example/"));
    }

  private:
    // Gives access to the form's widgets, through which the tests reach the field, the button, the
    // timer and the table.
    const MainFormUi& ui() const { return window_->form().ui(); }

    // Writes the records to Pinleaf.cds in the current folder and points the settings at that
    // file, marked as extracted. makeWindow() then opens these records. Next it builds the
    // WebController around the form's widgets, the window's editing controller, opener_ and the
    // form, and starts reading the typed addresses.
    void start(const std::vector<Record>& records, QString home = QString()) {
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
        datafile::write(path, records);
        TRegIniFile key(settings::kCompanyKey);
        key.WriteString(settings::kSection, settings::kFileLocation.name, path);
        key.WriteBool(settings::kSection, settings::kExtracted.name, true);
        makeWindow();
        web_ = new WebController({.UrlEdit = ui().UrlEdit,
                                  .GoToButton = ui().GoToButton,
                                  .Timer3 = ui().Timer3,
                                  .DataSource1 = ui().DataSource1,
                                  .ClientDataSet1 = ui().ClientDataSet1},
                                 window_->editing(), opener_, &window_->form());
        // With no home folder given, a path under user_ where the test made no profiles is used,
        // so only the settings key fills the list.
        if (home.isEmpty()) {
            home = user_.filePath(QStringLiteral("nohome"));
        }
        web_->ReadTypedUrls(home, home + QStringLiteral("/.config"));
        // The window must be active and the field and button visible, so that the simulated clicks
        // and keys reach them.
        QVERIFY(window_->form().isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&window_->form()));
        QVERIFY(ui().UrlEdit->isVisible());
        QVERIFY(ui().GoToButton->isVisible());
    }

    // Records every address the controller opens, in place of a browser.
    test::RecordingUrlOpener opener_;
    // Set by each start(); stays null until start() has run.
    WebController* web_ = nullptr;
};

// QTEST_MAIN creates the application object and runs the slots; the .moc include is needed because
// the class is declared in this file.
QTEST_MAIN(TestWebField)
#include "tst_webfield.moc"
