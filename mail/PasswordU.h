#pragma once
// The password prompt of a sending: asks, in the skin of the question dialogs, for the
// password of a user name on a mail server. The entry shows dots for the characters typed.
//
//     TPasswordForm prompt(parent);
//     if (auto password = prompt.Ask("The mail server … asks for the password …")) ...
//
// OK (the OK picture, Enter) answers with the entry's text, also an empty one; Cancel, Esc and
// the close button answer nothing. The typed text is cleared when the prompt closes.

#include "ConfirmU.h"

#include <optional>

class QLineEdit;

namespace pinleaf {

class TPasswordForm : public TConfirmForm {
    Q_OBJECT
  public:
    explicit TPasswordForm(QWidget* parent = nullptr);

    static constexpr int kWidth = 305;
    static constexpr int kHeight = 135;

    QLineEdit* PasswordEdit = nullptr;

    // Shows the prompt modally with `text` above the entry; returns the password typed, or
    // nullopt when the user cancelled.
    std::optional<QString> Ask(const QString& text);

    void FormShow() override;
    void FormKeyUp(int key) override;
    void OkImageClick() override;
    void CloseBtnClick() override;

  private:
    std::optional<QString> answer_;
};

}  // namespace pinleaf
