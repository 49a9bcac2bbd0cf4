/*
 * Builds the skinned error dialog, sizes it to its text before each showing, and plays the warning
 * sound before it appears. ShowModal swaps in the warning icon when asked, calls the virtual
 * FitText, centres the dialog and runs exec, then restores the error icon. showEvent clears keys_
 * and runs FormShow before the base showEvent. A release that keys_ reports goes to FormKeyUp,
 * where an answer key closes the dialog, as do OK and the close button.
 */
#include "ErrorU.h"

#include "Resources.h"
#include "Screen.h"
#include "Skin.h"
#include "Sound.h"

#include <QKeyEvent>
#include <QShowEvent>

#include <algorithm>
#include <chrono>

namespace pinleaf {

namespace {
// A broken sound system must not hold the program up for longer.
constexpr std::chrono::milliseconds kSoundWaitLimit{2000};

// The designed places: the text area below the title strip, the OK button under it, and the
// margin below the button.
constexpr int kTextTop = 28;
constexpr int kTextHeight = 44;  // three lines
constexpr int kOkGap = 6;
constexpr int kOkHeight = 25;
constexpr int kBottomMargin = 10;
// Ties the layout to the designed height: 28 + 44 + 6 + 25 + 10 = 113.
static_assert(TErrorForm::kHeight == kTextTop + kTextHeight + kOkGap + kOkHeight + kBottomMargin);
// Room the dialog leaves above and below it on the screen.
constexpr int kScreenMargin = 20;
}  // namespace

TErrorForm::TErrorForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ErrorForm"));
    setWindowTitle(QStringLiteral("Pinleaf"));
    frame_ = skin::applySkin(this, QSize(kWidth, kHeight));

    TitleImage = skin::titleStrip(this, QStringLiteral("CONFIRMTITLE"), QPoint(2, 2));
    skin::connectTitleDrag(TitleImage, this);

    CloseBtn = skin::closeButton(this, QPoint(291, 1));
    connect(CloseBtn, &TImage::clicked, this, [this] { CloseBtnClick(); });

    const skin::MessageArea area = skin::messageArea(this, "ErrorImage", "ErrorText");
    ErrorImage = area.icon;
    // Also sets the first icon: the dialog starts with the error picture.
    RestoreErrorIcon();
    ErrorText = area.text;

    const skin::ImageButton ok =
        skin::imageButton(this, "OkImage", "OkLabel", QStringLiteral("OK"), QPoint(103, 78));
    OkImage = ok.image;
    OkLabel = ok.label;
    connect(OkImage, &TImage::clicked, this, [this] { OkImageClick(); });
    skin::connectLeftPress(
        OkImage, this, [this] { OkImageMouseDown(); }, [this] { OkImageMouseUp(); });
}

void TErrorForm::ShowModal(Icon icon) {
    if (icon == Icon::Warning) {
        ErrorImage->setPixmap(LoadBitmap(QStringLiteral("WARNING")));
    }
    FitText();
    move(skin::centredPlace(size()));
    exec();
    // Put back after exec() returns, so the next showing with the default icon shows the error
    // picture again.
    if (icon == Icon::Warning) {
        RestoreErrorIcon();
    }
}

void TErrorForm::FitText() {
    // 113 - 44 = 69 pixels that do not depend on the text.
    const int fixedPart = kHeight - kTextHeight;
    const int tallest = ScreenSize().height() - 2 * kScreenMargin - fixedPart;
    const int textHeight =
        std::clamp(ErrorText->textHeight(), kTextHeight, std::max(kTextHeight, tallest));
    const int height = fixedPart + textHeight;
    ErrorText->resize(ErrorText->width(), textHeight);
    OkImage->move(OkImage->x(), kTextTop + textHeight + kOkGap);
    setFixedSize(kWidth, height);
    // The skin outline follows the new height, so its bottom edge moves down with the dialog.
    frame_->setGeometry(0, 0, kWidth, height);
}

void TErrorForm::RestoreErrorIcon() {
    ErrorImage->setPixmap(LoadBitmap(QStringLiteral("ERROR")));
}

void TErrorForm::showEvent(QShowEvent* event) {
    // The sound ends before the window appears.
    if (!event->spontaneous()) {
        keys_.clear();
        FormShow();
    }
    QDialog::showEvent(event);
}

void TErrorForm::FormShow() {
    Sound().playEventAndWait(kWarningSound, kSoundWaitLimit);
}

void TErrorForm::keyPressEvent(QKeyEvent* event) {
    if (keys_.press(event)) {
        return;
    }
    QDialog::keyPressEvent(event);
}

void TErrorForm::keyReleaseEvent(QKeyEvent* event) {
    if (const int key = keys_.release(event)) {
        FormKeyUp(key);
        return;
    }
    QDialog::keyReleaseEvent(event);
}

void TErrorForm::FormKeyUp(int key) {
    // The qualified call closes the dialog even in a descendant that replaces CloseBtnClick.
    if (isAnswerKey(key)) {
        TErrorForm::CloseBtnClick();
    }
}

void TErrorForm::OkImageClick() {
    close();
}

void TErrorForm::CloseBtnClick() {
    close();
}

void TErrorForm::OkImageMouseDown() {
    skin::pressCaption(OkLabel);
}
void TErrorForm::OkImageMouseUp() {
    skin::releaseCaption(OkLabel);
}

}  // namespace pinleaf
