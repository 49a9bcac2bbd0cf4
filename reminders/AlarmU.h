#pragma once
// The reminder window: the error dialog's skin and OK button with its own picture (a calendar
// page with an alarm clock), its own "Alarm" title strip, a check box "Remind me in about 5
// minutes." and a sound that plays 3, 6, 9, 12 and 15 seconds after the window appeared.
//
// The reminder check sets ErrorText to the sentence and calls ShowModal(), which returns when
// the window has closed:
// - OK (or Enter in the check box) with the box ticked makes the reminded message (found by
//   its NUMBER, RemindedNumber) due again five minutes from now and stores "Reminder" on; a
//   message that has gone meanwhile (the data file read again) is not replaced by another.
//   With the box clear it stores "Reminder" off and leaves the message alone.
// - The close button (or Esc) closes without an answer: nothing is changed or stored.
// The box starts as "Reminder" says when the window is made, and keeps what the user left it
// at for the rest of the run.

#include "AnswerKeys.h"
#include "ErrorU.h"

#include <optional>

class QCheckBox;
class QTimer;

namespace pinleaf {

class TClientDataSet;
class TRegIniFile;

class TAlarmForm : public TErrorForm {
    Q_OBJECT
  public:
    // `table`: the message table whose current message a reminder names. `settings`: the
    // main settings key ("Reminder"); `soundScheme`: the sound-scheme key (the sound file).
    TAlarmForm(QWidget* parent, TClientDataSet& table, TRegIniFile& settings,
               TRegIniFile& soundScheme);

    static constexpr int kHeight = 137;
    // The height of the sentence's two lines in the window's design.
    static constexpr int kTextHeight = 29;
    // How often the sound plays while the window waits, and how far apart.
    static constexpr int kPlays = 5;
    static constexpr int kSoundInterval = 3000;

    // --- Controls (object names as here) ---
    QCheckBox* RemindCheckBox = nullptr;
    QTimer* Timer1 = nullptr;
    // How often the sound has played since the window was last shown.
    int PlayCount = 0;
    // NUMBER of the message the window reminds of, set by the check while it is shown.
    std::optional<int> RemindedNumber;

    // --- Handlers ---
    void FormCreate();
    // Starts the sound sequence (and plays no warning sound).
    void FormShow() override;
    // Sizes the sentence, the check box and the window to what they show (at least the
    // design's 305 x 137), and centres the window.
    void FitLayout();
    // Stops the sound sequence.
    void FormClose();
    // The error dialog's OK (close), then the answer.
    void OkImageClick() override;
    // A key released in the check box: Enter as OkImageClick, Esc as the close button.
    void RemindCheckBoxKeyUp(int key);
    // One step of the sound sequence.
    void Timer1Timer();

  protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Makes the reminded message current; false when there is none.
    bool FindReminded();

    TClientDataSet& table_;
    TRegIniFile& settings_;
    TRegIniFile& soundScheme_;
    AnswerKeys keys_;
};

}  // namespace pinleaf
