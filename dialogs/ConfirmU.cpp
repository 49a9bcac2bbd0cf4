/*
 * Builds the skinned yes/no dialog and routes its clicks and keys to the virtual handlers. The
 * constructor places the title strip, close button, warning icon, text and two picture buttons,
 * and wires the clicks to OkImageClick or CloseBtnClick. showEvent resets the key tracker and
 * calls FormShow, which clears Confirmed before the user can answer. Presses and releases pass
 * through keys_ first, and a release it reports goes to FormKeyUp; watchKeys sends an edit box's
 * keys down the same path through eventFilter. Only OkImageClick sets Confirmed, so every other
 * way out leaves the answer no.
 */
#include "ConfirmU.h"

#include "Resources.h"
#include "Skin.h"
#include "Sound.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShowEvent>

namespace pinleaf {

TConfirmForm::TConfirmForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ConfirmForm"));
    setWindowTitle(QStringLiteral("Pinleaf"));
    skin::applySkin(this, QSize(kWidth, kHeight));

    TitleImage = skin::titleStrip(this, QStringLiteral("CONFIRMTITLE"), QPoint(2, 2));
    skin::connectTitleDrag(TitleImage, this);

    CloseBtn = skin::closeButton(this, QPoint(291, 1));
    connect(CloseBtn, &TImage::clicked, this, [this] { CloseBtnClick(); });

    // The icon is loaded once, when the dialog is made. Room for three lines of text above
    // the buttons; two-line questions are the rule.
    const skin::MessageArea area = skin::messageArea(this, "WarningImage", "ConfirmText");
    WarningImage = area.icon;
    WarningImage->setPixmap(LoadBitmap(QStringLiteral("WARNING")));
    ConfirmText = area.text;

    const skin::ImageButton ok =
        skin::imageButton(this, "OkImage", "OkLabel", QStringLiteral("OK"), QPoint(48, 78));
    OkImage = ok.image;
    OkLabel = ok.label;
    const skin::ImageButton cancel = skin::imageButton(this, "CancelImage", "CancelLabel",
                                                       QStringLiteral("Cancel"), QPoint(159, 78));
    CancelImage = cancel.image;
    CancelLabel = cancel.label;
    connect(OkImage, &TImage::clicked, this, [this] { OkImageClick(); });
    // The Cancel picture goes to CloseBtnClick, so Cancel and the close button give the same
    // answer: Confirmed stays as FormShow left it, false.
    connect(CancelImage, &TImage::clicked, this, [this] { CloseBtnClick(); });
    skin::connectLeftPress(
        OkImage, this, [this] { OkImageMouseDown(); }, [this] { OkImageMouseUp(); });
    skin::connectLeftPress(
        CancelImage, this, [this] { CancelImageMouseDown(); }, [this] { CancelImageMouseUp(); });

    SelectAll1 = new QAction(QStringLiteral("Select &All"), this);
    SelectAll1->setObjectName(QStringLiteral("SelectAll1"));
    SelectAll1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // Window context lets Ctrl+A work from any control of the dialog; SelectAll1Click then ignores
    // it unless a one-line edit box has the focus.
    SelectAll1->setShortcutContext(Qt::WindowShortcut);
    addAction(SelectAll1);
    connect(SelectAll1, &QAction::triggered, this, &TConfirmForm::SelectAll1Click);
}

void TConfirmForm::ShowModal() {
    // Placed before exec(), so the dialog appears already centred.
    move(skin::centredPlace(size()));
    exec();
}

void TConfirmForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window; only a showing started by the program clears the keys, replays the sound and resets
    // Confirmed.
    if (!event->spontaneous()) {
        keys_.clear();
        FormShow();
    }
}

void TConfirmForm::FormShow() {
    Sound().playEvent(kWarningSound);
    Confirmed = false;
}

void TConfirmForm::keyPressEvent(QKeyEvent* event) {
    // A press that keys_ claims stops here, so QDialog's own press-time Enter and Esc handling
    // (default button, reject) does not act on it.
    if (keys_.press(event)) {
        return;
    }
    QDialog::keyPressEvent(event);
}

void TConfirmForm::keyReleaseEvent(QKeyEvent* event) {
    // A nonzero key is a release that keys_ reports as an answer; zero lets QDialog handle the
    // release.
    if (const int key = keys_.release(event)) {
        FormKeyUp(key);
        return;
    }
    QDialog::keyReleaseEvent(event);
}

void TConfirmForm::watchKeys(QWidget* control) {
    control->installEventFilter(this);
}

bool TConfirmForm::eventFilter(QObject* watched, QEvent* event) {
    // An edit box keeps the key releases to itself: the dialog looks at them first.
    if (event->type() == QEvent::KeyPress) {
        // Returning true swallows the event, so the watched edit box never sees it.
        if (keys_.press(static_cast<QKeyEvent*>(event))) {
            return true;
        }
    } else if (event->type() == QEvent::KeyRelease) {
        if (const int key = keys_.release(static_cast<QKeyEvent*>(event))) {
            FormKeyUp(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TConfirmForm::FormKeyUp(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The qualified calls skip virtual dispatch: Enter here always sets Confirmed and closes,
        // even in a descendant that replaces OkImageClick, unless that descendant also replaces
        // FormKeyUp.
        TConfirmForm::OkImageClick();
    } else if (key == Qt::Key_Escape) {
        TConfirmForm::CloseBtnClick();
    }
}

void TConfirmForm::OkImageClick() {
    // Set before close(), so the answer is already in place when exec() returns in ShowModal.
    Confirmed = true;
    close();
}

void TConfirmForm::CloseBtnClick() {
    close();
}

void TConfirmForm::OkImageMouseDown() {
    skin::pressCaption(OkLabel);
}
void TConfirmForm::OkImageMouseUp() {
    skin::releaseCaption(OkLabel);
}
void TConfirmForm::CancelImageMouseDown() {
    skin::pressCaption(CancelLabel);
}
void TConfirmForm::CancelImageMouseUp() {
    skin::releaseCaption(CancelLabel);
}

void TConfirmForm::SelectAll1Click() {
    // qobject_cast gives nullptr when no widget has the focus or the focused one is not a
    // QLineEdit, and then nothing happens.
    if (auto* edit = qobject_cast<QLineEdit*>(focusWidget())) {
        edit->selectAll();
    }
}

}  // namespace pinleaf
