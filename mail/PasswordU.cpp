/*
 * Asks the user for a password in the confirm window. Ask puts the question in place, clears the
 * field and the last answer, and shows the window modally. Enter or OK keeps the field's text as
 * the answer before closing. Escape or the close button clears it, so Ask returns nullopt unless
 * OK was chosen.
 */
#include "PasswordU.h"

#include "Skin.h"

#include <QLabel>
#include <QLineEdit>

namespace pinleaf {

TPasswordForm::TPasswordForm(QWidget* parent) : TConfirmForm(parent) {
    setObjectName(QStringLiteral("PasswordForm"));
    setWindowTitle(QStringLiteral("Password"));
    setFixedSize(kWidth, kHeight);
    findChild<TShape*>(QStringLiteral("FrameShape"))->setGeometry(0, 0, kWidth, kHeight);

    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordEdit->setGeometry(60, 76, 225, 19);
    PasswordEdit->setFrame(false);
    PasswordEdit->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgb(255, 255, 225); "
                       "border: 1px solid rgb(167, 118, 15); padding: 0 2px; }"));
    watchKeys(PasswordEdit);

    OkImage->move(48, 102);
    CancelImage->move(159, 102);
}

std::optional<QString> TPasswordForm::Ask(const QString& text) {
    ConfirmText->setText(text);
    PasswordEdit->clear();
    answer_.reset();
    ShowModal();
    // Clears the typed password so it does not stay in the field after the prompt.
    PasswordEdit->clear();
    // Hands back the answer and leaves none behind for the next call.
    return std::exchange(answer_, std::nullopt);
}

void TPasswordForm::FormShow() {
    TConfirmForm::FormShow();
    answer_.reset();
    PasswordEdit->setFocus();
}

void TPasswordForm::FormKeyUp(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        OkImageClick();
    } else if (key == Qt::Key_Escape) {
        CloseBtnClick();
    }
}

void TPasswordForm::OkImageClick() {
    // Stored before close() so that Ask finds it once ShowModal returns.
    answer_ = PasswordEdit->text();
    Confirmed = true;
    close();
}

void TPasswordForm::CloseBtnClick() {
    answer_.reset();
    Confirmed = false;
    close();
}

}  // namespace pinleaf
