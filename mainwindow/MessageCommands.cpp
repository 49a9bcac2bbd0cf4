// The main window's message commands.

#include "MessageCommands.h"

#include "ClientDataSet.h"
#include "Clock.h"
#include "DataFileSession.h"
#include "Dialogs.h"
#include "EditingController.h"
#include "EditingRules.h"
#include "ErrorReport.h"
#include "MainU.h"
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
    table.Edit();
    TField flag = table.FieldByName(name);
    flag.SetAsBoolean(!flag.AsBoolean());
    table.Post();
}

}  // namespace

MessageCommands::MessageCommands(TMainForm& form, DataFileSession& session,
                                 EditingController& editing, const Dialogs& dialogs)
    : QObject(&form), form_(form), session_(session), editing_(editing), dialogs_(dialogs) {
    auto bind = [this](auto* sender, auto signal, void (MessageCommands::*handler)()) {
        connect(sender, signal, this, [this, handler] {
            try {
                (this->*handler)();
            } catch (const std::exception& error) {
                ShowError(ExceptionText(error));
            }
        });
    };
    const MainFormUi& u = ui();
    bind(u.First1, &QAction::triggered, &MessageCommands::First1Click);
    bind(u.Prior1, &QAction::triggered, &MessageCommands::PageTurnPrevImageClick);
    bind(u.Next1, &QAction::triggered, &MessageCommands::PageTurnNextImageClick);
    bind(u.Last1, &QAction::triggered, &MessageCommands::Last1Click);
    bind(u.Insert1, &QAction::triggered, &MessageCommands::Insert1Click);
    bind(u.Delete1, &QAction::triggered, &MessageCommands::Delete1Click);
    bind(u.Locked1, &QAction::triggered, &MessageCommands::Locked1Click);
    bind(u.Finished1, &QAction::triggered, &MessageCommands::Finished1Click);
    bind(u.PageTurnPrevImage, &TImage::clicked, &MessageCommands::PageTurnPrevImageClick);
    bind(u.PageTurnNextImage, &TImage::clicked, &MessageCommands::PageTurnNextImageClick);
    // Tab1 (Ctrl+I) only takes its key, so that it never reaches a field. ui().Print1 and
    // ui().PrintAll1 belong to printing; ui().Undock2, Emailaddress1 and Emailaddressasfile1 come
    // with the note windows and e-mail.
    connect(u.Message1, &QMenu::aboutToShow, this, &MessageCommands::Message1Click);
    connect(u.Extra1, &QMenu::aboutToShow, this, &MessageCommands::Extra1Click);
    // Closed, the submenus' entries are enabled again, so that their keys act.
    for (QMenu* submenu : {u.Message1, u.Extra1, u.Sendto1}) {
        connect(submenu, &QMenu::aboutToHide, this, [submenu] {
            for (QAction* entry : submenu->actions()) {
                entry->setEnabled(true);
            }
        });
    }
}

const MainFormUi& MessageCommands::ui() const {
    return form_.ui();
}

TClientDataSet& MessageCommands::table() const {
    return *ui().ClientDataSet1;
}

void MessageCommands::First1Click() {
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
    table().SetIndexName(kNumberAs);
    table().Last();
    const int highest = table().FieldByName(kNumber).AsInteger();
    const int number = FirstFreeNumber(highest + 1, session_.UndockedNumbers());
    if (number > kHighestMessageNumber) {
        session_.ApplySortOrder();
        dialogs_.ShowError(NoFreeNumberText());
        return;
    }
    table().InsertRecord(NewMessageRecord(number));
    session_.ApplySortOrder();
}

void MessageCommands::Delete1Click() {
    editing_.CommitMessageEdits();
    if (editing_.MessageIsBlank()) {
        return;
    }
    const int number = table().FieldByName(kNumber).AsInteger();
    if (!table().FieldByName(kLocked).AsBoolean()) {
        const TField date = table().FieldByName(kDate);
        const QString question = DeleteQuestion(number, date.IsNull() ? QDate() : date.AsDate(),
                                                table().FieldByName(kTime).AsString());
        if (!dialogs_.Confirm(question) || !ReturnToMessage(number)) {
            return;
        }
        table().Delete();
        if (editing_.MessageIsBlank()) {
            ui().MonthCalendarPanel->setSelectedDate(Today());
        }
    } else if (dialogs_.Confirm(UnlockQuestion(number)) && ReturnToMessage(number)) {
        // Unlocked only; the user deletes it with a second command.
        Locked1Click();
    }
}

bool MessageCommands::ReturnToMessage(int number) {
    if (!editing_.MessageIsBlank() && table().FieldByName(kNumber).AsInteger() == number) {
        return true;
    }
    return session_.ShowMessage(number);
}

void MessageCommands::Locked1Click() {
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
    for (QAction* entry : {ui().Next1, ui().Prior1, ui().Delete1, ui().Print1, ui().PrintAll1,
                           ui().Locked1, ui().Finished1, ui().Undock2}) {
        entry->setEnabled(message);
    }
    for (QAction* entry : {ui().First1, ui().Last1, ui().Insert1}) {
        entry->setEnabled(true);
    }
}

void MessageCommands::Extra1Click() {
    ui().DefaultPosition1->setEnabled(form_.pos() != defaultWindowPlace(WorkArea(), form_.width()));
    const bool message = !editing_.MessageIsBlank();
    ui().Emailaddress1->setEnabled(message);
    ui().Emailaddressasfile1->setEnabled(message);
}

}  // namespace pinleaf
