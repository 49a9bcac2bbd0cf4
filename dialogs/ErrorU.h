#pragma once
// The error dialog: shows a message in the program's own skin until the user dismisses it.
//
// Callers: set ErrorText to the message (a carriage return starts a new line), call
// ShowModal(), with the warning icon instead of the error icon for a hint about what the user
// typed.
//
// The dialog is 305 x 113 with room for three lines of text. A longer text makes it taller
// (FitText(), run by ShowModal()): the text area grows, the OK button and the bottom of the
// outline move down; the title strip and the close button stay. It grows no taller than the
// screen leaves room for.
//
// Each showing plays the warning sound and waits for its end before the dialog appears, but
// never more than two seconds. OK, the close button, and Enter or Esc (on release) close it.
// The dialog is also the base of the reminder window.

#include "AnswerKeys.h"
#include "Skin.h"

#include <QDialog>

class QLabel;

namespace pinleaf {

class TErrorForm : public QDialog {
    Q_OBJECT
  public:
    explicit TErrorForm(QWidget* parent = nullptr);

    static constexpr int kWidth = 305;
    static constexpr int kHeight = 113;

    // --- Controls (object names as here) ---
    TImage* TitleImage = nullptr;
    TImage* CloseBtn = nullptr;
    QLabel* ErrorImage = nullptr;
    TStaticText* ErrorText = nullptr;
    TImage* OkImage = nullptr;
    QLabel* OkLabel = nullptr;

    enum class Icon { Error, Warning };

    // Shows the dialog modally, fitted to its text and centred on the screen; returns when it
    // has closed. The warning icon stands in the dialog's picture for this showing only.
    void ShowModal(Icon icon = Icon::Error);
    // Sizes the dialog to the text of ErrorText. A descendant with a layout of its own
    // replaces it.
    virtual void FitText();

    // --- Handlers ---
    virtual void FormShow();
    // A key released in the dialog: Enter or Esc as this class's CloseBtnClick.
    virtual void FormKeyUp(int key);
    virtual void OkImageClick();
    virtual void CloseBtnClick();
    void OkImageMouseDown();
    void OkImageMouseUp();

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    // Puts the error icon back into ErrorImage.
    void RestoreErrorIcon();

    TShape* frame_ = nullptr;
    AnswerKeys keys_;
};

}  // namespace pinleaf
