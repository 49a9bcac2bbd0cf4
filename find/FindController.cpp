/*
 * Runs the main window's Find and Find Next against the view's messages, then against the messages
 * of the note windows handed in through the hook. FindNext gathers the candidates with readView,
 * lets find::nextHit choose the next match, and then moves the view's cursor with goTo or brings
 * the matching note to the front. noteHit_ and viewAtNoteHit_ carry the place of a note hit over
 * to the next search. The prompt's outcome text reports each result.
 */
#include "FindController.h"

#include "ClientDataSet.h"
#include "FieldValue.h"
#include "FindU.h"
#include "TrayController.h"

#include <QAction>
#include <QLineEdit>
#include <QSignalBlocker>

#include <utility>

namespace pinleaf {

namespace {

// Runs of blanks become one space, so a query pasted across lines still quotes on one line.
QString quoted(const QString& text) {
    return QStringLiteral("\u2018") + text.simplified() + QStringLiteral("\u2019");
}

// A field that holds no string, such as a null, searches as empty text.
QString textOf(const FieldValue& value) {
    const QString* text = std::get_if<QString>(&value);
    return text ? *text : QString();
}

// The messages of the view in the order in force, and the index of the current one (-1 when
// none is). The cursor is walked with the table's events and signals held back; it ends where
// it started.
std::vector<find::Candidate> readView(TClientDataSet& table, int& current) {
    std::vector<find::Candidate> view;
    current = -1;
    if (!table.Active() || table.IsEmpty()) {
        return view;
    }
    const QSignalBlocker quiet(&table);
    // The walk would otherwise run the scroll handler once for each message it passes; it is put
    // back at the end.
    const TClientDataSet::Event afterScroll = std::exchange(table.AfterScroll, nullptr);
    int after = 0;
    // Counts the messages after the current one. With 5 messages and the cursor on the third,
    // after is 2, so current = 5 - 1 - 2 = 2.
    for (table.Next(); !table.Eof(); table.Next()) {
        ++after;
    }
    for (table.First(); !table.Eof(); table.Next()) {
        const Record record = table.CurrentRecord();
        view.push_back({textOf(record[TITLE]), textOf(record[MESSAGE])});
    }
    current = int(view.size()) - 1 - after;
    table.First();
    for (int i = 0; i < current; ++i) {
        table.Next();
    }
    table.AfterScroll = afterScroll;
    return view;
}

// Makes message `index` of the view current, as a move of the cursor does.
void goTo(TClientDataSet& table, int index) {
    {
        const QSignalBlocker quiet(&table);
        const TClientDataSet::Event afterScroll = std::exchange(table.AfterScroll, nullptr);
        table.First();
        for (int i = 0; i < index; ++i) {
            table.Next();
        }
        table.AfterScroll = afterScroll;
    }
    // The walk was silent, so the table's watchers and the scroll handler are told once, as for a
    // single move.
    emit table.dataChanged();
    if (table.AfterScroll) {
        table.AfterScroll(table);
    }
}

}  // namespace

FindController::FindController(const Controls& controls, TrayController& tray, QObject* parent)
    : QObject(parent), controls_(controls), tray_(tray) {
    prompt_ = new TFindForm(controls_.MainForm);
    connect(prompt_, &TFindForm::findRequested, this, &FindController::FindNext);
    connect(controls_.Find1, &QAction::triggered, this, &FindController::Find1Click);
    connect(controls_.FindNext1, &QAction::triggered, this, &FindController::FindNext1Click);
}

// prompt_ is a QPointer, so it is null if the main window has already destroyed it, and the delete
// then does nothing.
FindController::~FindController() {
    delete prompt_;
}

void FindController::Find1Click() {
    prompt_->ShowBeside(controls_.MainForm);
}

void FindController::FindNext1Click() {
    if (find::queryWords(lastQuery_).isEmpty()) {
        Find1Click();
        return;
    }
    // A miss is reported only in the prompt, so a hidden prompt is opened to show it.
    if (!FindNext(lastQuery_) && !prompt_->isVisible()) {
        // A miss is told in the prompt.
        Find1Click();
    }
}

bool FindController::FindNext(const QString& query) {
    lastQuery_ = query;
    // The edit is left alone when it already holds the query, so its cursor and selection stay.
    if (prompt_->FindEdit->text() != query) {
        prompt_->FindEdit->setText(query);
    }
    const QStringList words = find::queryWords(query);
    if (words.isEmpty()) {
        prompt_->SetOutcome(QStringLiteral("Type the words to find."));
        return false;
    }

    TClientDataSet& table = *controls_.ClientDataSet1;
    if (table.Active()) {
        // An edit in progress is stored before the cursor moves.
        table.CheckBrowseMode();
    }
    int viewCurrent = -1;
    std::vector<find::Candidate> candidates = readView(table, viewCurrent);
    const int viewCount = int(candidates.size());
    std::vector<OtherMessage> others = notes_ ? notes_() : std::vector<OtherMessage>{};
    for (const OtherMessage& other : others) {
        candidates.push_back(other.message);
    }
    int current = viewCurrent;
    // The search goes on after the last note hit only while the view's cursor has not moved and
    // that note is still in the list. With 3 view messages and noteHit_ 0, current becomes 3, and
    // the search starts at the second note.
    if (noteHit_ >= 0 && viewAtNoteHit_ == viewCurrent && noteHit_ < int(others.size())) {
        current = viewCount + noteHit_;
    }

    const find::NextHit hit = find::nextHit(candidates, current, words);
    // Any new result forgets the last note hit. A view hit starts the next search from the view's
    // cursor.
    noteHit_ = -1;
    if (hit.index < 0) {
        prompt_->SetOutcome(QStringLiteral("No message holds %1.").arg(quoted(query)));
        return false;
    }
    if (hit.index < viewCount) {
        goTo(table, hit.index);
        if (!controls_.MainForm->isVisible()) {
            tray_.Open1Click();
        }
    } else {
        noteHit_ = hit.index - viewCount;
        viewAtNoteHit_ = viewCurrent;
        if (others[std::size_t(noteHit_)].show) {
            others[std::size_t(noteHit_)].show();
        }
    }
    // nextHit checks the starting message last, so getting it back means no other message matches.
    // This case wins over wrapped.
    if (hit.index == current) {
        prompt_->SetOutcome(QStringLiteral("Only this message holds %1.").arg(quoted(query)));
    } else if (hit.wrapped) {
        prompt_->SetOutcome(QStringLiteral("Went on from the first message."));
    } else {
        prompt_->SetOutcome(QString());
    }
    return true;
}

}  // namespace pinleaf
