#include "EditingController.h"

#include "ClientDataSet.h"
#include "Clock.h"
#include "DataControls.h"
#include "DataFileSession.h"
#include "EditMenu.h"
#include "EditingRules.h"
#include "ErrorReport.h"
#include "MonthCalendarPanel.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>
#include <functional>
#include <set>

namespace pinleaf {

namespace {

using namespace fields;

QKeyCombination combinationOf(const QKeyEvent& event) {
    return QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key()));
}

// The action among `actions` whose shortcut is `keys`, or none.
QAction* actionForKeys(const QList<QAction*>& actions, QKeyCombination keys) {
    for (QAction* action : actions) {
        for (const QKeySequence& sequence : action->shortcuts()) {
            if (sequence.count() == 1 && sequence[0] == keys) {
                return action;
            }
        }
    }
    return nullptr;
}

void reportErrors(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        ShowError(ExceptionText(error));
    }
}

// Decides, for every widget of the main window, whether a key is the window's shortcut or
// the widget's own. Text fields claim many keys that the window uses (Ctrl+Home, Ctrl+End,
// Ctrl+Ins, Ctrl+Del, Ctrl+A…); the window's keys must act wherever the focus is, except
// that the message box keeps the keys of its edit menu. Watches the whole application,
// because the window's widgets (the calendar's inner parts among them) are many.
class WindowKeys : public QObject {
  public:
    // `memo` keeps the keys of `editMenu`.
    WindowKeys(QWidget* form, QPlainTextEdit* memo, QMenu* editMenu)
        : QObject(form), form_(form), memo_(memo), editMenu_(editMenu) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != form_) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeyCombination keys = combinationOf(*key);
        if (widget == memo_ && actionForKeys(editMenu_->actions(), keys)) {
            key->accept();  // the box takes it, for its edit menu
            return true;
        }
        if (actionForKeys(form_->actions(), keys)) {
            key->ignore();  // the window's shortcut acts
            return true;
        }
        return false;
    }

  private:
    QWidget* form_;
    QPlainTextEdit* memo_;
    QMenu* editMenu_;
};

// Key presses of the four data fields, and the edit menu's keys in the message box.
class FieldEvents : public QObject {
  public:
    // `memo` takes the keys of `editMenu`.
    FieldEvents(EditingController* editing, QPlainTextEdit* memo, QMenu* editMenu)
        : QObject(editing), editing_(editing), memo_(memo), editMenu_(editMenu) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        bool taken = false;
        reportErrors([&] { taken = handle(watched, event); });
        return taken;
    }

  private:
    bool handle(QObject* watched, QEvent* event) {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == memo_) {
            if (QAction* entry = actionForKeys(editMenu_->actions(), combinationOf(*key))) {
                // As the menu would: enabled first, then the entry; the key is taken even when
                // the entry is disabled.
                editing_->PopupMenu3Popup();
                if (entry->isEnabled()) {
                    entry->trigger();
                }
                return true;
            }
        }
        return editing_->TimeEditKeyPress(static_cast<QWidget*>(watched), *key);
    }

    EditingController* editing_;
    QPlainTextEdit* memo_;
    QMenu* editMenu_;
};

}  // namespace

EditingController::EditingController(const Controls& controls, DataFileSession& session,
                                     QObject* parent)
    : QObject(parent), controls_(controls), session_(session) {
    const Controls& u = controls_;
    // The message table's four record events keep the window in step with the current message.
    auto sync = [this](TClientDataSet&) { SyncMessageView(); };
    table().AfterDelete = sync;
    table().AfterInsert = sync;
    table().AfterPost = sync;
    table().AfterScroll = sync;

    u.MonthCalendarPanel->setSelectedDate(Today());
    // Only a click on a day picks it; the month arrows and title only turn the page.
    connect(u.MonthCalendarPanel, &TMonthCalendarPanel::clicked, this,
            [this] { reportErrors([this] { MonthCalendar1Click(); }); });

    auto handle = [this](QAction* action, void (EditingController::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { reportErrors([this, handler] { (this->*handler)(); }); });
    };
    handle(u.Undo1, &EditingController::Undo1Click);
    handle(u.Cut1, &EditingController::Cut1Click);
    handle(u.Copy1, &EditingController::Copy1Click);
    handle(u.Paste1, &EditingController::Paste1Click);
    handle(u.Clear1, &EditingController::Clear1Click);
    handle(u.SelectAll1, &EditingController::SelectAll1Click);
    handle(u.SelectAll2, &EditingController::SelectAll2Click);
    // Undock1 comes with the note windows; it needs a message to show.
    editMenu().SetEnabledRule(u.Undock1, [this] { return !MessageIsBlank(); });

    // A change that reaches a field without a key press (its own menu's Paste, a drop, an
    // input method) makes a message on a blank view just as typing does.
    u.DataSource1->BeforeEdit = [this](QWidget* control) { CreateMessageIfBlank(control); };

    auto* fieldEvents = new FieldEvents(this, u.MessageMemo, u.PopupMenu3);
    for (QWidget* field : {static_cast<QWidget*>(u.TitleEdit), static_cast<QWidget*>(u.MessageMemo),
                           static_cast<QWidget*>(u.TimeEdit), static_cast<QWidget*>(u.UrlEdit)}) {
        field->installEventFilter(fieldEvents);
    }
    if (qApp) {
        qApp->installEventFilter(new WindowKeys(u.MainForm, u.MessageMemo, u.PopupMenu3));
    }
}

TClientDataSet& EditingController::table() const {
    return *controls_.ClientDataSet1;
}

bool EditingController::MessageIsBlank() const {
    return pinleaf::MessageIsBlank(table());
}

void EditingController::CommitMessageEdits() {
    if (table().Active() && !MessageIsBlank()) {
        table().Edit();
        table().Post();
    }
}

bool EditingController::TimeEditKeyPress(QWidget* Sender, const QKeyEvent& Key) {
    if (KeyTypesIntoField(Key)) {
        CreateMessageIfBlank(Sender);
    }
    // The web address never takes a space.
    return Sender == controls_.UrlEdit && Key.text() == QLatin1String(" ");
}

bool EditingController::CreateMessageIfBlank(QWidget* field) {
    if (!table().Active() || !MessageIsBlank()) {
        return false;
    }
    // Showing the new message resets the field; the key must land where the caret stood.
    auto* line = qobject_cast<QLineEdit*>(field);
    const int linePosition = line ? line->cursorPosition() : 0;
    const int memoPosition = controls_.MessageMemo->textCursor().position();

    const int number = NewMessageNumber();
    table().Edit();
    // A time or web address being typed keeps what is typed.
    if (field == controls_.TimeEdit) {
        SetNewMessageFields(table(), number, {TIME});
    } else if (field == controls_.UrlEdit) {
        SetNewMessageFields(table(), number, {URL});
    } else {
        SetNewMessageFields(table(), number);
    }
    table().Post();

    if (line) {
        line->setCursorPosition(linePosition);
    } else if (field == controls_.MessageMemo) {
        QTextCursor cursor = controls_.MessageMemo->textCursor();
        cursor.setPosition(
            std::min(memoPosition, controls_.MessageMemo->document()->characterCount() - 1));
        controls_.MessageMemo->setTextCursor(cursor);
    }
    return true;
}

int EditingController::NewMessageNumber() {
    int number = FirstFreeNumber(1, session_.UndockedNumbers());
    if (table().RecordCount() <= 1) {
        return number;  // no message in the view besides the blank one
    }
    // A blank record among messages (an exit with an empty table writes one): the view's
    // numbers must be stepped over too, or the new message would share one.
    const Record blank = table().CurrentRecord();
    std::set<int> used;
    for (table().First(); !table().Eof(); table().Next()) {
        const TField field = table().FieldByName(kNumber);
        if (!field.IsNull()) {
            used.insert(field.AsInteger());
        }
    }
    table().First();
    while (!table().Eof() && table().CurrentRecord() != blank) {
        table().Next();
    }
    while (used.count(number) > 0) {
        number = FirstFreeNumber(number + 1, session_.UndockedNumbers());
    }
    return number;
}

void EditingController::SyncMessageView() {
    if (!MessageIsBlank()) {
        controls_.MonthCalendarPanel->setSelectedDate(table().FieldByName(kDate).AsDate());
    }
    const bool finished = table().FieldByName(kFinished).AsBoolean();
    QFont font = controls_.MessageMemo->font();
    font.setStrikeOut(finished);
    controls_.MessageMemo->setFont(font);
    controls_.Locked1->setChecked(table().FieldByName(kLocked).AsBoolean());
    controls_.Finished1->setChecked(finished);
}

void EditingController::MonthCalendar1Click() {
    if (!table().Active()) {
        return;
    }
    const QDate picked = controls_.MonthCalendarPanel->selectedDate();
    if (picked == Today()) {
        return;
    }
    const bool blank = MessageIsBlank();
    const int number = blank ? NewMessageNumber() : 0;
    table().Edit();
    if (blank) {
        SetNewMessageFields(table(), number);
    }
    table().FieldByName(kDate).SetAsDate(picked);
    table().Post();
}

EditMenu& EditingController::editMenu() const {
    return *controls_.PopupMenu3;
}

void EditingController::PopupMenu3Popup() {
    editMenu().UpdateEntries();
}

// The commands that change the text make a message first on a blank view, as a key typed
// into the box would; otherwise the text would go into a record without a number.

void EditingController::Undo1Click() {
    CreateMessageIfBlank(controls_.MessageMemo);
    controls_.MessageMemo->undo();
}

void EditingController::Cut1Click() {
    CreateMessageIfBlank(controls_.MessageMemo);
    controls_.MessageMemo->cut();
}

void EditingController::Copy1Click() {
    controls_.MessageMemo->copy();
}

void EditingController::Paste1Click() {
    CreateMessageIfBlank(controls_.MessageMemo);
    controls_.MessageMemo->paste();
}

void EditingController::Clear1Click() {
    if (!table().Active()) {
        return;
    }
    CreateMessageIfBlank(controls_.MessageMemo);
    table().Edit();
    EditMenu::ClearSelection(controls_.MessageMemo);
    table().Post();
}

void EditingController::SelectAll1Click() {
    controls_.MessageMemo->selectAll();
}

void EditingController::SelectAll2Click() {
    QWidget* focus = QApplication::focusWidget();
    if (focus == controls_.TitleEdit || focus == controls_.TimeEdit || focus == controls_.UrlEdit) {
        static_cast<QLineEdit*>(focus)->selectAll();
    }
}

}  // namespace pinleaf
