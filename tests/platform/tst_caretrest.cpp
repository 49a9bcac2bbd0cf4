// The caret rests after ten seconds without input and blinks again at the next key or click.

#include "CaretRest.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>
#include <QTimer>

using namespace pinleaf;

class TestCaretRest : public QObject {
    Q_OBJECT

  private slots:
    // Two rows run the same test, waking the caret once with a key press and once with a mouse
    // click.
    void restsAndWakes_data() {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("key") << true;
        QTest::newRow("click") << false;
    }

    void restsAndWakes() {
        QFETCH(bool, byKey);
        // A nonzero flash time is set first so there is a blinking caret to rest, and 1000 is the
        // value that waking must bring back.
        QGuiApplication::styleHints()->setCursorFlashTime(1000);
        CaretRest rest;
        QLineEdit edit;
        edit.show();
        edit.setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        // The ten-second rest timer is already running right after construction, before any input.
        QCOMPARE(rest.timer()->interval(), 10000);
        QVERIFY(rest.timer()->isActive());

        // Rest is called directly, so the test does not wait the ten seconds; resting sets the
        // flash time to 0.
        rest.Rest();  // ten seconds without input
        QVERIFY(rest.Resting());
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 0);

        if (byKey) {
            QTest::keyClick(&edit, Qt::Key_A);
        } else {
            QTest::mouseClick(&edit, Qt::LeftButton);
        }
        QVERIFY(!rest.Resting());
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 1000);
        QVERIFY(rest.timer()->isActive());
    }

    // With the flash time already 0, Rest leaves Resting false, and the flash time is still 0
    // after the inner block ends and the CaretRest is destroyed.
    void desktopWithoutBlinkingIsLeftAlone() {
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        {
            CaretRest rest;
            rest.Rest();
            QVERIFY(!rest.Resting());
        }
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 0);
    }
};

QTEST_MAIN(TestCaretRest)
#include "tst_caretrest.moc"
