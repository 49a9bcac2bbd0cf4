/*
 * Turns the confirm form into a path prompt. Ask fills in the text, the path and an attempt
 * callback, shows the form modally and returns whether a path was taken. OK first checks the path:
 * for opening it must be an existing file, and for saving it must pass canSaveTo. A path that
 * fails shows its failure text in place and the form stays open; a path that passes goes to the
 * attempt, and the form closes only when the attempt returns true.
 */
#include "BrowseU.h"

#include "PromptTexts.h"
#include "Skin.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pinleaf {

TBrowseForm::TBrowseForm(QWidget* parent) : TConfirmForm(parent) {
    setObjectName(QStringLiteral("BrowseForm"));
    setWindowTitle(QStringLiteral("Browse"));
    setFixedSize(kWidth, kHeight);
    // The base form's outline is resized to this form's new fixed size.
    findChild<TShape*>(QStringLiteral("FrameShape"))->setGeometry(0, 0, kWidth, kHeight);

    TitleImage->setPicture(QStringLiteral("BROWSETITLE"));
    TitleImage->setGeometry(2, 2, 368, 8);
    CloseBtn->move(370, 1);
    WarningImage->move(16, 22);
    ConfirmText->setGeometry(64, 20, 305, 34);

    LocationEdit = new QLineEdit(this);
    LocationEdit->setObjectName(QStringLiteral("LocationEdit"));
    LocationEdit->setGeometry(64, 60, 305, 19);
    LocationEdit->setFrame(false);
    LocationEdit->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgb(255, 255, 225); "
                       "border: 1px solid rgb(167, 118, 15); padding: 0 2px; }"));
    watchKeys(LocationEdit);

    OkImage->move(88, 96);
    CancelImage->move(199, 96);

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    for (QPushButton* b : {OkBtn, CancelBtn}) {
        b->setFocusPolicy(Qt::NoFocus);
        // The buttons lie at kHeight + 10, below the fixed height, so they are outside the visible
        // area and take no focus. Their clicks lead to the same handlers as the image buttons.
        b->setGeometry(b == OkBtn ? 88 : 199, kHeight + 10, 75, 23);
    }
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkImageClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
}

void TBrowseForm::FormShow() {
    TConfirmForm::FormShow();
    // The result is reset at each showing, so an earlier success cannot be returned by a later
    // cancelled ask.
    BrowseOpened = false;
    LocationEdit->setFocus();
    LocationEdit->selectAll();
}

void TBrowseForm::FormKeyUp(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        OkImageClick();
    } else if (key == Qt::Key_Escape) {
        CloseBtnClick();
    }
}

bool TBrowseForm::Ask(bool forOpen, const QString& text, const QString& path, Attempt attempt) {
    BrowseForOpen = forOpen;
    ConfirmText->setText(text);
    LocationEdit->setText(path);
    enteredPath_ = path;
    attempt_ = std::move(attempt);
    ShowModal();
    // The callback is dropped after the modal run, so it and whatever it captures are not kept
    // past Ask.
    attempt_ = nullptr;
    return BrowseOpened;
}

void TBrowseForm::OkImageClick() {
    const QString path = LocationEdit->text();
    enteredPath_ = path;
    // Saving keeps the notes of the run also where the data file was deleted: a new file in
    // an existing folder is as good as an existing file.
    const bool usable = BrowseForOpen ? QFileInfo(path).isFile() : canSaveTo(path);
    if (!usable) {
        ConfirmText->setText(BrowseForOpen ? openFailureText(path) : saveFailureText(path));
        return;
    }
    // A false result, or no attempt at all, leaves the form open with the typed path and the
    // current text.
    if (attempt_ && attempt_(path)) {
        BrowseOpened = true;
        close();
    }
}

void TBrowseForm::CloseBtnClick() {
    BrowseOpened = false;
    close();
}

}  // namespace pinleaf
