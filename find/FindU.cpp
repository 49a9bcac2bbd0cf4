/*
 * Builds the skinned Find prompt: an edit box for the words, a line for the outcome, and Find and
 * Close buttons. FindImageClick and the keys the key helper reports both emit findRequested with
 * the edit's words, and the listener answers through SetOutcome. Key events from the edit box pass
 * through this form's event filter first.
 */
#include "FindU.h"

#include "Screen.h"
#include "Skin.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace pinleaf {

TFindForm::TFindForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FindForm"));
    setWindowTitle(QStringLiteral("Find"));
    skin::applySkin(this, QSize(kWidth, kHeight));

    TitleImage = skin::titleStrip(this, QStringLiteral("CONFIRMTITLE"), QPoint(2, 2));
    skin::connectTitleDrag(TitleImage, this);
    CloseBtn = skin::closeButton(this, QPoint(291, 1));
    connect(CloseBtn, &TImage::clicked, this, &TFindForm::CloseBtnClick);

    Label1 = new QLabel(QStringLiteral("Find:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 22, 44, 19);

    FindEdit = new QLineEdit(this);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setGeometry(64, 22, 225, 19);
    FindEdit->setFrame(false);
    FindEdit->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgb(255, 255, 225); "
                       "border: 1px solid rgb(167, 118, 15); padding: 0 2px; }"));
    FindEdit->installEventFilter(this);
    // A new search starts when the words change.
    connect(FindEdit, &QLineEdit::textEdited, this, [this] { SetOutcome(QString()); });

    FindText = new TStaticText(this);
    FindText->setObjectName(QStringLiteral("FindText"));
    FindText->setGeometry(64, 44, 225, 14);

    const skin::ImageButton find =
        skin::imageButton(this, "FindImage", "FindLabel", QStringLiteral("Find"), QPoint(48, 62));
    FindImage = find.image;
    FindLabel = find.label;
    const skin::ImageButton cancel = skin::imageButton(this, "CancelImage", "CancelLabel",
                                                       QStringLiteral("Close"), QPoint(159, 62));
    CancelImage = cancel.image;
    CancelLabel = cancel.label;
    skin::connectPressedLook(find);
    skin::connectPressedLook(cancel);
    connect(FindImage, &TImage::clicked, this, &TFindForm::FindImageClick);
    connect(CancelImage, &TImage::clicked, this, &TFindForm::CloseBtnClick);
}

void TFindForm::ShowBeside(const QWidget* main) {
    const QSize screen = ScreenSize();
    QPoint place = skin::centredPlace(size());
    if (main && main->isVisible()) {
        const QRect beside = main->frameGeometry();
        // The prompt goes left of the main window with a 4-pixel gap. If that falls off the
        // screen, it goes to the right: right() is the last pixel, so +5 again leaves 4.
        int left = beside.left() - width() - 4;
        if (left < 0) {
            left = beside.right() + 5;
        }
        // qBound keeps the whole prompt on the screen, and qMax stops the bound from going
        // negative when the prompt is larger than the screen.
        place = QPoint(qBound(0, left, qMax(0, screen.width() - width())),
                       qBound(0, beside.top(), qMax(0, screen.height() - height())));
    }
    // An open prompt stays where it is, even if the user has dragged it away.
    if (!isVisible()) {
        move(place);
    }
    show();
    raise();
    activateWindow();
    FindEdit->setFocus();
    FindEdit->selectAll();
}

void TFindForm::SetOutcome(const QString& text) {
    FindText->setText(text);
}

void TFindForm::FindImageClick() {
    emit findRequested(FindEdit->text());
}

void TFindForm::CloseBtnClick() {
    close();
}

// Every key the helper reports on release acts: Esc closes the prompt, and any other key searches.
bool TFindForm::keyReleased(QKeyEvent* event) {
    const int key = keys_.release(event);
    if (!key) {
        return false;
    }
    if (key == Qt::Key_Escape) {
        CloseBtnClick();
    } else {
        FindImageClick();
    }
    return true;
}

void TFindForm::keyPressEvent(QKeyEvent* event) {
    if (!keys_.press(event)) {
        QWidget::keyPressEvent(event);
    }
}

void TFindForm::keyReleaseEvent(QKeyEvent* event) {
    if (!keyReleased(event)) {
        QWidget::keyReleaseEvent(event);
    }
}

bool TFindForm::eventFilter(QObject* watched, QEvent* event) {
    // The edit box keeps its keys to itself: the prompt looks at Enter and Esc first.
    if (event->type() == QEvent::KeyPress && keys_.press(static_cast<QKeyEvent*>(event))) {
        return true;
    }
    if (event->type() == QEvent::KeyRelease && keyReleased(static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pinleaf
