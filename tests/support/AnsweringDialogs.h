#pragma once
// The program's question and error dialogs for tests: they note what they were asked or shown
// and answer at once, from the event loop, as the user would.

#include "ConfirmU.h"
#include "ErrorU.h"

#include <QLabel>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace pinleaf::test {

// Answers each question as queued in `answers` (`otherwise` when none is queued).
class AnsweringConfirmForm : public TConfirmForm {
  public:
    QStringList asked;
    QList<bool> answers;
    bool otherwise = false;
    // Runs while the question is on screen, before it is answered.
    std::function<void()> whileAsking;

    void FormShow() override {
        TConfirmForm::FormShow();
        asked << ConfirmText->text();
        const bool yes = answers.isEmpty() ? otherwise : answers.takeFirst();
        QTimer::singleShot(0, this, [this, yes] {
            if (whileAsking) {
                whileAsking();
            }
            if (yes) {
                OkImageClick();
            } else {
                CloseBtnClick();
            }
        });
    }
};

// Closes each error as soon as it shows.
class DismissingErrorForm : public TErrorForm {
  public:
    QStringList shown;
    // Runs while the error is on screen.
    std::function<void()> whileShown;

    void FormShow() override {
        TErrorForm::FormShow();
        shown << ErrorText->text();
        if (whileShown) {
            whileShown();
        }
        QTimer::singleShot(0, this, [this] { CloseBtnClick(); });
    }
};

}  // namespace pinleaf::test
