// The main window's frame: its layouts, the title strip, the fold button, the drag with its
// snapping, the system menu, minimising, always on top, the default position and help.

#include "DataFile.h"
#include "DataFileSession.h"
#include "EditingController.h"
#include "ErrorReport.h"
#include "FrameController.h"
#include "FrameLayout.h"
#include "FreshUser.h"
#include "MainU.h"
#include "MainWindow.h"
#include "MessageCommands.h"
#include "Screen.h"
#include "Settings.h"
#include "Skin.h"
#include "TrayController.h"
#include "TrayIcon.h"
#include "TriggerAction.h"
#include "WorkArea.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace pinleaf;

namespace {

// Receives the addresses the program asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    // Every address handed to open() is appended in order, so help() can check that exactly one
    // address arrived and which one it was.
    QList<QUrl> urls;
  public slots:
    // QDesktopServices calls this slot by the method name given in setUrlHandler, "open", with the
    // address it was asked to open. The address is then only recorded and never opened.
    void open(const QUrl& url) { urls << url; }
};

}  // namespace

// Qt Test runs each private slot as a test. initTestCase runs once, and init and cleanup run
// around every test. A slot with a _data twin runs once for each row of that twin.
class TestFrame : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // The numbers below depend on this size. For example, the snapping rows expect a
        // 207-pixel-wide window to stop at x 817, which is 1024 - 207.
        setScreenSizeForTesting(QSize(1024, 768));
        // The frame as it is on a desktop with a notification area (the offscreen platform
        // has none).
        tray::setSystemTrayAvailableForTesting(true);
    }

    // Runs before every test, so each window built in a test starts from the same settings, an
    // empty data file and an empty error list.
    void init() {
        // A new user for every test: fresh settings and current folder.
        QVERIFY(user_.start());
        // An empty data file under this name is written into the fresh current folder before any
        // window is built.
        datafile::write(QStringLiteral("Pinleaf.cds"), {});
        errors_.clear();
        // Error texts reported through the handler are collected in errors_ so that help() can
        // compare them. The lambda keeps this, which is why cleanup removes it.
        setErrorHandler([this](const QString& text) { errors_ << text; });
    }

    void cleanup() {
        setErrorHandler({});
        // Cleanup still runs when a QVERIFY returns early in the middle of a drag. Ending the drag
        // here lets the next test begin with Dragging() false.
        EndWindowDrag();
    }

    // --- Layouts ---

    void layouts() {
        // One control's expected state in the extracted and compact layouts. A top of -1 means the
        // control is hidden in that layout and its y is not checked.
        struct Place {
            const char* control;
            int extractedTop;  // -1: hidden in that layout
            int compactTop;
            bool shown;  // the printing display moves with the layout but stays hidden
        };
        // For example, Label2 must sit at y 450 when extracted and at y 278 when compact. DateText
        // is hidden when extracted and sits at y 320 when compact.
        const Place places[] = {
            {"Label3", 277, 306, true},
            {"DateText", -1, 320, true},
            {"Label2", 450, 278, true},
            {"NumberText", 463, 291, true},
            {"Label4", 478, 337, true},
            {"TimeEdit", 494, 353, true},
            {"Label7", 517, -1, true},
            {"UrlEdit", 533, -1, true},
            {"PageTurnPrevImage", 558, 378, true},
            {"PageTurnNextImage", 558, 378, true},
            {"UpDownImage", 565, 385, true},
            {"PrintShape", 295, 205, false},
            {"Label5", 300, 210, false},
            {"PrintingLabel", 318, 228, false},
            {"PrintingProgressBar", 338, 248, false},
        };
        // Starting compact means the first pass, extracted, and then the second, compact, each
        // switch away from the layout in force.
        TRegIniFile(settings::kCompanyKey)
            .WriteBool(settings::kSection, settings::kExtracted.name, false);
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        const auto look = [](bool visible, int top) {
            return QStringLiteral("%1 at %2")
                .arg(QLatin1String(visible ? "shown" : "hidden"))
                .arg(top);
        };
        // Each layout is reached from the other, so that every control has to move.
        for (const bool extracted : {true, false}) {
            // Positions are checked only after both calls, SetExtracted and then CheckSliced, have
            // run for the new layout.
            window.frame().SetExtracted(extracted);
            window.frame().CheckSliced();
            // Mismatches are gathered instead of failing on the first one, so a single failure
            // message lists every misplaced control.
            QStringList wrong;
            for (const Place& p : places) {
                auto* widget = form.findChild<QWidget*>(QLatin1String(p.control));
                QVERIFY2(widget, p.control);
                const int top = extracted ? p.extractedTop : p.compactTop;
                // A control is expected visible only if it is shown in the table and has a top.
                // PrintShape has tops of 295 and 205 but must be hidden, while its y is still
                // compared.
                const bool visible = p.shown && top >= 0;
                // The y is compared only where a top is given. For DateText in the extracted
                // layout, only its being hidden counts.
                if (widget->isVisibleTo(&form) != visible || (top >= 0 && widget->y() != top)) {
                    // A line reads, for example, "Label2 shown at 300, not shown at 450".
                    wrong << QStringLiteral("%1 %2, not %3")
                                 .arg(QLatin1String(p.control),
                                      look(widget->isVisibleTo(&form), widget->y()),
                                      look(visible, top));
                }
            }
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(
                                          QLatin1String(extracted ? "extracted" : "compact"),
                                          wrong.join(QStringLiteral("; ")))));
        }
        form.close();
    }

    // Sliced overrides the layout's height: both sliced rows expect 17 pixels. The fold picture
    // still follows extracted, so it is UP when extracted and DOWN when compact, even while
    // sliced.
    void heights_data() {
        QTest::addColumn<bool>("sliced");
        QTest::addColumn<bool>("extracted");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("foldPicture");

        QTest::newRow("compact") << false << false << 395 << "DOWN";
        QTest::newRow("extracted") << false << true << 575 << "UP";
        QTest::newRow("sliced wins over compact") << true << false << 17 << "DOWN";
        QTest::newRow("sliced wins over extracted") << true << true << 17 << "UP";
    }

    void heights() {
        QFETCH(bool, sliced);
        QFETCH(bool, extracted);
        QFETCH(int, height);
        QFETCH(QString, foldPicture);
        // Both settings are written before the window is constructed, so the window starts in that
        // state instead of switching to it.
        TRegIniFile key(settings::kCompanyKey);
        key.WriteBool(settings::kSection, settings::kSliced.name, sliced);
        key.WriteBool(settings::kSection, settings::kExtracted.name, extracted);

        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QCOMPARE(form.height(), height);
        // The width is 207 in every row. Only the height depends on the layout.
        QCOMPARE(form.width(), 207);
        // The main shape must cover the whole form, including the 17-pixel strip when sliced.
        QCOMPARE(form.ui().MainShape->geometry(), QRect(0, 0, 207, height));
        QCOMPARE(form.ui().UpDownImage->pictureName(), foldPicture);
        form.close();
    }

    void controlsOfOtherSubsystemsFollowTheLayout() {
        // The calendar and the web address button come with other parts of the window: the
        // layouts place them by name.
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        // The calendar and GoToButton are first put at arbitrary places. The expected geometries
        // after the switch show that the layout set them, not that they kept their own.
        QWidget* calendar = form.ui().MonthCalendarPanel;
        calendar->move(8, 100);
        QWidget* goTo = form.ui().GoToButton;
        // The layouts find this button by its object name, so the name must lead to the same
        // widget that ui() exposes.
        QCOMPARE(form.findChild<QWidget*>(QStringLiteral("GoToButton")), goTo);
        goTo->move(180, 10);

        window.frame().SetExtracted(true);
        window.frame().CheckSliced();
        QVERIFY(calendar->isVisibleTo(&form) && goTo->isVisibleTo(&form));
        // In the extracted layout the calendar fills x 8 to 199 from y 293, and the button sits at
        // y 533, the height UrlEdit has in the layouts table.
        QCOMPARE(calendar->geometry(), QRect(8, 293, 191, 152));
        QCOMPARE(goTo->geometry(), QRect(180, 533, 19, 19));

        window.frame().SetExtracted(false);
        window.frame().CheckSliced();
        // The compact layout hides both controls.
        QVERIFY(!calendar->isVisibleTo(&form) && !goTo->isVisibleTo(&form));
        form.close();
    }

    // --- Title strip ---

    void titleDoubleClickSlices_data() {
        QTest::addColumn<bool>("extracted");
        QTest::newRow("compact") << false;
        QTest::newRow("extracted") << true;
    }

    // Runs in both layouts to show that slicing returns to the height of the layout the window was
    // in: 575 when extracted, 395 when compact.
    void titleDoubleClickSlices() {
        QFETCH(bool, extracted);
        TRegIniFile(settings::kCompanyKey)
            .WriteBool(settings::kSection, settings::kExtracted.name, extracted);
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QVERIFY(form.isVisible());
        const QPoint place = form.pos();

        // The point (80, 5) lies inside the title strip. The same point is used again below to
        // undo the slice.
        QTest::mouseDClick(form.ui().TitleImage, Qt::LeftButton, {}, QPoint(80, 5));
        QVERIFY(window.frame().Sliced());
        QCOMPARE(form.height(), 17);
        QCOMPARE(form.ui().MainShape->height(), 17);
        // A double-click is no drag.
        QCOMPARE(form.pos(), place);
        QVERIFY(!Dragging());

        QTest::mouseDClick(form.ui().TitleImage, Qt::LeftButton, {}, QPoint(80, 5));
        QVERIFY(!window.frame().Sliced());
        QCOMPARE(form.height(), extracted ? 575 : 395);
        QCOMPARE(form.ui().UpDownImage->y(), extracted ? 565 : 385);
        form.close();
        // The check runs after close. Since the window was unsliced before closing, the Sliced
        // value stored under the company key's Pinleaf section must read "0".
        QCOMPARE(
            RegistryStore(RegistryStore::currentUserFile())
                .value(settings::kCompanyKey + QStringLiteral("\\Pinleaf"), settings::kSliced.name),
            QStringLiteral("0"));
    }

    void activationChoosesTitlePicture() {
        // Showing is stored as false before the window is built. The title is expected to have no
        // picture name until the first application state change below.
        TRegIniFile(settings::kCompanyKey)
            .WriteBool(settings::kSection, settings::kShowing.name, false);
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QCOMPARE(form.ui().TitleImage->pictureName(), QString());
        // Emitting the application's own state signal stands in for real activation, which needs
        // no window manager. Each state picks its picture, and both pictures are 160 x 11.
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(form.ui().TitleImage->pictureName(), QStringLiteral("ACTIVE"));
        QCOMPARE(form.ui().TitleImage->pixmap().size(), QSize(160, 11));
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        QCOMPARE(form.ui().TitleImage->pictureName(), QStringLiteral("INACTIVE"));
        QCOMPARE(form.ui().TitleImage->pixmap().size(), QSize(160, 11));
        form.close();
    }

    // --- Fold button ---

    void foldButton_data() {
        QTest::addColumn<bool>("extracted");
        QTest::addColumn<bool>("releaseInside");

        QTest::newRow("click in compact") << false << true;
        QTest::newRow("click in extracted") << true << true;
        QTest::newRow("press, release outside") << false << false;
    }

    // Pressing and releasing the fold button with the mouse over the button toggles the layout.
    // Releasing elsewhere, at (60, -40) outside the button, leaves it unchanged.
    void foldButton() {
        QFETCH(bool, extracted);
        QFETCH(bool, releaseInside);
        TRegIniFile(settings::kCompanyKey)
            .WriteBool(settings::kSection, settings::kExtracted.name, extracted);
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        const QPoint start = form.ui().UpDownImage->pos();
        QCOMPARE(start, QPoint(96, extracted ? 565 : 385));

        QTest::mousePress(form.ui().UpDownImage, Qt::LeftButton, {}, QPoint(7, 4));
        // While pressed, the button sits one pixel right and one pixel down, and it is expected
        // back at its start after the release.
        QCOMPARE(form.ui().UpDownImage->pos(), start + QPoint(1, 1));
        QTest::mouseRelease(form.ui().UpDownImage, Qt::LeftButton, {},
                            releaseInside ? QPoint(7, 4) : QPoint(60, -40));

        // For example, compact with a release inside gives extracted: height 575, button at (96,
        // 565) and picture UP.
        const bool nowExtracted = releaseInside ? !extracted : extracted;
        QCOMPARE(window.frame().Extracted(), nowExtracted);
        QCOMPARE(form.height(), nowExtracted ? 575 : 395);
        QCOMPARE(form.ui().UpDownImage->pos(), QPoint(96, nowExtracted ? 565 : 385));
        QCOMPARE(form.ui().UpDownImage->pictureName(),
                 nowExtracted ? QStringLiteral("UP") : QStringLiteral("DOWN"));
        // The pressed state is cleared on release in every row, whether or not the layout changed.
        QVERIFY(!window.frame().UpDownClicked());
        form.close();
    }

    // --- Drag ---

    void snapping_data() {
        // The rows show the rule. An edge that ends fewer than 10 pixels from the screen's edge,
        // or past it, is put on that edge, and exactly 10 pixels stays.
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QPoint>("expected");
        // A 207 x 395 window on a 1024 x 768 screen.

        QTest::newRow("free in the middle")
            << QPoint(300, 200) << QPoint(-20, 15) << QPoint(280, 215);
        // 20 - 13 = 7, under 10, so x becomes 0. In the next row, 20 - 10 = 10 stays.
        QTest::newRow("left edge would come to 7")
            << QPoint(20, 200) << QPoint(-13, 0) << QPoint(0, 200);
        QTest::newRow("left edge at 10 stays")
            << QPoint(20, 200) << QPoint(-10, 0) << QPoint(10, 200);
        QTest::newRow("past the left edge") << QPoint(5, 200) << QPoint(-50, 0) << QPoint(0, 200);
        // 810 + 207 = 1017 leaves a gap of 7 to 1024, so x becomes 817. In the next row, 807
        // leaves a gap of exactly 10 and stays.
        QTest::newRow("right edge within 10")
            << QPoint(800, 200) << QPoint(10, 0) << QPoint(817, 200);
        QTest::newRow("right edge 10 away stays")
            << QPoint(800, 200) << QPoint(7, 0) << QPoint(807, 200);
        QTest::newRow("past the right edge")
            << QPoint(800, 200) << QPoint(90, 0) << QPoint(817, 200);
        QTest::newRow("top below 10") << QPoint(300, 12) << QPoint(0, -3) << QPoint(300, 0);
        // 365 + 395 = 760 leaves a gap of 8 to 768, so y becomes 768 - 395 = 373.
        QTest::newRow("bottom within 10") << QPoint(300, 360) << QPoint(0, 5) << QPoint(300, 373);
        QTest::newRow("corner") << QPoint(15, 15) << QPoint(-8, -8) << QPoint(0, 0);
    }

    void snapping() {
        QFETCH(QPoint, place);
        QFETCH(QPoint, delta);
        QFETCH(QPoint, expected);
        // snappedPlace is a plain function of the place, the move, the window size and the screen
        // size, so it is tested without a window.
        QCOMPARE(snappedPlace(place, delta, QSize(207, 395), QSize(1024, 768)), expected);
    }

    void titleDragMovesAndSnaps() {
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        form.move(300, 200);
        // Press at (50, 5) inside the strip and move by (-20, +30): the window follows.
        QTest::mousePress(form.ui().TitleImage, Qt::LeftButton, {}, QPoint(50, 5));
        QVERIFY(Dragging());
        // From the press at (50, 5), local (30, 35) is a move of (-20, +30), so (300, 200) becomes
        // (280, 230).
        QTest::mouseMove(form.ui().TitleImage, QPoint(30, 35));
        QCOMPARE(form.pos(), QPoint(280, 230));
        // The mouse keeps its place in the strip; a move that would bring the left edge to 7
        // snaps it to the screen's edge.
        QTest::mouseMove(form.ui().TitleImage, QPoint(50 - 273, 5));
        QCOMPARE(form.pos(), QPoint(0, 230));
        QTest::mouseRelease(form.ui().TitleImage, Qt::LeftButton, {},
                            form.ui().TitleImage->mapFromGlobal(QCursor::pos()));
        QVERIFY(!Dragging());

        // Moves without a drag do nothing; a press of the right button starts none.
        QTest::mousePress(form.ui().TitleImage, Qt::RightButton, {}, QPoint(50, 5));
        QVERIFY(!Dragging());
        QTest::mouseRelease(form.ui().TitleImage, Qt::RightButton, {}, QPoint(50, 5));
        form.close();
    }

    // --- System menu ---

    void systemMenuLooks_data() {
        QTest::addColumn<QString>("opening");
        QTest::addColumn<bool>("system");

        QTest::newRow("press on the system icon") << "system icon" << true;
        QTest::newRow("Alt+Space") << "Alt+Space" << true;
        QTest::newRow("right-click on the logo") << "logo" << false;
    }

    void systemMenuLooks() {
        QFETCH(QString, opening);
        QFETCH(bool, system);
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        // Give it the other look first: each opening sets its own.
        window.frame().SetSystemMenuMode(!system);
        window.frame().PopupMenu1Popup();

        if (opening == QLatin1String("system icon")) {
            QTest::mousePress(form.ui().SystemImage, Qt::LeftButton, {}, QPoint(7, 5));
            QTest::mouseRelease(form.ui().SystemImage, Qt::LeftButton, {}, QPoint(7, 5));
            // A single click on the system icon does not show the menu. It starts the 500 ms
            // Timer2, and the test then calls the timer's handler directly instead of waiting.
            QVERIFY(form.ui().Timer2->isActive());
            QCOMPARE(form.ui().Timer2->interval(), 500);
            QVERIFY(!form.ui().PopupMenu1->isVisible());
            window.frame().Timer2Timer();
            QVERIFY(!form.ui().Timer2->isActive());
        } else if (opening == QLatin1String("Alt+Space")) {
            // Where the menu fits on the (800 pixels wide) offscreen screen.
            form.move(300, 200);
            QVERIFY(QTest::qWaitForWindowActive(&form));
            QTest::keyClick(&form, Qt::Key_Space, Qt::AltModifier);
            // Alt+Space places the menu 3 pixels right of and 15 pixels below the window's
            // top-left corner.
            QCOMPARE(form.ui().PopupMenu1->pos(), form.pos() + QPoint(3, 15));
        } else {
            // A context menu event on the logo, at (20, 20) in the logo's coordinates and the
            // matching global point.
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                                    form.ui().LogoImage->mapToGlobal(QPoint(20, 20)));
            QCoreApplication::sendEvent(form.ui().LogoImage, &event);
        }

        QVERIFY(form.ui().PopupMenu1->isVisible());
        // In every row the mode reads false once the menu is shown, whichever look was chosen.
        QVERIFY(!window.frame().SystemMenuMode());
        // The system look shows Minimize1 and N7, makes Exit1 the default, and gives Exit an icon
        // and an Alt+F4 shortcut text after a tab. The logo look has none of these.
        QCOMPARE(form.ui().Minimize1->isVisible(), system);
        QCOMPARE(form.ui().N7->isVisible(), system);
        QCOMPARE(form.ui().PopupMenu1->defaultAction(), system ? form.ui().Exit1 : nullptr);
        QCOMPARE(form.ui().Exit1->text(),
                 system ? QStringLiteral("E&xit\tAlt+F4") : QStringLiteral("E&xit"));
        QCOMPARE(form.ui().Exit1->icon().isNull(), !system);
        form.ui().PopupMenu1->close();
        form.close();
    }

    void altSpaceWhileHiddenDoesNothing() {
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        // Minimising hides the window, and while it is hidden, triggering SystemMenu1 neither
        // shows the menu nor leaves the mode set.
        window.frame().MinimizeBtnClick();
        test::triggerAction(form.ui().SystemMenu1);
        QVERIFY(!form.ui().PopupMenu1->isVisible());
        QVERIFY(!window.frame().SystemMenuMode());
        form.close();
    }

    void systemIconDoubleClickExits() {
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QSignalSpy closed(&form, &TMainForm::closed);
        // A double-click on the system icon must close the window exactly once, record that it
        // exited, and leave no Timer2 running that could later open the menu.
        QTest::mouseDClick(form.ui().SystemImage, Qt::LeftButton, {}, QPoint(7, 5));
        QCOMPARE(closed.count(), 1);
        QVERIFY(window.ExitSaved());
        QVERIFY(!form.ui().Timer2->isActive());
    }

    // --- Minimise, always on top, default position ---

    void minimiseHides_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << "button";
        QTest::newRow("menu") << "menu";
    }

    void minimiseHides() {
        QFETCH(QString, how);
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QVERIFY(form.isVisible());
        if (how == QLatin1String("button")) {
            QTest::mouseClick(form.ui().MinimizeBtn, Qt::LeftButton);
        } else {
            test::triggerAction(form.ui().Minimize1);
        }
        // Hidden rather than minimised, and the stored Showing value reads "0" once the window has
        // closed.
        QVERIFY(!form.isVisible());
        QVERIFY(!form.isMinimized());
        form.close();
        QCOMPARE(RegistryStore(RegistryStore::currentUserFile())
                     .value(settings::kCompanyKey + QStringLiteral("\\Pinleaf"),
                            settings::kShowing.name),
                 QStringLiteral("0"));
    }

    void alwaysOnTopToggles() {
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QVERIFY(!form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Ctrl+W belongs to AlwaysonTop2, yet AlwaysonTop1 is expected checked, so both items must
        // show the same state.
        QTest::keyClick(&form, Qt::Key_W, Qt::ControlModifier);  // AlwaysonTop2
        QVERIFY(form.ui().AlwaysonTop1->isChecked());
        QVERIFY(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Changing window flags hides a Qt widget, so after each toggle the window must be visible
        // again.
        QVERIFY(form.isVisible());
        test::triggerAction(form.ui().AlwaysonTop1);  // the visible menu's item
        QVERIFY(!form.ui().AlwaysonTop1->isChecked());
        QVERIFY(!form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Still a frameless tool window: no task-bar button.
        QVERIFY(form.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(form.windowType(), Qt::Tool);
        QVERIFY(form.isVisible());
        form.close();
    }

    void defaultPosition_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QRect>("workArea");  // empty = the whole screen
        QTest::addColumn<QPoint>("place");
        // The default place sits 10 pixels inside the work area's top-right corner. For the whole
        // screen that is x 1024 - 207 - 10 = 807 and y 10. Below the 30-pixel panel y is 40, and
        // beside the 40-pixel panel x is 984 - 217 = 767.
        QTest::newRow("Ctrl+D") << "key" << QRect() << QPoint(807, 10);
        QTest::newRow("menu") << "menu" << QRect() << QPoint(807, 10);
        // A 30-pixel panel at the top, another 40 pixels wide at the right.
        QTest::newRow("below a panel") << "menu" << QRect(0, 30, 1024, 738) << QPoint(807, 40);
        QTest::newRow("beside a panel") << "menu" << QRect(0, 0, 984, 768) << QPoint(767, 10);
    }

    void defaultPosition() {
        QFETCH(QString, how);
        QFETCH(QRect, workArea);
        QFETCH(QPoint, place);
        setWorkAreaForTesting(workArea);
        // The guard restores the whole-screen work area even when a check returns early, so later
        // tests see the full screen.
        const auto sameArea = qScopeGuard([] { setWorkAreaForTesting(QRect()); });
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        // Starting away from the default place means the command really has to move the window.
        form.move(100, 300);
        if (how == QLatin1String("key")) {
            QVERIFY(QTest::qWaitForWindowActive(&form));
            QTest::keyClick(&form, Qt::Key_D, Qt::ControlModifier);
        } else {
            test::triggerAction(form.ui().DefaultPosition1);
        }
        QCOMPARE(form.pos(), place);
        // The Extra menu knows the window stands there.
        form.ui().Extra1->popup(QPoint(0, 0));
        QVERIFY(!form.ui().DefaultPosition1->isEnabled());
        form.ui().Extra1->hide();
        form.close();
    }

    // --- Help ---

    void help_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("present");
        QTest::newRow("F1") << "key" << true;
        QTest::newRow("menu") << "menu" << true;
        QTest::newRow("help page missing") << "key" << false;
    }

    void help() {
        QFETCH(QString, how);
        QFETCH(bool, present);
        UrlCatcher catcher;
        // Opening file: addresses now reaches the catcher instead of the desktop, so the test sees
        // the address without a browser starting.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QVERIFY(window.frame().HelpFile().endsWith(QLatin1String("/Pinleaf.html")));
        // The help path is moved into the fresh current folder, so each row decides whether the
        // page exists.
        window.frame().SetHelpFile(
            QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.html")));
        if (present) {
            QFile page(window.frame().HelpFile());
            // An empty file is enough for the page to count as present.
            QVERIFY(page.open(QIODevice::WriteOnly));
        }
        if (how == QLatin1String("key")) {
            QVERIFY(QTest::qWaitForWindowActive(&form));
            QTest::keyClick(&form, Qt::Key_F1);
        } else {
            test::triggerAction(form.ui().Help1);
        }
        // The handler is removed before the checks, so a failing comparison leaves no handler
        // pointing at the catcher, which is destroyed when this function returns.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        if (present) {
            QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(window.frame().HelpFile())});
            QVERIFY(errors_.isEmpty());
        } else {
            QVERIFY(catcher.urls.isEmpty());
            // The expected text holds the file's name with its folder written as /..., not the
            // temporary folder's full path.
            QCOMPARE(errors_, QStringList{QStringLiteral(
                                  "Cannot find the help file \u2018/.../Pinleaf.html\u2019!")});
        }
        form.close();
    }

    void helpPageShipsWithTheProgram() {
        // PINLEAF_HELP_FILE is a path given at build time, and a failed open reports that path.
        QFile page(QStringLiteral(PINLEAF_HELP_FILE));
        QVERIFY2(page.open(QIODevice::ReadOnly), PINLEAF_HELP_FILE);
        const QString html = QString::fromUtf8(page.readAll());
        // Written for users: every window and the commands of the menus.
        for (const char* topic :
             {"Open...", "Always on Top", "Default Position", "Alt+Space", "F1"}) {
            // Each command name must appear literally in the page.
            QVERIFY2(html.contains(QLatin1String(topic)), topic);
        }
    }

    // --- Skin ---

    void skinFontIsTahoma() {
        // The check depends on the real Tahoma file. Without it, QFontInfo would report a
        // substituted family, so the test is skipped.
        if (!QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"))) {
            QSKIP("fonts-wine is not installed");
        }
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        // QFontInfo reports the family actually matched, not the one requested.
        QCOMPARE(QFontInfo(form.font()).family(), QStringLiteral("Tahoma"));
        QCOMPARE(form.font().pointSize(), 8);
        QCOMPARE(form.palette().color(QPalette::Window), QColor(255, 255, 225));
        form.close();
    }

  private:
    // A new user is started in init before every test.
    test::FreshUser user_;
    // Filled by the error handler that init installs and emptied before each test.
    QStringList errors_;
};

// QTEST_MAIN creates the application and runs every test slot. The moc include is needed because
// the Q_OBJECT classes are declared in this .cpp file.
QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
