// The main window's message commands.

#include "MessageCommands.h"

#include "ClientDataSet.h"
#include "Clock.h"
#include "DataFileSession.h"
#include "Dialogs.h"
#include "EditingController.h"
#include "EditingRules.h"
#include "ErrorReport.h"
#include "MonthCalendarPanel.h"
#include "Placement.h"
#include "Screen.h"
#include "Skin.h"
#include "SortOrder.h"
#include "WorkArea.h"

#include <QAction>
#include <QMenu>

#include <initializer_list>

namespace pinleaf {

namespace {

using namespace fields;

// Switches a flag of the current message and posts it; the post shows the change.
void toggleFlag(TClientDataSet& table, const QString& name) {
    // The record is put in edit mode before the field changes, and Post writes the flipped value.
    table.Edit();
    TField flag = table.FieldByName(name);
    flag.SetAsBoolean(!flag.AsBoolean());
    table.Post();
}

}  // namespace

MessageCommands::MessageCommands(const Controls& controls, DataFileSession& session,
                                 EditingController& editing, const Dialogs& dialogs,
                                 QObject* parent)
    : QObject(parent),
      controls_(controls),
      session_(session),
      editing_(editing),
      dialogs_(dialogs) {
    // Wraps each handler so that an exception thrown by a command is reported through ShowError
    // and goes no further than this slot.
    auto bind = [this](auto* sender, auto signal, void (MessageCommands::*handler)()) {
        connect(sender, signal, this, [this, handler] {
            try {
                (this->*handler)();
            } catch (const std::exception& error) {
                ShowError(ExceptionText(error));
            }
        });
    };
    const Controls& u = controls_;
    bind(u.First1, &QAction::triggered, &MessageCommands::First1Click);
    // Prior1 and Next1 share the handlers of the page-turn images, so the menu and the images act
    // the same.
    bind(u.Prior1, &QAction::triggered, &MessageCommands::PageTurnPrevImageClick);
    bind(u.Next1, &QAction::triggered, &MessageCommands::PageTurnNextImageClick);
    bind(u.Last1, &QAction::triggered, &MessageCommands::Last1Click);
    bind(u.Insert1, &QAction::triggered, &MessageCommands::Insert1Click);
    bind(u.Delete1, &QAction::triggered, &MessageCommands::Delete1Click);
    bind(u.Locked1, &QAction::triggered, &MessageCommands::Locked1Click);
    bind(u.Finished1, &QAction::triggered, &MessageCommands::Finished1Click);
    bind(u.PageTurnPrevImage, &TImage::clicked, &MessageCommands::PageTurnPrevImageClick);
    bind(u.PageTurnNextImage, &TImage::clicked, &MessageCommands::PageTurnNextImageClick);
    // Print1 and PrintAll1 belong to printing; Undock2, Emailaddress1 and Emailaddressasfile1
    // come with the note windows and e-mail.
    connect(u.Message1, &QMenu::aboutToShow, this, &MessageCommands::Message1Click);
    connect(u.Extra1, &QMenu::aboutToShow, this, &MessageCommands::Extra1Click);
    // Closed, the submenus' entries are enabled again, so that their keys act.
    for (QMenu* submenu : {u.Message1, u.Extra1, u.Sendto1}) {
        // The aboutToShow handlers may disable entries while a submenu is open; enabling all of
        // them again on close keeps their keys working.
        connect(submenu, &QMenu::aboutToHide, this, [submenu] {
            for (QAction* entry : submenu->actions()) {
                entry->setEnabled(true);
            }
        });
    }
}

// ClientDataSet1 must be set: the pointer is dereferenced without a check.
TClientDataSet& MessageCommands::table() const {
    return *controls_.ClientDataSet1;
}

void MessageCommands::First1Click() {
    // With an inactive or empty table the command does nothing; the same guard holds for Prior,
    // Next and Last.
    if (table().Active() && !table().IsEmpty()) {
        table().First();
    }
}

void MessageCommands::PageTurnPrevImageClick() {
    if (table().Active() && !table().IsEmpty()) {
        table().Prior();
    }
}

void MessageCommands::PageTurnNextImageClick() {
    if (table().Active() && !table().IsEmpty()) {
        table().Next();
    }
}

void MessageCommands::Last1Click() {
    if (table().Active() && !table().IsEmpty()) {
        table().Last();
    }
}

void MessageCommands::Insert1Click() {
    if (!table().Active()) {
        return;
    }
    // With the kNumberAs index in force, the last record's number plus one is where the search for
    // a free number starts, skipping the numbers the session reports as undocked.
    table().SetIndexName(kNumberAs);
    table().Last();
    const int highest = table().FieldByName(kNumber).AsInteger();
    const int number = FirstFreeNumber(highest + 1, session_.UndockedNumbers());
    if (number > kHighestMessageNumber) {
        // The index was changed above, so the session's sort order is restored on both the failing
        // and the inserting path.
        session_.ApplySortOrder();
        dialogs_.ShowError(NoFreeNumberText());
        return;
    }
    table().InsertRecord(NewMessageRecord(number));
    session_.ApplySortOrder();
}

void MessageCommands::Delete1Click() {
    // Pending edits are committed first, so the blank check and the fields read below see the
    // current text.
    editing_.CommitMessageEdits();
    if (editing_.MessageIsBlank()) {
        return;
    }
    const int number = table().FieldByName(kNumber).AsInteger();
    if (!table().FieldByName(kLocked).AsBoolean()) {
        const TField date = table().FieldByName(kDate);
        // A null date is passed as an invalid QDate rather than read as a date.
        const QString question = DeleteQuestion(number, date.IsNull() ? QDate() : date.AsDate(),
                                                table().FieldByName(kTime).AsString());
        // The question is modal, so the message is made current again before Delete; a refusal, or
        // a message no longer in the view, ends the command.
        if (!dialogs_.Confirm(question) || !ReturnToMessage(number)) {
            return;
        }
        table().Delete();
        if (editing_.MessageIsBlank()) {
            // When no message is left current after the delete, the calendar goes back to today.
            controls_.MonthCalendarPanel->setSelectedDate(Today());
        }
    } else if (dialogs_.Confirm(UnlockQuestion(number)) && ReturnToMessage(number)) {
        // Unlocked only; the user deletes it with a second command.
        Locked1Click();
    }
}

bool MessageCommands::ReturnToMessage(int number) {
    // When the message is still current, the cursor is left where it is.
    if (!editing_.MessageIsBlank() && table().FieldByName(kNumber).AsInteger() == number) {
        return true;
    }
    return session_.ShowMessage(number);
}

void MessageCommands::Locked1Click() {
    // With no current message the flag is not posted; the view is resynced instead.
    if (editing_.MessageIsBlank()) {
        editing_.SyncMessageView();  // the entry's own check toggle is undone
        return;
    }
    toggleFlag(table(), kLocked);
}

void MessageCommands::Finished1Click() {
    if (editing_.MessageIsBlank()) {
        editing_.SyncMessageView();
        return;
    }
    toggleFlag(table(), kFinished);
}

void MessageCommands::Message1Click() {
    const bool message = !editing_.MessageIsBlank();
    // These entries need a current message; First, Last and Insert are enabled whatever the state.
    for (QAction* entry :
         {controls_.Next1, controls_.Prior1, controls_.Delete1, controls_.Print1,
          controls_.PrintAll1, controls_.Locked1, controls_.Finished1, controls_.Undock2}) {
        entry->setEnabled(message);
    }
    for (QAction* entry : {controls_.First1, controls_.Last1, controls_.Insert1}) {
        entry->setEnabled(true);
    }
}

void MessageCommands::Extra1Click() {
    // Default position is offered only when the window is not already at the default place worked
    // out from the work area and the window's width.
    controls_.DefaultPosition1->setEnabled(
        controls_.MainForm->pos() != defaultWindowPlace(WorkArea(), controls_.MainForm->width()));
    const bool message = !editing_.MessageIsBlank();
    controls_.Emailaddress1->setEnabled(message);
    controls_.Emailaddressasfile1->setEnabled(message);
}

}  // namespace pinleaf
