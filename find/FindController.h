#pragma once
// "Find..." (Ctrl+F) and "find again" (F3) of the main window: the find prompt, and the walk
// through the messages of the view in the order in force, from the message after the
// current one, going on from the first after the last.
//
// Messages shown in note windows are not in the view: the notes subsystem hands them in
// through setNoteSearch, and they are searched after the view's last message. A hit in a note
// brings that note to the front.

#include "FindRules.h"
#include "FindU.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QAction;
class QWidget;

namespace pinleaf {

class TClientDataSet;
class TrayController;

class FindController : public QObject {
    Q_OBJECT
  public:
    // A message shown elsewhere than the view (a note window), as that window holds it.
    struct OtherMessage {
        find::Candidate message;
        // Brings the window that shows the message to the front.
        std::function<void()> show;
    };
    using OtherMessages = std::function<std::vector<OtherMessage>()>;

    // The main window's controls and commands the search works with.
    struct Controls {
        QWidget* MainForm = nullptr;  // the prompt opens beside it
        QAction* Find1 = nullptr;
        QAction* FindNext1 = nullptr;
        // The view searched, whose current message a hit moves.
        TClientDataSet* ClientDataSet1 = nullptr;
    };
    // Connects Find1 and FindNext1; the prompt is made at once. A hit in the view while the
    // main window is hidden opens it through `tray`. The controller is a child of `parent`.
    FindController(const Controls& controls, TrayController& tray, QObject* parent);
    ~FindController() override;

    TFindForm& prompt() const { return *prompt_; }

    // The hook for the messages of the note windows, searched after the view's.
    void setNoteSearch(OtherMessages notes) { notes_ = std::move(notes); }

    // --- Handlers ---
    // Opens the prompt with the words of the last search.
    void Find1Click();
    // Finds again with the words of the last search; without one, opens the prompt.
    void FindNext1Click();
    // Makes the next message that holds `query` current (or brings its note to the front) and
    // tells the prompt how the search went. Returns whether a message was found.
    bool FindNext(const QString& query);

    // The words of the last search.
    QString LastQuery() const { return lastQuery_; }

  private:
    const Controls controls_;
    TrayController& tray_;
    QPointer<TFindForm> prompt_;
    OtherMessages notes_;
    QString lastQuery_;
    // The last hit was note `noteHit_` while the view stood at `viewAtNoteHit_`: the next
    // search goes on after that note.
    int noteHit_ = -1;
    int viewAtNoteHit_ = -1;
};

}  // namespace pinleaf
