#pragma once
// A note window: one message outside the main window, as a small yellow sticky note that
// floats above other windows. It holds its own copy of the message's text and of its Locked
// and Completed flags; closing the note, however it is closed, docks it: the copy goes back
// into the message (its host's `dock`). It can shrink to a 28 x 28 icon that shows
// the message number, which can be dragged anywhere and dropped on the main window's message
// box to dock it.

#include "EditMenu.h"

#include <QPolygon>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <functional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;

namespace pinleaf {

class TImage;
class TNoteForm;
class TShape;

// The message a note is made from.
struct NoteMessage {
    int number = 0;
    QString title;
    QString text;
    bool locked = false;
    bool finished = false;
};

// What a note asks of the main window's side: its commands that reach the table, its docking,
// and where it may stand.
struct NoteHost {
    std::function<void()> insert;
    std::function<void(TNoteForm&)> remove;
    std::function<void(TNoteForm&)> print;
    std::function<bool()> canPrint;
    // The note closes, however it is closed: its copy goes back into the message.
    std::function<void(TNoteForm&)> dock;
    // Whether a point of the screen lies inside the main window's message box.
    std::function<bool(QPoint)> dropsOnMessageBox;
    // The free area of the screen a window at a place of a size is kept on.
    std::function<QRect(QPoint, QSize)> screenFor;
};

class TNoteForm : public QWidget {
    Q_OBJECT
  public:
    // Made from `message`, placed by the cascade rule, stay-on-top; not yet shown.
    TNoteForm(NoteHost host, const NoteMessage& message, int cascadeCount);
    ~TNoteForm() override;

    // The outline of the icon, filled odd-even.
    static QPolygon iconPolygon();

    int NoteNumber = 0;
    // The message's whole title as it was at the making (the caption may be shortened).
    QString Title;

    // --- Controls ---
    TShape* MainShape = nullptr;
    QLabel* NameLabel = nullptr;
    QWidget* Shape1 = nullptr;
    QWidget* Shape2 = nullptr;
    QWidget* Shape3 = nullptr;
    QWidget* Shape4 = nullptr;
    TImage* TitleShape = nullptr;
    TImage* MinimizeBtn = nullptr;
    TImage* CloseBtn = nullptr;
    QToolButton* InsertButton = nullptr;
    QToolButton* DeleteButton = nullptr;
    QFrame* Bevel1 = nullptr;
    QToolButton* PrintButton = nullptr;
    QFrame* Bevel2 = nullptr;
    QToolButton* LockedButton = nullptr;
    QToolButton* FinishedButton = nullptr;
    QFrame* Bevel3 = nullptr;
    QToolButton* AlwaysonTopButton = nullptr;
    QPlainTextEdit* MessageMemo = nullptr;
    QLabel* IconImage = nullptr;
    QLabel* IconLabel = nullptr;

    // PopupMenu1: the icon's menu.
    QMenu* PopupMenu1 = nullptr;
    QAction* Restore1 = nullptr;
    QAction* Insert1 = nullptr;
    QAction* Delete1 = nullptr;
    QAction* Print1 = nullptr;
    QAction* Locked1 = nullptr;
    QAction* Finished1 = nullptr;
    QAction* AlwaysonTop1 = nullptr;
    QAction* Close1 = nullptr;
    // PopupMenu2: the text's edit menu; its entries act on the text box.
    EditMenu* PopupMenu2 = nullptr;
    QAction* Undo1 = nullptr;
    QAction* Cut1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Paste1 = nullptr;
    QAction* Clear1 = nullptr;
    QAction* SelectAll1 = nullptr;
    // MainMenu1: never shown; its entries carry the note's keys.
    QAction* SystemMenu1 = nullptr;
    QAction* Close2 = nullptr;
    QAction* Insert2 = nullptr;
    QAction* Delete2 = nullptr;
    QAction* Print2 = nullptr;
    QAction* Locked2 = nullptr;
    QAction* Finished2 = nullptr;
    QAction* AlwaysonTop2 = nullptr;

    // --- State ---
    QString Caption() const;
    bool Minimized() const;
    bool Locked() const;
    bool Finished() const;
    bool AlwaysOnTop() const;
    QString Text() const;
    // Brings the note to the front, restored from its icon.
    void BringToFront();
    // Whether the note has been closed (docked) and waits to be released.
    bool Docked() const { return docked_; }

    // --- Routines and handlers ---
    void MinimizeToIcon();
    void RestoreFromIcon();
    void KeepOnScreen();
    void FinishedButtonClick();
    void AlwaysonTopButtonClick();
    void CloseBtnClick();
    void MinimizeBtnClick() { MinimizeToIcon(); }
    void Restore1Click() { RestoreFromIcon(); }
    void TitleShapeMouseDown(Qt::MouseButton button, bool doubleClick, QPoint pos);
    void TitleShapeMouseMove(QPoint pos);
    void TitleShapeMouseUp(Qt::MouseButton button, QPoint pos);
    void Finished2Click();
    void Locked2Click();
    void AlwaysonTop2Click();
    void PopupMenu1Popup();
    void PopupMenu2Popup();
    void SystemMenu1Click();

  signals:
    // The text or a flag changed: the controller keeps the copy safe shortly after.
    void changed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void createControls();
    void createMenus();
    void FormCreate(const NoteMessage& message, int cascadeCount);
    void layoutTitleStrip();

    const NoteHost host_;
    bool docked_ = false;
};

}  // namespace pinleaf
