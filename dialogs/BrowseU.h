#pragma once
// The data-file location prompt: asks for the path of a data file.
//
// Opening mode: the data file is missing when the main window first shows; only an existing
// file is tried. Saving mode: the data file has gone by the time of the exit save; an
// existing file, or a new file in an existing folder, is tried.
//
// Ask() shows the prompt modally with a text and a path. Each OK (the OK picture, Enter)
// first checks the path entered: a path that cannot be used replaces the text with a
// failure text and leaves the prompt open; a usable one is handed to the caller's attempt,
// which either takes it (the prompt closes) or shows its own error (the prompt stays for
// another try). Cancel, Esc and the close button end the question without an answer. The
// prompt knows nothing of what the caller does with the path.

#include "ConfirmU.h"

#include <functional>

class QLineEdit;
class QPushButton;

namespace pinleaf {

class TBrowseForm : public TConfirmForm {
    Q_OBJECT
  public:
    // Tries a usable path: true when it was used and the prompt may close.
    using Attempt = std::function<bool(const QString& path)>;

    explicit TBrowseForm(QWidget* parent = nullptr);

    static constexpr int kWidth = 385;
    static constexpr int kHeight = 135;

    QLineEdit* LocationEdit = nullptr;
    // Below the visible area; Enter and Esc act through the key handler, these keep the
    // dialog's default and cancel buttons.
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The mode of the present question, and its answer: whether an attempt took a path.
    bool BrowseForOpen = true;
    bool BrowseOpened = false;

    // Asks in opening mode (`forOpen`) or saving mode, with `text` above the edit box and
    // `path` in it. Returns when the prompt has closed: true when `attempt` took a path.
    bool Ask(bool forOpen, const QString& text, const QString& path, Attempt attempt);
    // The path of the last OK of the present or last question; the path it was asked with
    // until then.
    QString EnteredPath() const { return enteredPath_; }

    void FormShow() override;
    // Enter and Esc act as this prompt's own OK and Cancel.
    void FormKeyUp(int key) override;
    void OkImageClick() override;
    void CloseBtnClick() override;

  private:
    Attempt attempt_;
    QString enteredPath_;
};

}  // namespace pinleaf
