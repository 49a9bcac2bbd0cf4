#include "NotesController.h"

#include "ClientDataSet.h"
#include "Clock.h"
#include "DataFileSession.h"
#include "Dialogs.h"
#include "EditingController.h"
#include "MessageCommands.h"
#include "MonthCalendarPanel.h"
#include "NoteU.h"
#include "RegIniFile.h"
#include "Settings.h"
#include "SortOrder.h"
#include "WorkArea.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

namespace pinleaf {

namespace {

// The owner of a note's kept text in the data file.
QString noteOwner(int number) {
    return QStringLiteral("note %1").arg(number);
}

const QString kUnlockQuestion =
    QStringLiteral("This message is locked.\rDo you want to unlock this message now?");
const QString kDeleteQuestion = QStringLiteral("Do you really want to delete this message?");
const QString kPrintQuestion = QStringLiteral("Do you really want to print this message?");

// Runs `undock` on a double click in the main window's message box.
class DoubleClickFilter : public QObject {
  public:
    DoubleClickFilter(QObject* parent, std::function<void()> run)
        : QObject(parent), run_(std::move(run)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            // Once the click is over: the note takes the focus.
            QTimer::singleShot(0, this, run_);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> run_;
};

}  // namespace

NotesController::NotesController(const Controls& controls, DataFileSession& session,
                                 EditingController& editing, MessageCommands& commands,
                                 TRegIniFile& settings, const Dialogs& dialogs, QObject* parent)
    : QObject(parent),
      controls_(controls),
      session_(session),
      editing_(editing),
      commands_(commands),
      settings_(settings),
      dialogs_(dialogs) {
    const Controls& u = controls_;
    for (QAction* undock : {u.Undock1, u.Undock2}) {
        connect(undock, &QAction::triggered, this, &NotesController::Undock1Click);
    }
    u.MessageMemo->viewport()->installEventFilter(
        new DoubleClickFilter(this, [this] { Undock1Click(); }));

    connect(&session_, &DataFileSession::opened, this, &NotesController::RestoreUndockedNotes);
    connect(&session_, &DataFileSession::aboutToWrite, this, &NotesController::SaveUndockedNotes);
    connect(&session_, &DataFileSession::dockAllRequested, this, &NotesController::DockAllNotes);

    // What notes held when the program last ended uncleanly goes back into the messages at
    // each opening, before the notes of the last exit come back.
    TClientDataSet& t = table();
    TClientDataSet::Event afterOpen = t.AfterOpen;
    t.AfterOpen = [this, afterOpen](TClientDataSet& opened) {
        if (afterOpen) {
            afterOpen(opened);
        }
        RecoverNoteTexts();
    };
    if (t.Active()) {
        openedAtStart();
    }
}

NotesController::~NotesController() {
    for (TNoteForm* note : Notes()) {
        // Released with the program; their texts have been docked by the exit save.
        delete note;
    }
}

void NotesController::openedAtStart() {
    // The data file was opened when the window was first shown, before this controller was
    // made: the same as at the opening, then the message of the last exit again.
    RecoverNoteTexts();
    RestoreUndockedNotes();
    if (!session_.ShowMessage(settings::read(settings_, settings::kRecordNumber))) {
        table().First();
    }
}

void NotesController::setPrintMessage(PrintHook print) {
    print_ = std::move(print);
    for (TNoteForm* note : Notes()) {
        note->PrintButton->setEnabled(CanPrint());
    }
}

UndockedNumberSet& NotesController::UndockedNumbers() const {
    return session_.UndockedNumbers();
}

TClientDataSet& NotesController::table() const {
    return session_.table();
}

std::vector<TNoteForm*> NotesController::Notes() const {
    std::vector<TNoteForm*> open;
    for (const QPointer<TNoteForm>& note : notes_) {
        if (note && !note->Docked()) {
            open.push_back(note);
        }
    }
    return open;
}

TNoteForm* NotesController::NoteOf(int number) const {
    for (TNoteForm* note : Notes()) {
        if (note->NoteNumber == number) {
            return note;
        }
    }
    return nullptr;
}

QString NotesController::MessageBoxText() const {
    return table().FieldByName(fields::kMessage).AsString();
}

bool NotesController::DropsOnMessageBox(QPoint p) const {
    const QPlainTextEdit* box = controls_.MessageMemo;
    const QWidget& form = *controls_.MainForm;
    if (!form.isVisible() || !box->isVisible()) {
        return false;
    }
    const QPoint boxLeftTop = form.pos() + box->mapTo(&form, QPoint(0, 0));
    return boxLeftTop.x() < p.x() && p.x() < boxLeftTop.x() + box->width() &&
           boxLeftTop.y() < p.y() && p.y() < boxLeftTop.y() + box->height();
}

QRect NotesController::ScreenFor(QPoint place, QSize size) const {
    // A note on a second monitor stays there; one that stands on no monitor (unplugged
    // since) comes back to the primary screen.
    const QPoint centre = place + QPoint(size.width() / 2, size.height() / 2);
    // Either way the part the panels leave free.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen() && screen->geometry().contains(centre)) {
            return screen->availableGeometry();
        }
    }
    return WorkArea();
}

TNoteForm* NotesController::makeNote(int number) {
    NoteHost host;
    host.insert = [this] { InsertButtonClick(); };
    host.remove = [this](TNoteForm& note) { DeleteButtonClick(note); };
    host.print = [this](TNoteForm& note) { PrintButtonClick(note); };
    host.canPrint = [this] { return CanPrint(); };
    host.dock = [this](TNoteForm& note) { DockNote(note); };
    host.dropsOnMessageBox = [this](QPoint p) { return DropsOnMessageBox(p); };
    host.screenFor = [this](QPoint place, QSize size) { return ScreenFor(place, size); };
    TClientDataSet& t = table();
    const NoteMessage message{.number = t.FieldByName(fields::kNumber).AsInteger(),
                              .title = t.FieldByName(fields::kTitle).AsString(),
                              .text = MessageBoxText(),
                              .locked = t.FieldByName(fields::kLocked).AsBoolean(),
                              .finished = t.FieldByName(fields::kFinished).AsBoolean()};
    auto* note = new TNoteForm(std::move(host), message, static_cast<int>(Notes().size()) + 1);
    note->NoteNumber = number;
    note->PrintButton->setEnabled(CanPrint());
    notes_.emplace_back(note);
    watchNote(note);
    return note;
}

void NotesController::watchNote(TNoteForm* note) {
    // The note's text and flags reach the data file's own storage 1.5 s after a change.
    auto* timer = new QTimer(note);
    timer->setObjectName(QStringLiteral("KeepTimer"));
    timer->setSingleShot(true);
    timer->setInterval(1500);
    connect(timer, &QTimer::timeout, this, [this, note] { KeepNoteText(*note); });
    connect(note, &TNoteForm::changed, timer, [timer] {
        if (!timer->isActive()) {
            timer->start();
        }
    });
}

// --- Undocking and docking ---

void NotesController::Undock1Click() {
    if (!table().Active() || editing_.MessageIsBlank()) {
        return;
    }
    editing_.CommitMessageEdits();
    const int number = table().FieldByName(fields::kNumber).AsInteger();
    if (number < 0 || NoteOf(number)) {
        return;
    }
    UndockedNumbers().insert(number);
    TNoteForm* note = makeNote(number);
    note->show();
    note->raise();
    note->activateWindow();
    ApplyUndockedFilter();
}

void NotesController::ApplyUndockedFilter() {
    // The same filter again would end an edit in progress and move to the first message.
    const QString filter = notes::undockedFilter(UndockedNumbers());
    if (table().Active() && filter != table().Filter()) {
        table().SetFilter(filter);
    }
}

void NotesController::DockNote(TNoteForm& note) {
    const int number = note.NoteNumber;
    note.findChild<QTimer*>(QStringLiteral("KeepTimer"))->stop();
    UndockedNumbers().erase(number);
    if (!table().Active()) {
        return;
    }
    ApplyUndockedFilter();
    if (session_.ShowMessage(number)) {
        table().Edit();
        table().FieldByName(fields::kMessage).SetAsString(note.Text());
        table().FieldByName(fields::kLocked).SetAsBoolean(note.Locked());
        table().FieldByName(fields::kFinished).SetAsBoolean(note.Finished());
        table().Post();
    }
    // In the messages now: the next write of the file leaves the kept copy out.
    table().ForgetUnsaved(noteOwner(number));
}

void NotesController::DockAllNotes() {
    for (TNoteForm* note : Notes()) {
        note->close();
    }
}

void NotesController::SaveUndockedNotes() {
    QString entry;
    const UndockedNumberSet numbers = UndockedNumbers();
    for (int n : numbers) {
        TNoteForm* note = NoteOf(n);
        if (!note) {
            continue;
        }
        note->KeepOnScreen();
        // A number of more than three digits cannot be kept: its note docks with its text
        // and does not come back.
        entry +=
            notes::undockedNoteRecord({n, note->pos(), note->Minimized(), note->AlwaysOnTop()});
        note->close();
    }
    UndockedNumbers().clear();
    settings::write(settings_, settings::kUndockedNotes, entry);
}

void NotesController::RestoreUndockedNotes() {
    const QString entry = settings::read(settings_, settings::kUndockedNotes);
    if (!table().Active()) {
        return;
    }
    table().SetIndexName(kNumberAs);
    for (const notes::SavedNote& saved : notes::parseUndockedNotes(entry)) {
        if (NoteOf(saved.number) || !table().FindKey(saved.number)) {
            continue;
        }
        const int number = table().FieldByName(fields::kNumber).AsInteger();
        UndockedNumbers().insert(number);
        TNoteForm* note = makeNote(number);
        note->move(saved.place);
        // The window style first: changing it makes the window anew without its shape.
        if (!saved.onTop) {
            note->AlwaysonTopButton->setChecked(false);
            note->AlwaysonTopButtonClick();
        }
        if (saved.minimized) {
            note->MinimizeToIcon();
        } else {
            // A note saved on a monitor that has gone comes back on the screen.
            note->KeepOnScreen();
        }
        note->show();
    }
    session_.ApplySortOrder();
    ApplyUndockedFilter();
}

// --- Keeping the notes' texts safe ---

void NotesController::KeepNoteText(TNoteForm& note) {
    if (note.Docked() || !table().Active()) {
        return;
    }
    Record record(messageFields().size());
    record[NUMBER] = note.NoteNumber;
    record[MESSAGE] = note.Text();
    record[LOCKED] = note.Locked();
    record[FINISHED] = note.Finished();
    // Written on the table's worker thread; a failure comes as the posted changes' does
    // (saveFailed), and the copy goes with the next write.
    table().KeepUnsavedInBackground(noteOwner(note.NoteNumber), record);
}

void NotesController::RecoverNoteTexts() {
    for (const datafile::UnsavedRecord& kept : table().UnsavedOnOpen()) {
        if (!kept.owner.startsWith(QStringLiteral("note "))) {
            continue;
        }
        bool ok = false;
        const int number = kept.owner.mid(5).toInt(&ok);
        if (!ok || NoteOf(number) || kept.record.size() <= FINISHED) {
            continue;
        }
        table().CheckBrowseMode();
        table().SetIndexName(kNumberAs);
        if (table().FindKey(number)) {
            // As a docking would: the text and the two flags.
            table().Edit();
            table().FieldByName(fields::kMessage).SetValue(kept.record[MESSAGE]);
            table().FieldByName(fields::kLocked).SetValue(kept.record[LOCKED]);
            table().FieldByName(fields::kFinished).SetValue(kept.record[FINISHED]);
            table().Post();
            std::fprintf(stderr,
                         "Pinleaf: message %d was open in a note when Pinleaf last ended; the "
                         "note's text has been put back into it.\n",
                         number);
        } else {
            std::fprintf(stderr,
                         "Pinleaf: note %d held text when Pinleaf last ended, but its message "
                         "is no longer in the data file.\n",
                         number);
        }
        session_.ApplySortOrder();
        table().ForgetUnsaved(kept.owner);
    }
}

void NotesController::FollowMessages(const std::map<int, int>& renumbered,
                                     const std::map<int, Record>& removed) {
    if (!table().Active()) {
        return;
    }
    std::vector<std::pair<TNoteForm*, int>> moved;
    std::vector<TNoteForm*> gone;
    for (TNoteForm* note : Notes()) {
        if (const auto to = renumbered.find(note->NoteNumber); to != renumbered.end()) {
            moved.emplace_back(note, to->second);
        } else if (removed.contains(note->NoteNumber)) {
            gone.push_back(note);
        }
    }
    if (moved.empty() && gone.empty()) {
        return;
    }
    for (TNoteForm* note : gone) {
        const int number = note->NoteNumber;
        const Record& was = removed.at(number);
        UndockedNumbers().erase(number);
        table().ForgetUnsaved(noteOwner(number));
        if (notes::noteShowsMessage(note->Text(), note->Locked(), note->Finished(), was)) {
            // Deleted elsewhere, and nothing changed in the note: it goes, docking nowhere.
            note->NoteNumber = -1;
            note->close();
            continue;
        }
        // Changed here, deleted elsewhere: the change wins, and the message comes back.
        Record back = was;
        int free = kLowestMessageNumber;
        for (const Record& record : table().PostedRecords()) {
            if (const int* n = std::get_if<int>(&record[NUMBER])) {
                free = std::max(free, *n);
            }
        }
        for (const auto& [from, to] : moved) {
            free = std::max(free, to);
        }
        back[NUMBER] = FirstFreeNumber(std::max(free + 1, 0), UndockedNumbers());
        back[MESSAGE] = note->Text();
        back[LOCKED] = note->Locked();
        back[FINISHED] = note->Finished();
        table().InsertRecord(back);
        moved.emplace_back(note, std::get<int>(back[NUMBER]));
    }
    for (const auto& [note, to] : moved) {
        UndockedNumbers().erase(note->NoteNumber);
        table().ForgetUnsaved(noteOwner(note->NoteNumber));
    }
    for (const auto& [note, to] : moved) {
        UndockedNumbers().insert(to);
        note->NoteNumber = to;
        const notes::IconCaption icon = notes::iconCaption(to);
        note->IconLabel->setText(icon.text);
        note->IconLabel->move(icon.left, note->IconLabel->y());
        // Its text is kept under its new number.
        KeepNoteText(*note);
    }
    ApplyUndockedFilter();
}

// --- The note's commands ---

void NotesController::InsertButtonClick() {
    if (!table().Active()) {
        return;
    }
    const int before = table().RecordCount();
    commands_.Insert1Click();
    if (table().RecordCount() > before) {
        Undock1Click();
    }
}

void NotesController::DeleteButtonClick(TNoteForm& note) {
    QPointer<TNoteForm> guard(&note);
    if (note.Locked()) {
        if (dialogs_.Confirm(kUnlockQuestion) && guard) {
            note.LockedButton->setChecked(false);
        }
        return;
    }
    if (!dialogs_.Confirm(kDeleteQuestion) || !guard) {
        return;
    }
    const int number = note.NoteNumber;
    note.close();
    // The note's message is current after its docking.
    if (!editing_.MessageIsBlank() && table().FieldByName(fields::kNumber).AsInteger() == number) {
        table().Delete();
    }
    if (editing_.MessageIsBlank()) {
        controls_.MonthCalendarPanel->setSelectedDate(Today());
    }
}

void NotesController::PrintButtonClick(TNoteForm& note) {
    if (!print_) {
        return;
    }
    QPointer<TNoteForm> guard(&note);
    if (!dialogs_.Confirm(kPrintQuestion) || !guard) {
        return;
    }
    const int number = note.NoteNumber;
    const bool message = !editing_.MessageIsBlank();
    const int current = message ? table().FieldByName(fields::kNumber).AsInteger() : 0;
    // The note's message, as the table holds it, is visible and current for the moment.
    UndockedNumbers().erase(number);
    ApplyUndockedFilter();
    table().SetIndexName(kNumberAs);
    if (table().FindKey(number)) {
        print_(number);
    }
    UndockedNumbers().insert(number);
    ApplyUndockedFilter();
    if (message) {
        table().FindKey(current);
    }
    session_.ApplySortOrder();
}

}  // namespace pinleaf
