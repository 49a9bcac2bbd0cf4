/*
 * Builds and runs the reminder window on top of the error dialog. The constructor adds the check
 * box, sizes the window and prepares the sound timer; FormShow resets the play count and starts
 * that timer, and a hide the program asks for stops it. The answer comes through OkImageClick,
 * from the OK picture or from Enter released in the check box, which the event filter routes
 * through keys_. OkImageClick finds the reminded message again by its NUMBER, moves it five
 * minutes on and stores the box's state as "Reminder".
 */
#include "AlarmU.h"

#include "ClientDataSet.h"
#include "Clock.h"
#include "ReminderRules.h"
#include "ReminderSettings.h"
#include "Resources.h"
#include "Skin.h"
#include "Sound.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

// Q_INIT_RESOURCE has to be used outside any namespace, so it sits in this free function that the
// constructor calls.
static void initReminderResources() {
    Q_INIT_RESOURCE(reminders);
}

namespace pinleaf {

TAlarmForm::TAlarmForm(QWidget* parent, TClientDataSet& table, TRegIniFile& settings,
                       TRegIniFile& soundScheme)
    : TErrorForm(parent), table_(table), settings_(settings), soundScheme_(soundScheme) {
    initReminderResources();
    setObjectName(QStringLiteral("AlarmForm"));
    setWindowTitle(QStringLiteral("Alarm"));

    TitleImage->setPicture(QStringLiteral("ALARMTITLE"));
    ErrorImage->setPixmap(LoadBitmap(QStringLiteral("ALARM")));

    RemindCheckBox = new QCheckBox(QStringLiteral("&Remind me in about 5 minutes."), this);
    RemindCheckBox->setObjectName(QStringLiteral("RemindCheckBox"));
    RemindCheckBox->setGeometry(64, 63, 169, 17);
    QPalette pal = RemindCheckBox->palette();
    pal.setColor(QPalette::Window, kSkinColor);
    RemindCheckBox->setPalette(pal);
    RemindCheckBox->setAutoFillBackground(true);
    RemindCheckBox->setFocusPolicy(Qt::StrongFocus);
    RemindCheckBox->installEventFilter(this);
    setFocusProxy(RemindCheckBox);

    // Sized once here with the design's sentence; FormShow sizes again after the check has set the
    // real sentence.
    FitLayout();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kSoundInterval);
    // start() waits one interval before the first timeout, so with 3000 ms the plays come at 3, 6,
    // 9, 12 and 15 seconds.
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    FormCreate();
}

void TAlarmForm::FormCreate() {
    // The box reads "Reminder" only here, when the window is made; later showings keep whatever
    // the user left it at.
    RemindCheckBox->setChecked(settings::read(settings_, settings::kReminder));
}

void TAlarmForm::FitLayout() {
    // The sentence and the check box's caption are shown whole: a font wider than the one the
    // window was laid out for makes the window taller (and the box wider) rather than cutting
    // off the time of the appointment.
    int textHeight = kTextHeight;
    // Only a TStaticText reports the height of its wrapped text; any other ErrorText keeps the
    // design's 29. Example: a text 43 high gives extra 14, so the box goes to y 77, OK to y 110
    // and the window to 151 high.
    if (auto* text = qobject_cast<TStaticText*>(ErrorText)) {
        textHeight = std::max(kTextHeight, text->textHeight());
    }
    ErrorText->resize(ErrorText->width(), textHeight);
    const int extra = textHeight - kTextHeight;
    const QSize box = RemindCheckBox->sizeHint();
    // std::clamp needs kWidth - 68 to be at least 169.
    RemindCheckBox->setGeometry(64, 63 + extra, std::clamp(box.width(), 169, kWidth - 64 - 4),
                                std::max(17, box.height()));
    OkImage->move(OkImage->x(), 96 + extra);
    setFixedSize(kWidth, kHeight + extra);
    if (auto* frame = findChild<QWidget*>(QStringLiteral("FrameShape"))) {
        frame->setGeometry(0, 0, kWidth, kHeight + extra);
    }
    move(skin::centredPlace(size()));
}

void TAlarmForm::FormShow() {
    FitLayout();
    PlayCount = 0;
    // Drops keys still pressed from an earlier showing, so their release now brings no answer.
    keys_.clear();
    Timer1->start();
    RemindCheckBox->setFocus();
}

void TAlarmForm::FormClose() {
    Timer1->stop();
}

void TAlarmForm::hideEvent(QHideEvent* event) {
    // Only a hide the program asks for, such as the dialog closing, stops the sound; a spontaneous
    // hide from the window system leaves the timer running.
    if (!event->spontaneous()) {
        FormClose();
    }
    TErrorForm::hideEvent(event);
}

void TAlarmForm::Timer1Timer() {
    // The sixth timeout plays nothing and ends the sequence.
    if (PlayCount >= kPlays) {
        Timer1->stop();
        return;
    }
    Sound().playFile(AlarmSoundFile(soundScheme_, QCoreApplication::applicationDirPath()));
    ++PlayCount;
}

void TAlarmForm::OkImageClick() {
    // The base OK closes the dialog first; the answer is applied after that.
    TErrorForm::OkImageClick();
    if (!RemindCheckBox->isChecked()) {
        settings::write(settings_, settings::kReminder, false);
        return;
    }
    // The reminded message, wherever the cursor is now: the data file may have been read
    // again while the window waited.
    if (FindReminded()) {
        const RemindAgain again = remindAgainAt(Now());
        table_.Edit();
        // The date is written only when it changes; the time is always written.
        if (table_.FieldByName(fields::kDate).AsDate() != again.date) {
            table_.FieldByName(fields::kDate).SetAsDate(again.date);
        }
        table_.FieldByName(fields::kTime).SetAsString(again.time);
        table_.Post();
    }
    settings::write(settings_, settings::kReminder, true);
}

bool TAlarmForm::FindReminded() {
    // With no number, a closed table or an empty table, nothing is looked up and the cursor stays
    // where it is.
    if (!RemindedNumber || !table_.Active() || table_.IsEmpty()) {
        return false;
    }
    // FindKey needs the NUMBER order, so whichever order was in force, a named index or a field
    // list, is saved and put back afterwards.
    const QString indexName = table_.IndexName();
    const QString indexFields = table_.IndexFieldNames();
    table_.SetIndexFieldNames(fields::kNumber);
    const bool found = table_.FindKey(*RemindedNumber);
    if (!indexName.isEmpty()) {
        table_.SetIndexName(indexName);
    } else {
        table_.SetIndexFieldNames(indexFields);
    }
    return found;
}

void TAlarmForm::RemindCheckBoxKeyUp(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        OkImageClick();
    } else if (key == Qt::Key_Escape) {
        TErrorForm::CloseBtnClick();
    }
}

bool TAlarmForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == RemindCheckBox &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isAnswerKey(key->key())) {
            // Keys act on release; the press is kept from the dialog, which would close on it.
            if (event->type() == QEvent::KeyPress) {
                keys_.press(key);
            } else if (const int answer = keys_.release(key)) {
                RemindCheckBoxKeyUp(answer);
            }
            // Both the press and the release of an answer key are swallowed, so the check box and
            // the dialog never see them.
            return true;
        }
    }
    return TErrorForm::eventFilter(watched, event);
}

}  // namespace pinleaf
