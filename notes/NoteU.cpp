/*
 * One message's note window: a skinned 207 by 183 form with the message text, toolbar toggles and
 * a title strip, which can shrink to a numbered icon and be dragged or dropped. The constructor
 * runs createControls, createMenus and FormCreate in that order, because FormCreate fills in
 * controls and menu marks that the first two make. Toolbar buttons, icon-menu entries and window
 * keys reach the same handlers, while inserting, deleting, printing, docking, screen lookup and
 * drop targets go through host_. The minimised state lives only in whether IconImage is hidden,
 * and closing docks the note once before the window deletes itself.
 */
#include "NoteU.h"

#include "EditMenu.h"
#include "NoteRules.h"
#include "Resources.h"
#include "Skin.h"
#include "WorkArea.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

// Q_INIT_RESOURCE cannot be used inside a namespace, so the notes resources are registered from
// this free function, which the constructor calls before any picture is loaded.
static void initNoteResources() {
    Q_INIT_RESOURCE(notes);
}

namespace pinleaf {

namespace {

// The drag state of the note windows (only one title can hold the mouse at a time): the
// mouse position inside the title when the drag began.
struct NoteDrag {
    int startX = 0;
    int startY = 0;
    bool dragging = false;
};
// One instance serves all notes, and it holds only the grab point and whether a drag is under way.
NoteDrag noteDrag;

// The title strip's drag handle while the note is restored: up to the Minimize button, which
// keeps its own mouse and hint.
const QRect kTitleHandle(1, 3, 175, 11);

template <typename T>
T* named(T* object, const char* name) {
    // Returns the object itself, so creating and naming fit in one expression.
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

QWidget* rule(QWidget* parent, const char* name, int left, int top) {
    // A filled 1 by 1 black strip; layoutTitleStrip later gives each rule its width.
    auto* line = named(new QWidget(parent), name);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, Qt::black);
    line->setPalette(pal);
    line->setGeometry(left, top, 1, 1);
    return line;
}

QFrame* bevel(QWidget* parent, const char* name, int left) {
    auto* line = named(new QFrame(parent), name);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    // 22 high at y 21, the same row and height as the toolbar buttons it separates.
    line->setGeometry(left, 21, 2, 22);
    return line;
}

QString keyLabel(const QString& caption, const QString& key) {
    // Text after a tab is shown in the menu's shortcut column; with no key, the caption stands
    // alone.
    return key.isEmpty() ? caption : caption + QLatin1Char('\t') + key;
}

}  // namespace

TNoteForm::TNoteForm(NoteHost host, const NoteMessage& message, int cascadeCount)
    : QWidget(nullptr), host_(std::move(host)) {
    initNoteResources();
    // Closing deletes the window, so a pointer kept to a note must not be used once the note has
    // closed.
    setAttribute(Qt::WA_DeleteOnClose);
    MainShape = skin::applySkin(this, QSize(notes::kNoteWidth, notes::kNoteHeight), true);
    MainShape->setObjectName(QStringLiteral("MainShape"));
    createControls();
    createMenus();
    FormCreate(message, cascadeCount);
}

TNoteForm::~TNoteForm() = default;

QPolygon TNoteForm::iconPolygon() {
    // The icon's outline in window coordinates, used as the mask while minimised; a few points lie
    // just outside the 28-pixel square.
    return QPolygon({QPoint(3, -1), QPoint(27, 5), QPoint(28, 5), QPoint(28, 6), QPoint(23, 27),
                     QPoint(21, 28), QPoint(-2, 22), QPoint(-1, 24), QPoint(2, 10), QPoint(3, 6),
                     QPoint(4, 0)});
}

void TNoteForm::createControls() {
    NameLabel = named(new QLabel(this), "NameLabel");
    NameLabel->setTextFormat(Qt::PlainText);
    NameLabel->move(0, 1);
    Shape1 = rule(this, "Shape1", 3, 7);
    Shape2 = rule(this, "Shape2", 3, 9);
    Shape3 = rule(this, "Shape3", 0, 7);
    Shape4 = rule(this, "Shape4", 0, 9);

    TitleShape = named(new TImage(this), "TitleShape");
    TitleShape->setGeometry(kTitleHandle);
    TitleShape->setCursor(Qt::PointingHandCursor);
    connect(TitleShape, &TImage::mouseDown, this, &TNoteForm::TitleShapeMouseDown);
    connect(TitleShape, &TImage::mouseMove, this, &TNoteForm::TitleShapeMouseMove);
    connect(TitleShape, &TImage::mouseUp, this, &TNoteForm::TitleShapeMouseUp);

    MinimizeBtn = named(new TImage(this), "MinimizeBtn");
    MinimizeBtn->setPicture(QStringLiteral("MINIMIZE"));
    // Starts at x 176, where kTitleHandle (left 1, width 175) ends, so the handle and the button
    // never overlap.
    MinimizeBtn->setGeometry(176, 3, 13, 11);
    MinimizeBtn->setToolTip(QStringLiteral("Minimize"));
    connect(MinimizeBtn, &TImage::clicked, this, &TNoteForm::MinimizeBtnClick);
    CloseBtn = skin::closeButton(this, QPoint(191, 3));
    connect(CloseBtn, &TImage::clicked, this, &TNoteForm::CloseBtnClick);

    const auto button = [this](const char* name, const char* picture, int left, const QString& hint,
                               bool toggle) {
        auto* b = named(new QToolButton(this), name);
        b->setGeometry(left, 21, 23, 22);
        b->setAutoRaise(true);
        b->setIcon(QIcon(LoadBitmap(QString::fromLatin1(picture), QSize(16, 16))));
        b->setIconSize(QSize(16, 16));
        b->setToolTip(hint);
        b->setCheckable(toggle);
        // Buttons take no focus, so clicking one leaves the caret in the text.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    InsertButton =
        button("InsertButton", "NOTEINSERT", 8, QStringLiteral("Insert (Ctrl+Ins)"), false);
    DeleteButton =
        button("DeleteButton", "NOTEDELETE", 32, QStringLiteral("Delete (Ctrl+Del)"), false);
    Bevel1 = bevel(this, "Bevel1", 57);
    PrintButton = button("PrintButton", "NOTEPRINT", 61, QStringLiteral("Print (Ctrl+P)"), false);
    Bevel2 = bevel(this, "Bevel2", 86);
    LockedButton =
        button("LockedButton", "NOTELOCKED", 90, QStringLiteral("Locked (Ctrl+L)"), true);
    FinishedButton =
        button("FinishedButton", "NOTECOMPLETED", 114, QStringLiteral("Completed (Ctrl+M)"), true);
    Bevel3 = bevel(this, "Bevel3", 139);
    AlwaysonTopButton = button("AlwaysonTopButton", "NOTEONTOP", 143,
                               QStringLiteral("Always on Top (Ctrl+W)"), true);
    AlwaysonTopButton->setChecked(true);

    connect(InsertButton, &QToolButton::clicked, this, [this] { host_.insert(); });
    connect(DeleteButton, &QToolButton::clicked, this, [this] { host_.remove(*this); });
    connect(PrintButton, &QToolButton::clicked, this, [this] { host_.print(*this); });
    // setChecked emits toggled but not clicked. Every Locked or Completed change therefore signals
    // changed, while the strike-out from FinishedButtonClick follows only a user click, so code
    // that sets FinishedButton calls FinishedButtonClick itself.
    connect(LockedButton, &QToolButton::toggled, this, &TNoteForm::changed);
    connect(FinishedButton, &QToolButton::clicked, this, &TNoteForm::FinishedButtonClick);
    connect(FinishedButton, &QToolButton::toggled, this, &TNoteForm::changed);
    connect(AlwaysonTopButton, &QToolButton::clicked, this, &TNoteForm::AlwaysonTopButtonClick);

    MessageMemo = named(new QPlainTextEdit(this), "MessageMemo");
    MessageMemo->setGeometry(8, 52, 191, 123);
    MessageMemo->setFrameShape(QFrame::NoFrame);
    MessageMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Key events go to the text box itself and mouse events to its viewport, so eventFilter
    // watches both: one for shortcut overrides, the other for double clicks.
    MessageMemo->installEventFilter(this);
    MessageMemo->viewport()->installEventFilter(this);
    connect(MessageMemo, &QPlainTextEdit::textChanged, this, &TNoteForm::changed);
    // Focusing the note focuses its text.
    setFocusProxy(MessageMemo);

    IconImage = named(new QLabel(this), "IconImage");
    IconImage->setGeometry(0, 0, notes::kIconSize, notes::kIconSize);
    IconImage->setPixmap(
        LoadBitmap(QStringLiteral("NOTEICON"), QSize(notes::kIconSize, notes::kIconSize)));
    // Transparent to the mouse, so clicks on the icon reach TitleShape, which MinimizeToIcon
    // raises over it.
    IconImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    IconImage->hide();
    IconLabel = named(new QLabel(this), "IconLabel");
    IconLabel->setGeometry(0, 7, notes::kIconSize, 13);
    IconLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont bold = IconLabel->font();
    bold.setBold(true);
    IconLabel->setFont(bold);
    IconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    IconLabel->hide();
}

void TNoteForm::createMenus() {
    // PopupMenu2: the edit menu of the text. The text box's own keys do the work; the entries
    // only show them.
    EditMenu::Options edit;
    edit.undoSeparator = QStringLiteral("N10");
    edit.clearSeparator = QStringLiteral("N11");
    PopupMenu2 = new EditMenu(MessageMemo, QStringLiteral("PopupMenu2"), this, edit);
    Undo1 = PopupMenu2->Undo1();
    Cut1 = PopupMenu2->Cut1();
    Copy1 = PopupMenu2->Copy1();
    Paste1 = PopupMenu2->Paste1();
    Clear1 = PopupMenu2->Clear1();
    SelectAll1 = PopupMenu2->SelectAll1();

    // PopupMenu1: the icon's menu. Its key labels are labels only.
    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    const auto entry = [this](const char* name, const QString& caption, const QString& key) {
        auto* a = named(new QAction(keyLabel(caption, key), PopupMenu1), name);
        PopupMenu1->addAction(a);
        return a;
    };
    Restore1 = entry("Restore1", QStringLiteral("&Restore"), QString());
    PopupMenu1->setDefaultAction(Restore1);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N1"));
    Insert1 = entry("Insert1", QStringLiteral("&Insert"), QStringLiteral("Ctrl+Ins"));
    Delete1 = entry("Delete1", QStringLiteral("&Delete"), QStringLiteral("Ctrl+Del"));
    Print1 = entry("Print1", QStringLiteral("&Print"), QStringLiteral("Ctrl+P"));
    Locked1 = entry("Locked1", QStringLiteral("L&ocked"), QStringLiteral("Ctrl+L"));
    Finished1 = entry("Finished1", QStringLiteral("Co&mpleted"), QStringLiteral("Ctrl+M"));
    AlwaysonTop1 =
        entry("AlwaysonTop1", QStringLiteral("&Always on Top"), QStringLiteral("Ctrl+W"));
    // PopupMenu1Popup copies the buttons' states into these three marks whenever the menu opens.
    for (QAction* check : {Locked1, Finished1, AlwaysonTop1}) {
        check->setCheckable(true);
    }
    AlwaysonTop1->setChecked(true);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N2"));
    Close1 = entry("Close1", QStringLiteral("&Close"), QStringLiteral("Alt+F4"));
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TNoteForm::PopupMenu1Popup);

    // MainMenu1: the keys of the note while it is the active window.
    const auto key = [this](const char* name, const QString& caption, QKeySequence sequence) {
        auto* a = named(new QAction(caption, this), name);
        a->setShortcut(sequence);
        a->setShortcutContext(Qt::WindowShortcut);
        // Added to the note so they appear in actions(), the list eventFilter scans to let these
        // keys pass the text box.
        addAction(a);
        return a;
    };
    SystemMenu1 =
        key("SystemMenu1", QStringLiteral("&System Menu"), QKeySequence(Qt::ALT | Qt::Key_Space));
    Close2 = key("Close2", QStringLiteral("&Close"), QKeySequence(Qt::ALT | Qt::Key_F4));
    Insert2 = key("Insert2", QStringLiteral("&Insert"), QKeySequence(Qt::CTRL | Qt::Key_Insert));
    Delete2 = key("Delete2", QStringLiteral("&Delete"), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    Print2 = key("Print2", QStringLiteral("&Print"), QKeySequence(Qt::CTRL | Qt::Key_P));
    Locked2 = key("Locked2", QStringLiteral("Loc&ked"), QKeySequence(Qt::CTRL | Qt::Key_L));
    Finished2 = key("Finished2", QStringLiteral("Co&mpleted"), QKeySequence(Qt::CTRL | Qt::Key_M));
    AlwaysonTop2 =
        key("AlwaysonTop2", QStringLiteral("&Always on Top"), QKeySequence(Qt::CTRL | Qt::Key_W));

    // The menu entries and keys, each to its handler. Queued where the handler may close
    // the note: the menu or key event is over before the window goes.
    for (QAction* a : {Close1, Close2}) {
        connect(a, &QAction::triggered, this, &TNoteForm::CloseBtnClick, Qt::QueuedConnection);
    }
    for (QAction* a : {Insert1, Insert2}) {
        connect(
            a, &QAction::triggered, this, [this] { host_.insert(); }, Qt::QueuedConnection);
    }
    for (QAction* a : {Delete1, Delete2}) {
        connect(
            a, &QAction::triggered, this, [this] { host_.remove(*this); }, Qt::QueuedConnection);
    }
    for (QAction* a : {Print1, Print2}) {
        connect(
            a, &QAction::triggered, this, [this] { host_.print(*this); }, Qt::QueuedConnection);
    }
    connect(Restore1, &QAction::triggered, this, &TNoteForm::Restore1Click);
    // Menu entries and keys flip the toolbar button, which holds the state; the menu marks are
    // only copies of it.
    connect(Locked1, &QAction::triggered, this, &TNoteForm::Locked2Click);
    connect(Locked2, &QAction::triggered, this, &TNoteForm::Locked2Click);
    connect(Finished1, &QAction::triggered, this, &TNoteForm::Finished2Click);
    connect(Finished2, &QAction::triggered, this, &TNoteForm::Finished2Click);
    connect(AlwaysonTop1, &QAction::triggered, this, &TNoteForm::AlwaysonTop2Click);
    connect(AlwaysonTop2, &QAction::triggered, this, &TNoteForm::AlwaysonTop2Click);
    connect(SystemMenu1, &QAction::triggered, this, &TNoteForm::SystemMenu1Click);
}

void TNoteForm::FormCreate(const NoteMessage& message, int cascadeCount) {
    setObjectName(QStringLiteral("NoteForm"));
    // Counted from the desktop's free top left corner: below a panel at the top, beside one
    // at the left.
    move(notes::cascadePlace(cascadeCount) + WorkArea().topLeft());

    Title = message.title;
    const QString caption = notes::NoteCaption(Title);
    setWindowTitle(caption);
    NameLabel->setText(caption);
    NameLabel->adjustSize();
    // Needs the label's new width from adjustSize just above.
    layoutTitleStrip();

    MessageMemo->setPlainText(message.text);
    LockedButton->setChecked(message.locked);
    Locked1->setChecked(LockedButton->isChecked());
    FinishedButton->setChecked(message.finished);
    Finished1->setChecked(FinishedButton->isChecked());
    // Called directly because setChecked does not emit clicked, so a finished message opens struck
    // out.
    FinishedButtonClick();

    NoteNumber = message.number;
    const notes::IconCaption icon = notes::iconCaption(NoteNumber);
    IconLabel->setText(icon.text);
    // Only the left changes; the top stays at 7.
    IconLabel->move(icon.left, IconLabel->y());
    // The full rectangle at start; MinimizeToIcon replaces it with iconPolygon, and
    // RestoreFromIcon puts it back.
    setMask(QRegion(0, 0, notes::kNoteWidth, notes::kNoteHeight));
}

void TNoteForm::layoutTitleStrip() {
    // Example: a window 207 wide with a 100-pixel label puts the label at 53, the left rules 48
    // wide from x 3, and the right rules from x 154 at 20 wide; the rules sit at y 7 and 9.
    const notes::TitleStripLayout strip = notes::titleStripLayout(width(), NameLabel->width());
    NameLabel->move(strip.labelLeft, 1);
    Shape1->setGeometry(3, 7, strip.leftRuleWidth, 1);
    Shape2->setGeometry(3, 9, strip.leftRuleWidth, 1);
    Shape3->setGeometry(strip.rightRuleLeft, 7, strip.rightRuleWidth, 1);
    Shape4->setGeometry(strip.rightRuleLeft, 9, strip.rightRuleWidth, 1);
}

QString TNoteForm::Caption() const {
    return NameLabel->text();
}

bool TNoteForm::Minimized() const {
    // IconImage shows only between MinimizeToIcon and RestoreFromIcon, so its visibility is the
    // minimised state.
    return !IconImage->isHidden();
}
bool TNoteForm::Locked() const {
    return LockedButton->isChecked();
}
bool TNoteForm::Finished() const {
    return FinishedButton->isChecked();
}
bool TNoteForm::AlwaysOnTop() const {
    return AlwaysonTopButton->isChecked();
}
QString TNoteForm::Text() const {
    return MessageMemo->toPlainText();
}

void TNoteForm::BringToFront() {
    // An icon is restored first, so the note always comes up full size with the caret in its text.
    if (Minimized()) {
        RestoreFromIcon();
    }
    show();
    raise();
    activateWindow();
    MessageMemo->setFocus();
}

void TNoteForm::MinimizeToIcon() {
    // TitleShape grows over the whole icon so the icon can be dragged, double-clicked and
    // right-clicked, and it is raised last so it sits above the image and label.
    TitleShape->setGeometry(0, 0, notes::kIconSize, notes::kIconSize);
    // The hint is made from the text as it is at this moment.
    TitleShape->setToolTip(notes::iconHint(Caption(), Text()));
    IconImage->show();
    IconLabel->show();
    IconImage->raise();
    IconLabel->raise();
    TitleShape->raise();
    setMask(QRegion(iconPolygon(), Qt::OddEvenFill));
    update();
    // IconImage is already shown, so Minimized() holds and the icon's 28 by 28 size is what gets
    // kept on screen.
    KeepOnScreen();
}

void TNoteForm::RestoreFromIcon() {
    IconLabel->hide();
    IconImage->hide();
    TitleShape->setToolTip(QString());
    TitleShape->setGeometry(kTitleHandle);
    setMask(QRegion(0, 0, notes::kNoteWidth, notes::kNoteHeight));
    update();
    // With the icon hidden, the full size is used: an icon at (1000, 700) on a 1024 by 768 screen
    // restores to (807, 575).
    KeepOnScreen();
}

void TNoteForm::KeepOnScreen() {
    const QSize size = Minimized() ? QSize(notes::kIconSize, notes::kIconSize)
                                   : QSize(notes::kNoteWidth, notes::kNoteHeight);
    // host_.screenFor picks the screen area for this place and size, which need not start at 0,0.
    const QPoint place = notes::keepOnScreen(pos(), size, host_.screenFor(pos(), size));
    // Moving only on a change avoids a move when the note already fits.
    if (place != pos()) {
        move(place);
    }
}

void TNoteForm::FinishedButtonClick() {
    QFont font = MessageMemo->font();
    font.setStrikeOut(FinishedButton->isChecked());
    MessageMemo->setFont(font);
}

void TNoteForm::AlwaysonTopButtonClick() {
    const bool shown = isVisible();
    // The mask is saved before the flag change and set after it, since a native window made anew
    // would lose it; a note that was visible is shown again.
    const QRegion region = mask();
    // Changing the flags hides the window and may make its native window anew.
    setWindowFlag(Qt::WindowStaysOnTopHint, AlwaysonTopButton->isChecked());
    setMask(region);
    if (shown) {
        show();
    }
    emit changed();
}

void TNoteForm::CloseBtnClick() {
    close();
}

void TNoteForm::closeEvent(QCloseEvent* event) {
    // docked_ makes host_.dock run at most once however often close is called, and the close
    // itself is always accepted.
    if (!docked_) {
        docked_ = true;
        host_.dock(*this);
    }
    event->accept();
}

void TNoteForm::TitleShapeMouseDown(Qt::MouseButton button, bool doubleClick, QPoint pos) {
    if (button == Qt::LeftButton && doubleClick) {
        // Cancels the drag that the pair's first click began, so the double click only toggles
        // between icon and note.
        noteDrag.dragging = false;
        if (Minimized()) {
            RestoreFromIcon();
        } else {
            MinimizeToIcon();
        }
        return;
    }
    if (button == Qt::LeftButton) {
        // The grab point is in TitleShape's coordinates, and every later move is measured from it.
        noteDrag = {pos.x(), pos.y(), true};
    }
    if (button == Qt::RightButton && Minimized()) {
        // TitleShape sits at 0,0 while minimised, so the window's position plus pos is where the
        // menu opens.
        PopupMenu1->popup(QPoint(x() + pos.x(), y() + pos.y()));
    }
}

void TNoteForm::TitleShapeMouseMove(QPoint pos) {
    // Keeps the grab point under the mouse: grabbed at (20, 5), a move reported at (30, 9) shifts
    // the window by (10, 4).
    if (noteDrag.dragging) {
        // No snapping to the screen's edges.
        move(pos.x() + x() - noteDrag.startX, pos.y() + y() - noteDrag.startY);
    }
}

void TNoteForm::TitleShapeMouseUp(Qt::MouseButton, QPoint pos) {
    // Only a dragged icon can drop; the release point is turned into window-position terms, as in
    // TitleShapeMouseDown, before host_ judges it.
    const bool dropped = noteDrag.dragging && Minimized() &&
                         host_.dropsOnMessageBox(QPoint(x() + pos.x(), y() + pos.y()));
    noteDrag.dragging = false;
    if (dropped) {
        // Closed once the mouse event is over.
        QTimer::singleShot(0, this, &TNoteForm::CloseBtnClick);
    }
}

void TNoteForm::Finished2Click() {
    // setChecked emits toggled, and so changed, but not clicked, so the strike-out is updated
    // here.
    FinishedButton->setChecked(!FinishedButton->isChecked());
    FinishedButtonClick();
}

void TNoteForm::Locked2Click() {
    // toggled already emits changed, and Locked needs nothing more.
    LockedButton->setChecked(!LockedButton->isChecked());
}

void TNoteForm::AlwaysonTop2Click() {
    AlwaysonTopButton->setChecked(!AlwaysonTopButton->isChecked());
    // Called by hand since setChecked does not emit clicked; MinimizeToIcon then lays the icon's
    // mask, hint and raise order over the window again.
    AlwaysonTopButtonClick();
    if (Minimized()) {
        MinimizeToIcon();
    }
}

void TNoteForm::PopupMenu1Popup() {
    Locked1->setChecked(LockedButton->isChecked());
    Finished1->setChecked(FinishedButton->isChecked());
    AlwaysonTop1->setChecked(AlwaysonTopButton->isChecked());
    // Of the print controls, only this entry is updated here, from host_.canPrint.
    Print1->setEnabled(host_.canPrint());
}

void TNoteForm::PopupMenu2Popup() {
    PopupMenu2->UpdateEntries();
}

void TNoteForm::SystemMenu1Click() {
    if (Minimized()) {
        // Opens at the icon's centre, 14 pixels right and down from the window's corner; for a
        // full note it does nothing.
        PopupMenu1->popup(QPoint(x() + IconImage->width() / 2, y() + IconImage->height() / 2));
    }
}

bool TNoteForm::eventFilter(QObject* watched, QEvent* event) {
    // Returning true filters the event, so the text box never claims a key that one of the note's
    // actions holds.
    if (watched == MessageMemo && event->type() == QEvent::ShortcutOverride) {
        // The text box keeps the edit menu's keys (Del is Clear there); the note's own keys
        // (Ctrl+Del among them) go to the note's commands.
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        // Compares the pressed keys against actions(), which holds the keys createMenus added to
        // the note.
        for (QAction* a : actions()) {
            if (a->shortcut() == pressed) {
                return true;  // not accepted: the shortcut acts
            }
        }
    }
    // Closing is queued, so the double-click event ends before the window closes and deletes
    // itself.
    if (watched == MessageMemo->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // A double click on the text docks the note.
        QTimer::singleShot(0, this, &TNoteForm::CloseBtnClick);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pinleaf
