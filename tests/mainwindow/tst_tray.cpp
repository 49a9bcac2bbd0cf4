// The notification-area icon: the animation's frame order and where it goes on after a stop,
// the menu's two looks, the double-click, the exit, and a desktop without a notification area.
// The offscreen platform has no notification area: the icon's record and its signals stand in
// for what a user would see and do.

#include "AboutU.h"
#include "DataFileSession.h"
#include "EditingController.h"
#include "FrameController.h"
#include "MainU.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "MessageCommands.h"
#include "RegIniFile.h"
#include "Resources.h"
#include "Screen.h"
#include "Settings.h"
#include "TaskBarEntry.h"
#include "TrayController.h"
#include "TrayIcon.h"
#include "TriggerAction.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace pinleaf;

namespace {

QStringList steps(MainWindow& window, int count) {
    QStringList shown;
    for (int i = 0; i < count; ++i) {
        window.tray().Timer1Timer();
        shown << window.form().ui().TrayIconData->IconName();
    }
    return shown;
}

bool samePicture(const QIcon& a, const QIcon& b) {
    return !a.isNull() && a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

// Opens the icon's menu as the right button does and closes it again.
void openMenu(TMainForm& form) {
    form.ui().PopupMenu2->popup(QPoint(100, 100));
    form.ui().PopupMenu2->close();
}

}  // namespace

Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

class TestTray : public test::MainWindowFixture {
    Q_OBJECT

  private slots:
    void initTestCase() { setScreenSizeForTesting(QSize(1024, 768)); }

    void init() {
        MainWindowFixture::init();
        tray::setSystemTrayAvailableForTesting(true);
    }

    void cleanup() {
        tray::setSystemTrayAvailableForTesting(std::nullopt);
        MainWindowFixture::cleanup();
    }

    void pictures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        for (int i = 1; i <= 6; ++i) {
            QTest::addRow("ZICON%d", i) << QStringLiteral("ZICON%1").arg(i) << QSize(32, 32);
        }
        for (const char* name : {"MENUEXIT", "MENUMINIMIZE", "MENUOPEN"}) {
            QTest::newRow(name) << QString::fromLatin1(name) << QSize(16, 16);
        }
    }

    void pictures() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QVERIFY2(!LoadIcon(name).isNull(), qPrintable(name));
        QCOMPARE(QSvgRenderer(ResourcePath(name)).defaultSize(), size);
    }

    void mainIconComesInThreeDrawings() {
        const QList<QSize> sizes = LoadIcon(tray::kMainIcon).availableSizes();
        for (int side : {16, 32, 48}) {
            QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
        }
        // Each size is a drawing of its own, not the large one scaled.
        const QIcon icon = LoadIcon(tray::kMainIcon);
        QVERIFY(icon.pixmap(16, 16).toImage() !=
                icon.pixmap(48, 48).toImage().scaled(16, 16, Qt::IgnoreAspectRatio,
                                                     Qt::SmoothTransformation));
    }

    void iconAtStart() {
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QVERIFY(form.ui().TrayIconData->Added());
        QCOMPARE(form.ui().TrayIconData->Tip(), QStringLiteral("Pinleaf"));
        QCOMPARE(form.ui().TrayIconData->IconName(), QStringLiteral("MAINICON"));
        QCOMPARE(window.tray().IconFrame(), 0);
        QVERIFY(form.ui().Timer1->isActive());
        QCOMPARE(form.ui().Timer1->interval(), 50);
        form.close();
    }

    void frameOrder() {
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        // One cycle starts with the second picture and ends with the first, then starts over.
        QCOMPARE(steps(window, 8), QStringList({"ZICON2", "ZICON3", "ZICON4", "ZICON5", "ZICON6",
                                                "ZICON1", "ZICON2", "ZICON3"}));
        QCOMPARE(window.tray().IconFrame(), 2);
        form.close();
    }

    // Which frames look different from the one before, and how many steps the animation
    // sleeps after showing a frame. A letter per frame: frames with the same letter are
    // drawn alike.
    void frameSchedule_data() {
        QTest::addColumn<QString>("looks");
        QTest::addColumn<QList<bool>>("changes");
        QTest::addColumn<QList<int>>("stepsToNext");
        QTest::newRow("the program's frames")
            << "ABBACC" << QList<bool>{true, true, false, true, true, false}
            << QList<int>{1, 2, 1, 1, 2, 1};
        QTest::newRow("every frame its own")
            << "ABCDEF" << QList<bool>(6, true) << QList<int>(6, 1);
        QTest::newRow("one change a cycle")
            << "AAAAAB" << QList<bool>{true, false, false, false, false, true}
            << QList<int>{5, 4, 3, 2, 1, 1};
        QTest::newRow("all alike") << "AAAAAA" << QList<bool>(6, false) << QList<int>(6, 0);
    }

    void frameSchedule() {
        QFETCH(QString, looks);
        QFETCH(QList<bool>, changes);
        QFETCH(QList<int>, stepsToNext);
        QList<QByteArray> keys;
        for (QChar c : looks) {
            keys << QByteArray(1, c.toLatin1());
        }
        QList<bool> changed;
        QList<int> steps;
        for (int frame = 0; frame < tray::kFrameCount; ++frame) {
            changed << tray::frameChanges(keys, frame);
            steps << tray::stepsToNextChange(keys, frame);
        }
        QCOMPARE(changed, changes);
        QCOMPARE(steps, stepsToNext);
        // A frame counts modulo the cycle.
        QCOMPARE(tray::stepsToNextChange(keys, 6 + 1), stepsToNext[1]);
    }

    // The six frames are three pictures: 2 and 5, 3 and 4, 6 and 1 are drawn alike.
    void programFramesAreThreePictures() {
        const QList<QByteArray> looks = tray::frameLooks();
        QCOMPARE(looks.size(), tray::kFrameCount);
        QCOMPARE(QSet<QByteArray>(looks.begin(), looks.end()).size(), 3);
        QCOMPARE(looks[0], looks[3]);
        QCOMPARE(looks[1], looks[2]);
        QCOMPARE(looks[4], looks[5]);
    }

    // Timer1 wakes only where the picture changes: after a frame that stays for two steps it
    // sleeps for both, and the frames shown are those of a step every 50 ms.
    void wakesOnlyWhenThePictureChanges() {
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QTimer* timer = form.ui().Timer1;
        QCOMPARE(timer->interval(), tray::kStepInterval);
        QStringList shown;
        QList<int> sleeps;
        for (int wake = 0; wake < 6; ++wake) {
            window.tray().AnimationWake();
            shown << form.ui().TrayIconData->IconName();
            sleeps << timer->interval();
            QVERIFY(timer->isActive());
        }
        QCOMPARE(shown, QStringList({"ZICON2", "ZICON3", "ZICON5", "ZICON6", "ZICON2", "ZICON3"}));
        QCOMPARE(sleeps, QList<int>({50, 100, 50, 100, 50, 100}));
        // Two cycles' worth of frames in six wakes instead of eight steps.
        QCOMPARE(window.tray().IconFrame(), 2);
        form.close();
    }

    // Switched off during a sleep over a frame drawn like the one shown, the record counts
    // the steps that are past, so switched on again it goes on as a step every 50 ms would.
    void stopDuringASleep_data() {
        QTest::addColumn<int>("msAfterWake");
        QTest::addColumn<int>("frame");
        QTest::addColumn<QString>("next");
        QTest::newRow("before the second step") << 30 << 2 << "ZICON4";
        QTest::newRow("after it") << 60 << 3 << "ZICON5";
    }

    void stopDuringASleep() {
        QFETCH(int, msAfterWake);
        QFETCH(int, frame);
        QFETCH(QString, next);
        qint64 now = 1000;
        tray::setMonotonicClockForTesting([&now] { return now; });
        const auto realClock = qScopeGuard([] { tray::setMonotonicClockForTesting(nullptr); });
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        window.tray().AnimationWake();  // ZICON2
        now += 50;
        window.tray().AnimationWake();  // ZICON3, drawn like the ZICON4 after it
        QCOMPARE(form.ui().Timer1->interval(), 100);
        now += msAfterWake;
        test::triggerAction(form.ui().AnimatedIcon1);  // off
        QCOMPARE(window.tray().IconFrame(), frame);
        test::triggerAction(form.ui().AnimatedIcon1);  // on again
        QCOMPARE(form.ui().Timer1->interval(), tray::kStepInterval);
        window.tray().AnimationWake();
        QCOMPARE(form.ui().TrayIconData->IconName(), next);
        form.close();
    }

    void restartGoesOnWhereItStopped_data() {
        QTest::addColumn<int>("stepsBeforeStop");
        QTest::addColumn<QString>("next");
        QTest::newRow("before the first step") << 0 << "ZICON2";
        QTest::newRow("within the cycle") << 2 << "ZICON4";
        QTest::newRow("at the last frame") << 5 << "ZICON1";
        QTest::newRow("after a whole cycle") << 6 << "ZICON2";
        QTest::newRow("in the second cycle") << 9 << "ZICON5";
    }

    void restartGoesOnWhereItStopped() {
        QFETCH(int, stepsBeforeStop);
        QFETCH(QString, next);
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        steps(window, stepsBeforeStop);
        const int frame = window.tray().IconFrame();

        test::triggerAction(form.ui().AnimatedIcon1);  // the menu item: off
        QVERIFY(!form.ui().AnimatedIcon1->isChecked());
        QVERIFY(!form.ui().Timer1->isActive());
        QCOMPARE(form.ui().TrayIconData->IconName(), QStringLiteral("MAINICON"));
        QCOMPARE(window.tray().IconFrame(), frame);

        test::triggerAction(form.ui().AnimatedIcon1);  // on again
        QVERIFY(form.ui().Timer1->isActive());
        QCOMPARE(steps(window, 1), QStringList{next});
        form.close();
    }

    void stillIconWhenOffAtStart() {
        TRegIniFile(settings::kCompanyKey)
            .WriteBool(settings::kSection, settings::kAnimatedIcon.name, false);
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QVERIFY(!form.ui().AnimatedIcon1->isChecked());
        QVERIFY(!form.ui().Timer1->isActive());
        QCOMPARE(form.ui().TrayIconData->IconName(), QStringLiteral("MAINICON"));

        window.tray().AnimatedIcon1Click();
        QVERIFY(form.ui().AnimatedIcon1->isChecked());
        QVERIFY(form.ui().Timer1->isActive());
        QCOMPARE(steps(window, 1), QStringList{"ZICON2"});

        // The mark is what the exit save keeps.
        window.tray().AnimatedIcon1Click();
        form.close();
        QCOMPARE(TRegIniFile(settings::kCompanyKey)
                     .ReadString(settings::kSection, settings::kAnimatedIcon.name, QString()),
                 QStringLiteral("0"));
    }

    void menuItems() {
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QStringList items;
        for (QAction* a : form.ui().PopupMenu2->actions()) {
            items << a->objectName() + QLatin1Char('=') +
                         (a->isSeparator() ? QString() : a->text());
        }
        QCOMPARE(items,
                 QStringList({"Open1=&Open Pinleaf", "N2=", "About2=&About...", "Exit2=E&xit"}));
        QCOMPARE(form.ui().PopupMenu2->defaultAction(), form.ui().Open1);
        QVERIFY(samePicture(form.ui().Exit2->icon(), tray::menuImage(0)));
        form.close();
    }

    void menuLooks_data() {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("image");
        QTest::addColumn<QString>("otherCaption");
        QTest::newRow("window hidden") << false << "&Open Pinleaf" << 2 << "Mi&nimize Pinleaf";
        QTest::newRow("window shown") << true << "Mi&nimize Pinleaf" << 1 << "&Open Pinleaf";
    }

    // Each opening fits the first item to the window: caption, picture and what it does.
    void menuLooks() {
        QFETCH(bool, shown);
        QFETCH(QString, caption);
        QFETCH(int, image);
        QFETCH(QString, otherCaption);
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        form.setVisible(shown);

        openMenu(form);
        QCOMPARE(form.ui().Open1->text(), caption);
        QVERIFY(samePicture(form.ui().Open1->icon(), tray::menuImage(image)));
        QCOMPARE(form.ui().PopupMenu2->defaultAction(), form.ui().Open1);

        test::triggerAction(form.ui().Open1);
        QCOMPARE(form.isVisible(), !shown);

        openMenu(form);
        QCOMPARE(form.ui().Open1->text(), otherCaption);
        test::triggerAction(form.ui().Open1);
        QCOMPARE(form.isVisible(), shown);
        form.close();
    }

    void mouseOnIcon_data() {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("shownAfter");
        QTest::newRow("double-click hides") << QSystemTrayIcon::DoubleClick << true << false;
        QTest::newRow("double-click shows") << QSystemTrayIcon::DoubleClick << false << true;
        QTest::newRow("single click, shown") << QSystemTrayIcon::Trigger << true << true;
        QTest::newRow("single click, hidden") << QSystemTrayIcon::Trigger << false << false;
        QTest::newRow("right button") << QSystemTrayIcon::Context << false << false;
        QTest::newRow("middle button") << QSystemTrayIcon::MiddleClick << true << true;
    }

    void mouseOnIcon() {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QFETCH(bool, shown);
        QFETCH(bool, shownAfter);
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        form.setVisible(shown);
        emit form.ui().TrayIconData->activated(reason);
        QCOMPARE(form.isVisible(), shownAfter);
        QVERIFY(!form.isMinimized());
        form.close();
    }

    // A D-Bus notification area sends Activate for each click; one user action counts once.
    void activateGate_data() {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<bool>>("counted");
        QTest::newRow("a click") << QList<qint64>{0} << QList<bool>{true};
        QTest::newRow("double-click, 56 ms apart")
            << QList<qint64>{0, 56} << QList<bool>{true, false};
        QTest::newRow("two clicks") << QList<qint64>{0, 400} << QList<bool>{true, true};
        QTest::newRow("just within") << QList<qint64>{0, 399} << QList<bool>{true, false};
        QTest::newRow("triple, then another")
            << QList<qint64>{0, 56, 112, 450} << QList<bool>{true, false, false, true};
        QTest::newRow("clock went back") << QList<qint64>{500, 100} << QList<bool>{true, true};
    }

    void activateGate() {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<bool>, counted);
        tray::ActivateGate gate(400);
        QList<bool> passed;
        for (qint64 t : times) {
            passed << gate.pass(t);
        }
        QCOMPARE(passed, counted);
    }

    // Qt's icon speaks to a D-Bus notification area: its Activate (a Trigger) opens or hides
    // the window as the double-click does on an X icon, once for the two of a double-click.
    void activateOnDBusIcon_data() {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<bool>("shownAfter");
        QTest::newRow("click shows") << false << QList<qint64>{1000} << true;
        QTest::newRow("click hides") << true << QList<qint64>{1000} << false;
        QTest::newRow("double-click shows once") << false << QList<qint64>{1000, 1056} << true;
        QTest::newRow("double-click hides once") << true << QList<qint64>{1000, 1056} << false;
        QTest::newRow("two clicks apart") << true << QList<qint64>{1000, 2000} << true;
    }

    void activateOnDBusIcon() {
        QFETCH(bool, shown);
        QFETCH(QList<qint64>, times);
        QFETCH(bool, shownAfter);
        qint64 now = 0;
        tray::setMonotonicClockForTesting([&now] { return now; });
        const auto realClock = qScopeGuard([] { tray::setMonotonicClockForTesting(nullptr); });
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        auto* icon = form.findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon"));
        QVERIFY(icon);
        form.setVisible(shown);
        for (qint64 t : times) {
            now = t;
            emit icon->activated(QSystemTrayIcon::Trigger);
        }
        QCOMPARE(form.isVisible(), shownAfter);
        form.close();
    }

    // While the icon is in a notification area the window has no task-bar button; without
    // one, the button is the way back.
    void taskBarButtonFollowsTheIcon() {
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QVERIFY(SkipsTaskBar(&form));
        emit form.ui().TrayIconData->dockedChanged(false);
        QVERIFY(!SkipsTaskBar(&form));
        emit form.ui().TrayIconData->dockedChanged(true);
        QVERIFY(SkipsTaskBar(&form));
        form.close();
    }

    void exitRemovesIconAfterSave() {
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        test::triggerAction(form.ui().Exit2);
        QVERIFY(window.ExitSaved());
        QVERIFY(!form.ui().TrayIconData->Added());
        // A step that was already waiting changes the record only; the icon stays away.
        window.tray().Timer1Timer();
        QVERIFY(!form.ui().TrayIconData->Added());
        QVERIFY(!form.ui().TrayIconData->Shown());
    }

    void alwaysOnTopKeepsIcon() {
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        for (bool onTop : {true, false}) {
            form.ui().AlwaysonTop1->setChecked(onTop);
            window.frame().ApplyAlwaysOnTop();
            QCOMPARE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
            QVERIFY(form.ui().TrayIconData->Added());
            QVERIFY(form.ui().Timer1->isActive());
            const QString before = form.ui().TrayIconData->IconName();
            window.tray().Timer1Timer();
            QVERIFY(form.ui().TrayIconData->IconName() != before);

            emit form.ui().TrayIconData->activated(QSystemTrayIcon::DoubleClick);
            QVERIFY(!form.isVisible());
            QCOMPARE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
            emit form.ui().TrayIconData->activated(QSystemTrayIcon::DoubleClick);
            QVERIFY(form.isVisible());
        }
        form.close();
    }

    void minimiseWithAndWithoutTray_data() {
        QTest::addColumn<bool>("hasTray");
        QTest::addColumn<bool>("visibleAfter");
        QTest::addColumn<bool>("minimizedAfter");
        QTest::newRow("notification area: hidden") << true << false << false;
        QTest::newRow("none: minimised to the task bar") << false << true << true;
    }

    void minimiseWithAndWithoutTray() {
        QFETCH(bool, hasTray);
        QFETCH(bool, visibleAfter);
        QFETCH(bool, minimizedAfter);
        tray::setSystemTrayAvailableForTesting(hasTray);
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QCOMPARE(window.tray().HasTray(), hasTray);
        if (!hasTray) {
            // Only a window with a task-bar entry can be found again when minimised.
            QCOMPARE(form.windowType(), Qt::Window);
        }

        window.frame().MinimizeBtnClick();
        QCOMPARE(form.isVisible(), visibleAfter);
        QCOMPARE(form.isMinimized(), minimizedAfter);

        // The menu offers to open a minimised window.
        openMenu(form);
        QCOMPARE(form.ui().Open1->text(), QStringLiteral("&Open Pinleaf"));

        // What a second start of the program asks for.
        window.tray().Open1Click();
        QVERIFY(form.isVisible());
        QVERIFY(!form.isMinimized());
        form.close();
    }

    // --- The about box from both menus ---

    void oneBoxAtATime() {
        tray::setSystemTrayAvailableForTesting(true);
        MainWindow window({QStringLiteral("pinleaf")});
        TMainForm& form = window.form();
        QPointer<TAboutBox> first;
        QPointer<TAboutBox> afterSecondRequest;
        int boxesOpen = 0;
        bool wasActive = false;
        bool otherActive = false;
        bool activeAgain = false;
        // Runs while the first box shows: unfold it, let another window take the focus, ask
        // for the box again from the other menu, then close it. Failures are looked at after
        // the box has closed, so that a failure cannot leave it open.
        QTimer::singleShot(0, &form, [&] {
            first = window.tray().AboutBox();
            if (!first) {
                return;
            }
            wasActive = QTest::qWaitForWindowActive(first);
            first->UpDownImageClick();
            auto* other = new QWidget(nullptr, Qt::Tool);
            other->show();
            other->activateWindow();
            otherActive = QTest::qWaitForWindowActive(other);
            test::triggerAction(form.ui().About1);
            afterSecondRequest = window.tray().AboutBox();
            boxesOpen = form.findChildren<TAboutBox*>().size();
            activeAgain = QTest::qWaitForWindowActive(first);
            delete other;
            first->CloseBtnClick();
        });
        test::triggerAction(form.ui().About2);  // from the notification-area menu
        QVERIFY(wasActive);
        QCOMPARE(boxesOpen, 1);
        QCOMPARE(afterSecondRequest, first);
        QVERIFY(otherActive);
        QVERIFY(activeAgain);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.tray().AboutBox() == nullptr);
        QVERIFY(first.isNull());

        // The next box is a new one, folded again.
        bool folded = false;
        QTimer::singleShot(0, &form, [&] {
            if (window.tray().AboutBox()) {
                folded = !window.tray().AboutBox()->Unfolded() &&
                         window.tray().AboutBox()->height() == 180;
                window.tray().AboutBox()->CloseBtnClick();
            }
        });
        test::triggerAction(form.ui().About1);
        QVERIFY(folded);
        form.close();
        tray::setSystemTrayAvailableForTesting(std::nullopt);
    }

  private:
};

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
