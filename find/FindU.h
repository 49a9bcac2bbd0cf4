#pragma once
// The find prompt: a small window in the program's skin with one edit box for the words to
// find, a line that tells how the last search went, and the image buttons "Find" and "Close".
// It is not modal: the main window can be used while it is open.
//
// Keys act when released, as in every skinned dialog: Enter finds the next message (the
// prompt stays open), Esc closes the prompt. What finding means is up to the controller,
// which listens to findRequested.

#include "AnswerKeys.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace pinleaf {

class TImage;
class TStaticText;

class TFindForm : public QWidget {
    Q_OBJECT
  public:
    explicit TFindForm(QWidget* parent = nullptr);

    static constexpr int kWidth = 305;
    static constexpr int kHeight = 96;

    // --- Controls (object names as here) ---
    TImage* TitleImage = nullptr;
    TImage* CloseBtn = nullptr;
    QLabel* Label1 = nullptr;  // "Find:"
    QLineEdit* FindEdit = nullptr;
    TStaticText* FindText = nullptr;  // how the last search went
    TImage* FindImage = nullptr;
    QLabel* FindLabel = nullptr;
    TImage* CancelImage = nullptr;
    QLabel* CancelLabel = nullptr;

    // Shows the prompt beside `main` (to its left, else to its right, on the screen), brings
    // it to the front and selects the words in the edit box.
    void ShowBeside(const QWidget* main);
    // Tells how the last search went ("" for nothing to tell).
    void SetOutcome(const QString& text);

    // --- Handlers ---
    void FindImageClick();
    void CloseBtnClick();

  signals:
    // The user asked for the next message with the words in FindEdit.
    void findRequested(const QString& words);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    bool keyReleased(QKeyEvent* event);

    AnswerKeys keys_;
};

}  // namespace pinleaf
