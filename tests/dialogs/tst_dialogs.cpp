// The skinned confirmation and error dialogs: answers, keys on release, the pressed look of
// the image buttons, the title drag, the warning sound, and the default error report.

#include "AnswerKeys.h"
#include "Application.h"
#include "ConfirmU.h"
#include "Dialogs.h"
#include "ErrorReport.h"
#include "ErrorU.h"
#include "ModalHelpers.h"
#include "NoticeTip.h"
#include "RecordingSound.h"
#include "Resources.h"
#include "Screen.h"
#include "Skin.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <stdexcept>

using namespace pinleaf;

namespace {

// The lowest row of the image that holds a dark pixel; -1 when there is none.
int lowestInkRow(const QImage& image) {
    // Rows are scanned from the bottom up, so the first row holding a pixel darker than middle
    // grey (qGray below 128) is the lowest one, and the search ends there.
    for (int y = image.height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                return y;
            }
        }
    }
    // Reached only when every pixel is light, as in a blank grab; carriageReturnBreaksLines counts
    // that as a failure.
    return -1;
}

}  // namespace

// Each private slot is one test. Qt Test runs a slot's _data companion first, then runs the slot
// once for each row that companion adds, and the slot reads the row's columns by name with QFETCH.
class TestDialogs : public QObject {
    Q_OBJECT

  private slots:
    // Runs once before all tests. The placements and limits below are worked out for this 1024 x
    // 768 screen, for example the check that a 200-line error still fits inside QRect(0, 0, 1024,
    // 768).
    void initTestCase() { setScreenSizeForTesting(QSize(1024, 768)); }

    // Runs after every test, passing or failing. It ends any drag left open by
    // titleDragMovesFreely, and it replaces the handler set by
    // uncaughtErrorIsShownAndTheProgramGoesOn with an empty one, so that handler cannot outlive
    // the dialogs it captured by reference.
    void cleanup() {
        EndWindowDrag();
        setErrorHandler({});
    }

    // --- The notice strip ---

    // A notice comes while the user types: the keys go on to where they were typed, and the
    // notice goes by itself.
    void noticeTakesNoKeys() {
        // A plain window with an edit box stands for the place the user types into; it must be
        // active before the notice comes, or the focus checks below would prove nothing.
        QWidget window;
        window.setGeometry(100, 100, 200, 300);
        auto* edit = new QLineEdit(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        TNoticeTip tip(&window);
        Dialogs dialogs;
        // Tell shows its text through the strip set here.
        dialogs.notice = &tip;

        dialogs.Tell(QStringLiteral("3 messages changed on another computer"));
        QVERIFY(tip.isVisible());
        QCOMPARE(tip.text(), QStringLiteral("3 messages changed on another computer"));
        // The strip sits at or below the window's frame, as in the first noticePlace row.
        QVERIFY(tip.y() >= window.frameGeometry().bottom());
        // The keys go to whatever has focus, so the edit's text shows the focus stayed there and
        // no modal widget took them.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("milk"));
        QCOMPARE(edit->text(), QStringLiteral("milk"));
        QCOMPARE(QApplication::activeWindow(), &window);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(tip.HideTimer->isActive());

        // The timer's handler is called directly rather than waited for, so the test does not
        // depend on the timeout's length.
        tip.HideTimerTimer();
        QVERIFY(!tip.isVisible());
    }

    // Each row gives the window's frame and the expected top left of the strip; the screen area is
    // always QRect(0, 0, 1024, 768).
    void noticePlace_data() {
        QTest::addColumn<QRect>("anchor");  // empty: the window is hidden
        QTest::addColumn<QPoint>("place");
        // A strip 300 x 20 on a 1024 x 768 area.
        QTest::newRow("below the window") << QRect(100, 10, 207, 395) << QPoint(100, 408);
        // Below the frame, at y 759 + 4 = 763, the 20-high strip would pass the bottom row 767, so
        // it goes above, 4 clear of the frame's top: 740 - 20 - 4 = 716.
        QTest::newRow("no room below: above")
            << QRect(100, 740, 207, 20) << QPoint(100, 740 - 20 - 4);
        // At x 807 the 300-wide strip would run to column 1106, so it is pulled left to 1023 - 300
        // = 723 and keeps the height of the first row.
        QTest::newRow("window at the right edge: pulled in")
            << QRect(807, 10, 207, 395) << QPoint(1023 - 300, 408);
        // With no window, the strip goes to the top right corner with a margin of 10: x 1023 - 300
        // - 10 = 713, y 10.
        QTest::newRow("window hidden: top right") << QRect() << QPoint(1023 - 300 - 10, 10);
    }
    void noticePlace() {
        QFETCH(QRect, anchor);
        QFETCH(QPoint, place);
        // A null QRect, the row for the hidden window, is passed as an empty optional.
        QCOMPARE(pinleaf::noticePlace(anchor.isNull() ? std::nullopt : std::optional(anchor),
                                      QSize(300, 20), QRect(0, 0, 1024, 768)),
                 place);
    }

    // --- Confirmation ---

    void answers_data() {
        // The way of answering: either the object name of a child widget to click, or one of
        // Return, Enter and Escape for a key.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("confirmed");

        QTest::newRow("OK") << "OkImage" << true;
        QTest::newRow("Cancel") << "CancelImage" << false;
        QTest::newRow("close button") << "CloseBtn" << false;
        // Return is the main Enter key; the keypad's Enter is a separate key code, sent with the
        // keypad modifier as a keyboard sends it.
        QTest::newRow("Enter") << "Return" << true;
        QTest::newRow("Enter of the keypad") << "Enter" << true;
        QTest::newRow("Esc") << "Escape" << false;
    }

    void answers() {
        QFETCH(QString, how);
        QFETCH(bool, confirmed);
        // Held for the whole test, as in every test here that shows a dialog; warningSound reads
        // its record through played and onPlay.
        RecordingSound sound;
        TConfirmForm form;
        form.ConfirmText->setText(QStringLiteral("Delete the message?"));
        // An answer left from an earlier question must not leak into this one.
        form.Confirmed = !confirmed;
        // The answer is given from inside the modal showing: the callback is registered first, and
        // ShowModal below returns only once the dialog has closed.
        whenShown(&form, [&] {
            if (how == QLatin1String("Return")) {
                QTest::keyClick(&form, Qt::Key_Return);
            } else if (how == QLatin1String("Enter")) {
                QTest::keyClick(&form, Qt::Key_Enter, Qt::KeypadModifier);
            } else if (how == QLatin1String("Escape")) {
                QTest::keyClick(&form, Qt::Key_Escape);
            } else {
                // The three button rows click the child found by that object name.
                QTest::mouseClick(form.findChild<QWidget*>(how), Qt::LeftButton);
            }
        });
        form.ShowModal();
        // After ShowModal returns the form must be hidden, and Confirmed must hold this showing's
        // answer, not the opposite value set above.
        QVERIFY(!form.isVisible());
        QCOMPARE(form.Confirmed, confirmed);
    }

    // One form asks twice: Return makes the first Confirm true and Escape makes the second false,
    // so each call returns its own showing's answer. Confirm also puts its text on the form and
    // places the form centred.
    void confirmedAcrossShowings() {
        RecordingSound sound;
        TConfirmForm form;
        // The confirmation form comes first; no error form is needed here.
        const Dialogs dialogs{&form, nullptr};
        whenShown(&form, [&] { QTest::keyClick(&form, Qt::Key_Return); });
        QVERIFY(dialogs.Confirm(QStringLiteral("Unlock the message?")));
        whenShown(&form, [&] { QTest::keyClick(&form, Qt::Key_Escape); });
        QVERIFY(!dialogs.Confirm(QStringLiteral("Unlock the message?")));
        QCOMPARE(form.ConfirmText->text(), QStringLiteral("Unlock the message?"));
        // The form's top left is the skin's centred place for its size.
        QCOMPARE(form.pos(), skin::centredPlace(form.size()));
    }

    // No dialog to ask through (before start-up made it, after it went), or the dialog busy
    // with another question: the answer is no, and the question on screen keeps its text.
    void confirmWithoutTheDialogIsNo() {
        RecordingSound sound;
        // none() has no form to ask through.
        QVERIFY(!Dialogs::none().Confirm(QStringLiteral("Delete message 3?")));

        TConfirmForm form;
        const Dialogs dialogs{&form, nullptr};
        // Starts true, so the check below fails unless the nested Confirm really returned false.
        bool nested = true;
        whenShown(&form, [&] {
            // Asked while the outer question is on screen, it must answer no at once without
            // replacing the text checked at the end.
            nested = dialogs.Confirm(QStringLiteral("Close the e-mail?"));
            // Only then is the outer question answered, so the outer Confirm returns true.
            QTest::keyClick(&form, Qt::Key_Return);
        });
        QVERIFY(dialogs.Confirm(QStringLiteral("Unlock the message?")));
        QVERIFY(!nested);
        QCOMPARE(form.ConfirmText->text(), QStringLiteral("Unlock the message?"));
    }

    // --- Keys, buttons and the title strip of both dialogs ---

    void keysActOnRelease_data() {
        // In the error rows the confirmation form is never shown, so its Confirmed is expected to
        // stay false whatever the key.
        QTest::addColumn<bool>("error");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("confirmed");

        QTest::newRow("confirmation, Enter") << false << int(Qt::Key_Return) << true;
        QTest::newRow("confirmation, Esc") << false << int(Qt::Key_Escape) << false;
        QTest::newRow("error, Enter") << true << int(Qt::Key_Return) << false;
        QTest::newRow("error, Esc") << true << int(Qt::Key_Escape) << false;
    }

    void keysActOnRelease() {
        QFETCH(bool, error);
        QFETCH(int, key);
        QFETCH(bool, confirmed);
        RecordingSound sound;
        TConfirmForm confirm;
        TErrorForm errorForm;
        // Both forms are built and only one is shown; the cast gives the conditional operator a
        // single type for its two operands.
        QDialog* dialog = error ? static_cast<QDialog*>(&errorForm) : &confirm;

        bool openAfterStrayRelease = false;
        bool openAfterOtherKey = false;
        bool openAfterPress = false;
        whenShown(dialog, [&] {
            // The release of a key pressed before the dialog came up answers nothing.
            QTest::keyRelease(dialog, Qt::Key(key));
            openAfterStrayRelease = dialog->isVisible();
            // Space and A are not answer keys, so a click of each must leave the dialog open.
            QTest::keyClick(dialog, Qt::Key_Space);
            QTest::keyClick(dialog, Qt::Key_A);
            openAfterOtherKey = dialog->isVisible();
            // A press alone must not close it; only the release of that same key answers, as in
            // the answerKeys rows.
            QTest::keyPress(dialog, Qt::Key(key));
            openAfterPress = dialog->isVisible();
            QTest::keyRelease(dialog, Qt::Key(key));
        });
        if (error) {
            errorForm.ShowModal();
        } else {
            confirm.ShowModal();
        }
        QVERIFY(openAfterStrayRelease);
        QVERIFY(openAfterOtherKey);
        QVERIFY(openAfterPress);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(confirm.Confirmed, confirmed);
    }

    // The rule every skinned window answers by, on its own.
    void answerKeys_data() {
        QTest::addColumn<int>("pressed");  // 0: none pressed here
        QTest::addColumn<int>("released");
        QTest::addColumn<bool>("autoRepeat");
        // The key that the release reports as the answer, or 0 when the release answers nothing.
        QTest::addColumn<int>("answer");

        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::Key_Return) << false
                               << int(Qt::Key_Return);
        QTest::newRow("Enter of the keypad")
            << int(Qt::Key_Enter) << int(Qt::Key_Enter) << false << int(Qt::Key_Enter);
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::Key_Escape) << false
                             << int(Qt::Key_Escape);
        // No press is sent here, as for a key that went down before the window had the keyboard,
        // so the release answers nothing.
        QTest::newRow("pressed elsewhere") << 0 << int(Qt::Key_Return) << false << 0;
        // The release must be of the key that was pressed.
        QTest::newRow("another key released")
            << int(Qt::Key_Return) << int(Qt::Key_Escape) << false << 0;
        // An auto-repeated release answers nothing; the real release that follows answers with the
        // pressed key, as checked after it.
        QTest::newRow("repeated release")
            << int(Qt::Key_Return) << int(Qt::Key_Return) << true << 0;
        // Space is not an answer key, so its press is refused and its release answers nothing.
        QTest::newRow("not an answer key")
            << int(Qt::Key_Space) << int(Qt::Key_Space) << false << 0;
    }

    void answerKeys() {
        QFETCH(int, pressed);
        QFETCH(int, released);
        QFETCH(bool, autoRepeat);
        QFETCH(int, answer);
        AnswerKeys keys;
        if (pressed) {
            QKeyEvent press(QEvent::KeyPress, pressed, Qt::NoModifier);
            // press reports whether it took the key, which is true only for an answer key.
            QCOMPARE(keys.press(&press), isAnswerKey(pressed));
        }
        QKeyEvent release(QEvent::KeyRelease, released, Qt::NoModifier, QString(), autoRepeat);
        QCOMPARE(keys.release(&release), answer);
        // A key answers once; after its auto-repeated releases, its real release answers.
        QKeyEvent again(QEvent::KeyRelease, released, Qt::NoModifier);
        // Traced for the Enter row: the first release answered Return, so this second one gives 0.
        // In the repeated row the first release gave 0, so this real release gives Return.
        QCOMPARE(keys.release(&again), autoRepeat ? pressed : 0);
        // A new showing forgets a pressed key.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        keys.press(&press);
        // clear forgets the Escape just pressed, so its release below answers 0.
        keys.clear();
        QKeyEvent afterClear(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QCOMPARE(keys.release(&afterClear), 0);
    }

    // In the rows released outside, the mouse goes up 35 rows below the 25-high button.
    void pressedLook_data() {
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("releaseInside");

        QTest::newRow("confirmation OK") << false << "OkImage"
                                         << "OkLabel" << true;
        QTest::newRow("confirmation OK, released outside") << false << "OkImage"
                                                           << "OkLabel" << false;
        QTest::newRow("confirmation Cancel") << false << "CancelImage"
                                             << "CancelLabel" << true;
        QTest::newRow("confirmation Cancel, released outside") << false << "CancelImage"
                                                               << "CancelLabel" << false;
        QTest::newRow("error OK") << true << "OkImage"
                                  << "OkLabel" << true;
        QTest::newRow("error OK, released outside") << true << "OkImage"
                                                    << "OkLabel" << false;
    }

    void pressedLook() {
        QFETCH(bool, error);
        QFETCH(QString, image);
        QFETCH(QString, label);
        QFETCH(bool, releaseInside);
        RecordingSound sound;
        TConfirmForm confirm;
        TErrorForm errorForm;
        QDialog* dialog = error ? static_cast<QDialog*>(&errorForm) : &confirm;
        auto* button = dialog->findChild<QWidget*>(image);
        auto* caption = dialog->findChild<QLabel*>(label);
        QVERIFY(button && caption);
        // The button is 98 x 25, so (49, 12) is its middle.
        QCOMPARE(button->size(), QSize(98, 25));
        const QPoint buttonPlace = button->pos();
        const QPoint captionPlace = caption->pos();

        QPoint pressed;
        QPoint released;
        bool openAfterRelease = false;
        whenShown(dialog, [&] {
            // Pressing moves the caption one pixel right and down, and releasing moves it back;
            // the image under it stays put.
            QTest::mousePress(button, Qt::LeftButton, {}, QPoint(49, 12));
            pressed = caption->pos();
            QTest::mouseRelease(button, Qt::LeftButton, {},
                                releaseInside ? QPoint(49, 12) : QPoint(49, 60));
            released = caption->pos();
            openAfterRelease = dialog->isVisible();
            // A release outside left the dialog up, so Escape closes it and lets ShowModal return.
            if (openAfterRelease) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            }
        });
        if (error) {
            errorForm.ShowModal();
        } else {
            confirm.ShowModal();
        }
        QCOMPARE(pressed, captionPlace + QPoint(1, 1));
        QCOMPARE(released, captionPlace);
        QCOMPARE(button->pos(), buttonPlace);
        // Only a release over the button is a click.
        QCOMPARE(openAfterRelease, !releaseInside);
        // Confirmed ends true only for the confirmation's OK released over the button; the error
        // rows never show the confirmation form.
        QCOMPARE(confirm.Confirmed, !error && releaseInside && image == QLatin1String("OkImage"));
    }

    void titleDragMovesFreely_data() {
        QTest::addColumn<bool>("error");
        QTest::newRow("confirmation") << false;
        QTest::newRow("error") << true;
    }

    void titleDragMovesFreely() {
        QFETCH(bool, error);
        RecordingSound sound;
        TConfirmForm confirm;
        TErrorForm errorForm;
        QDialog* dialog = error ? static_cast<QDialog*>(&errorForm) : &confirm;
        auto* title = dialog->findChild<TImage*>(QStringLiteral("TitleImage"));
        // The title strip sits at (2, 2), 288 wide and 9 high, in both dialogs.
        QCOMPARE(title->geometry(), QRect(2, 2, 288, 9));
        // Shown without ShowModal, so the drag below runs straight from the test.
        dialog->move(skin::centredPlace(dialog->size()));
        dialog->show();
        const QPoint start = dialog->pos();

        // Dragged past the left and top edges of the screen: no snapping for a dialog.
        QTest::mousePress(title, Qt::LeftButton, {}, QPoint(20, 4));
        // The pointer moves by (-start.x() - 50, -start.y() - 5) from its press point, and the
        // dialog moves by the same amount: start plus that move is (-50, -5).
        QTest::mouseMove(title, QPoint(20 - start.x() - 50, 4 - start.y() - 5));
        QCOMPARE(dialog->pos(), QPoint(-50, -5));
        QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(20, 4));
        // Releasing the button ends the drag.
        QVERIFY(!Dragging());
        // Other buttons start no drag.
        QTest::mousePress(title, Qt::RightButton, {}, QPoint(20, 4));
        QVERIFY(!Dragging());
        QTest::mouseRelease(title, Qt::RightButton, {}, QPoint(20, 4));
        dialog->hide();
    }

    // --- Text and icons ---

    void carriageReturnBreaksLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("twoLines");

        // A lone carriage return and CR LF each break the line once. A <br> tag does not break it,
        // and the label gives its text back unchanged.
        QTest::newRow("one line") << "Delete it?" << false;
        QTest::newRow("carriage return") << "Delete\rit?" << true;
        QTest::newRow("CR LF") << "Delete\r\nit?" << true;
        QTest::newRow("markup stays text") << "<br>Delete it?" << false;
    }

    void carriageReturnBreaksLines() {
        QFETCH(QString, text);
        QFETCH(bool, twoLines);
        TConfirmForm form;
        form.ConfirmText->setText(text);
        QCOMPARE(form.ConfirmText->text(), text);
        // If the lowest dark row is at or below one line's height, the text reached a second line;
        // with a line height of 13, ink on row 13 or lower means two lines.
        const int lineHeight = form.ConfirmText->fontMetrics().height();
        const int lowest = lowestInkRow(form.ConfirmText->grab().toImage());
        QVERIFY(lowest >= 0);
        QCOMPARE(lowest >= lineHeight, twoLines);
    }

    void errorIconComesBack() {
        RecordingSound sound;
        TErrorForm form;
        const QImage errorIcon = LoadBitmap(QStringLiteral("ERROR")).toImage();
        const QImage warningIcon = LoadBitmap(QStringLiteral("WARNING")).toImage();
        QVERIFY(!errorIcon.isNull());
        // The form starts out with the ERROR bitmap.
        QCOMPARE(form.ErrorImage->pixmap().toImage(), errorIcon);
        // A warning shows the warning icon for that showing only.
        const Dialogs dialogs{nullptr, &form};
        QImage shownIcon;
        // The icon is read while the warning is on screen.
        whenShown(&form, [&] {
            shownIcon = form.ErrorImage->pixmap().toImage();
            QTest::keyClick(&form, Qt::Key_Return);
        });
        dialogs.ShowWarning(QStringLiteral("Enter a valid port, please."));
        QCOMPARE(shownIcon, warningIcon);
        // After the warning closes, the error icon is back for the next error.
        QCOMPARE(form.ErrorImage->pixmap().toImage(), errorIcon);
        TConfirmForm confirm;
        // The confirmation form shows the same WARNING bitmap.
        QCOMPARE(confirm.WarningImage->pixmap().toImage(),
                 LoadBitmap(QStringLiteral("WARNING")).toImage());
    }

    // --- The error dialog's size follows its text ---

    void errorDialogFitsItsText_data() {
        // grows is true when the text needs a dialog higher than the small one's 113 pixels; the
        // other rows expect exactly 305 x 113.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("grows");

        // The folder names alone come to 8 x 33 = 264 characters with no space anywhere to break
        // the line at.
        const QString deepPath = QStringLiteral("/home/ann/") +
                                 QStringLiteral("a-folder-with-a-rather-long-name/").repeated(8) +
                                 QStringLiteral("Pinleaf.cds");
        // Up to three short lines still fit the small dialog.
        QTest::newRow("one line") << "The disk is full." << false;
        QTest::newRow("two lines") << "Cannot send the mail.\rThe server did not answer." << false;
        QTest::newRow("three lines")
            << "Cannot send the mail.\rThe server did not answer.\rTry again later." << false;
        QTest::newRow("long sentences")
            << QStringLiteral(
                   "The mail server refused the message because the address of the sender is not "
                   "known to it. Check the address in the e-mail settings, and check that the "
                   "server's name and port are those your provider gives. When the settings are "
                   "right and the server still refuses, ask your provider whether it allows mail "
                   "to be sent from your connection.")
            << true;
        QTest::newRow("a path longer than a line")
            << QStringLiteral("Cannot open the file \u2018") + deepPath +
                   QStringLiteral("\u2019!\rTry again, please.")
            << true;
        // Twelve lines of eight characters, each ended by a carriage return.
        QTest::newRow("many short lines") << QStringLiteral("A line.\r").repeated(12) << true;
    }

    // The whole text shows, the OK button below it, and the skin around it all: the outline
    // along the window's edges, the title strip and the close button where they always are.
    void errorDialogFitsItsText() {
        QFETCH(QString, text);
        QFETCH(bool, grows);
        RecordingSound sound;
        TErrorForm form;
        // The skin's outline, checked below to cover the whole window.
        auto* frame = form.findChild<QWidget*>(QStringLiteral("FrameShape"));
        QVERIFY(frame);
        form.ErrorText->setText(text);

        QSize size;
        QPoint place;
        QRect textPlace;
        QRect ok;
        QRect outline;
        int textHeight = 0;
        int textWidth = 0;
        whenShown(&form, [&] {
            // Sizes and places are read while the dialog is on screen, after it has fitted itself
            // to the text.
            size = form.size();
            place = form.pos();
            textPlace = form.ErrorText->geometry();
            ok = form.OkImage->geometry();
            outline = frame->geometry();
            textHeight = form.ErrorText->textHeight();
            textWidth = form.ErrorText->textWidth();
            QTest::keyClick(&form, Qt::Key_Escape);
        });
        form.ShowModal();

        // The width is 305 in every row; only the height follows the text.
        QCOMPARE(size.width(), 305);
        if (grows) {
            QVERIFY(size.height() > 113);
        } else {
            QCOMPARE(size, QSize(305, 113));
            // In the small dialog the OK button sits at x (305 - 98) / 2 = 103 and at y 113 - 10 -
            // 25 = 78.
            QCOMPARE(ok.topLeft(), QPoint(103, 78));
        }
        // The text always starts at (60, 28), whatever its length.
        QCOMPARE(textPlace.topLeft(), QPoint(60, 28));
        // textHeight and textWidth measure the text as laid out, and both must fit the label's
        // box; the failure message gives the two heights.
        QVERIFY2(textHeight <= textPlace.height(),
                 qPrintable(QStringLiteral("%1 > %2").arg(textHeight).arg(textPlace.height())));
        QVERIFY(textWidth <= textPlace.width());
        QVERIFY(QRect(QPoint(0, 0), size).contains(textPlace));
        // The OK button: centred, below the text, inside the window with its margin.
        QCOMPARE(ok.size(), QSize(98, 25));
        QCOMPARE(ok.left(), 103);
        // At least 4 pixels lie between the end of the text and the OK button.
        QVERIFY(ok.top() >= textPlace.top() + textHeight + 4);
        // A margin of 10 below the button: in the small dialog the button's top of 78 puts its
        // last row at 102, and 102 + 1 + 10 = 113.
        QCOMPARE(ok.bottom() + 1 + 10, size.height());
        QCOMPARE(outline, QRect(QPoint(0, 0), size));
        // The title strip and close button stay where they are in the small dialog, whatever the
        // height.
        QCOMPARE(form.TitleImage->geometry(), QRect(2, 2, 288, 9));
        QCOMPARE(form.CloseBtn->pos(), QPoint(291, 1));
        // The dialog is centred for the size it took, not for its small size.
        QCOMPARE(place, skin::centredPlace(size));
    }

    // One dialog serves every error: after a long text a short one has the small dialog again.
    void errorDialogShrinksBack() {
        RecordingSound sound;
        TErrorForm form;
        QList<QSize> sizes;
        QList<QPoint> oks;
        // The long text comes first, so the second showing has to undo the growth.
        for (const QString& text :
             {QStringLiteral("A line.\r").repeated(12), QStringLiteral("The disk is full.")}) {
            form.ErrorText->setText(text);
            whenShown(&form, [&] {
                sizes << form.size();
                oks << form.OkImage->pos();
                QTest::keyClick(&form, Qt::Key_Return);
            });
            form.ShowModal();
        }
        QCOMPARE(sizes.size(), 2);
        QVERIFY(sizes.at(0).height() > 113);
        QCOMPARE(sizes.at(1), QSize(305, 113));
        QCOMPARE(oks.at(1), QPoint(103, 78));
        // The outline shrinks with the window, back to 305 x 113.
        QCOMPARE(form.findChild<QWidget*>(QStringLiteral("FrameShape"))->size(), QSize(305, 113));
    }

    // A text longer than the screen is high: the dialog stays on the screen with its OK button.
    void errorDialogKeepsToTheScreen() {
        RecordingSound sound;
        TErrorForm form;
        // 200 lines need far more than the screen's 768 pixels.
        form.ErrorText->setText(QStringLiteral("A line.\r").repeated(200));
        QRect shown;
        QRect ok;
        whenShown(&form, [&] {
            shown = form.geometry();
            ok = form.OkImage->geometry();
            QTest::keyClick(&form, Qt::Key_Escape);
        });
        form.ShowModal();
        // The whole window stays within the 1024 x 768 screen, yet is higher than the small
        // dialog.
        QVERIFY(QRect(0, 0, 1024, 768).contains(shown));
        QVERIFY(shown.height() > 113);
        QVERIFY(QRect(QPoint(0, 0), shown.size()).contains(ok));
        // The OK button stays inside the window and clear of the text label.
        QVERIFY(!ok.intersects(form.ErrorText->geometry()));
    }

    // --- Sound ---

    void warningSound_data() {
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("played");

        // The record tells how the sound was asked for: a confirmation plays it and goes on, while
        // an error waits for it, 2000 ms at most.
        QTest::newRow("confirmation: without waiting") << false << "play dialog-warning";
        QTest::newRow("error: waits, two seconds at most") << true << "wait dialog-warning 2000";
    }

    void warningSound() {
        QFETCH(bool, error);
        QFETCH(QString, played);
        RecordingSound sound;
        TConfirmForm confirm;
        TErrorForm errorForm;
        QDialog* dialog = error ? static_cast<QDialog*>(&errorForm) : &confirm;
        // Overwritten at each play; it ends false only if the last play found no visible window.
        bool onScreenWhilePlaying = true;
        sound.onPlay = [&] {
            // A widget may have no window handle before its first showing; that counts as not on
            // screen.
            onScreenWhilePlaying = dialog->windowHandle() && dialog->windowHandle()->isVisible();
        };

        // Two showings, to prove the sound comes with every showing and not just the first.
        for (int showing = 0; showing < 2; ++showing) {
            whenShown(dialog, [&] { QTest::keyClick(dialog, Qt::Key_Escape); });
            if (error) {
                errorForm.ShowModal();
            } else {
                confirm.ShowModal();
            }
        }
        // Every showing sounds, before the window is on the screen.
        QCOMPARE(sound.played, QStringList({played, played}));
        QVERIFY(!onScreenWhilePlaying);
    }

    // --- The default error report ---

    void uncaughtErrorIsShownAndTheProgramGoesOn() {
        RecordingSound sound;
        TErrorForm form;
        const Dialogs dialogs{nullptr, &form};
        // From here on, an error reported to the program is shown in the error form.
        setErrorHandler([&dialogs](const QString& text) { dialogs.ShowError(text); });

        QString shown;
        QString shownAfterSecond;
        whenShown(&form, [&] {
            shown = form.ErrorText->text();
            // A second error while the first is on the screen does not replace it.
            dialogs.ShowError(QStringLiteral("Another error."));
            shownAfterSecond = form.ErrorText->text();
            QTest::keyClick(&form, Qt::Key_Return);
        });
        // Nothing in the test catches the exception leaving the timer's callback; the application
        // object made in main has to report it through the handler set above.
        QTimer::singleShot(0, [] { throw std::runtime_error("The disk is full."); });
        // QTRY_COMPARE keeps the event loop running until the text matches or its timeout ends,
        // which gives the timer and the dialog time to come.
        QTRY_COMPARE(shown, QStringLiteral("The disk is full."));
        QCOMPARE(shownAfterSecond, shown);
        // Return closed the error form again.
        QVERIFY(!form.isVisible());

        bool goesOn = false;
        // A later timer still fires, which proves the event loop kept going after the exception.
        QTimer::singleShot(0, [&] { goesOn = true; });
        QTRY_VERIFY(goesOn);
    }
};

// Written out instead of QTEST_MAIN so that the application object is the program's own; the
// result of qExec, the number of failed tests, becomes the exit code.
int main(int argc, char** argv) {
    // The program's own application object: it reports what a handler lets escape.
    TApplication app(argc, argv);
    TestDialogs test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogs.moc"
