#pragma once
// The rules of the note windows, free of any window: the caption, the title strip's layout,
// the number on the icon, keeping a note on the screen, the view filter that hides undocked
// messages, and the "UndockedNotes" entry that brings the notes back at the next start.

#include "EditingRules.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

namespace pinleaf::notes {

// The note window and its icon.
inline constexpr int kNoteWidth = 207;
inline constexpr int kNoteHeight = 183;
inline constexpr int kIconSize = 28;

// The caption of a note from the message's title: "Untitled" when empty, the title itself up
// to 26 characters, else its first 26 characters and "...".
QString NoteCaption(const QString& title);

// The hint of a note shown as its icon: the caption, and when the text is not empty two line
// breaks and the text. Given as rich text that shows every character as typed (a tooltip would
// take a caption such as "<b>x</b>" for markup), its line breaks and runs of spaces too.
QString iconHint(const QString& caption, const QString& text);

// The title strip around a centred caption label `labelWidth` pixels wide, in a window
// `windowWidth` wide: the label's left, the width of the two rules left of it, and the left
// and width of the two rules right of it.
struct TitleStripLayout {
    int labelLeft = 0;
    int leftRuleWidth = 0;
    int rightRuleLeft = 0;
    int rightRuleWidth = 0;
    bool operator==(const TitleStripLayout&) const = default;
};
TitleStripLayout titleStripLayout(int windowWidth, int labelWidth);

// The number on the icon: one digit at left 1, two at left 0, more as "..." (at left 0).
struct IconCaption {
    QString text;
    int left = 0;
};
IconCaption iconCaption(int number);

// Where a window at `place` of size `size` stands on a screen of `screen`: a negative edge
// comes 10 in; an edge past the screen's right or bottom comes back 10 pixels inside.
QPoint keepOnScreen(QPoint place, QSize size, QSize screen);
// The same against a screen area that need not start at 0,0 (a second monitor).
QPoint keepOnScreen(QPoint place, QSize size, const QRect& screen);

// The place of a new note when `openNotes` notes are open, itself included: 10,10 for the
// first, 20,20 for the second and so on.
QPoint cascadePlace(int openNotes);

// The view filter that hides the undocked messages: "" for none, else
// "(NUMBER <> 3) AND (NUMBER <> 12)" in ascending order.
QString undockedFilter(const UndockedNumberSet& undocked);

// Whether a note showing `text`, `locked` and `finished` shows the message `record` as it is
// stored: its text as a text box shows it (a line break of any kind is one line feed; none is
// empty) and its flags as they read (none is off).
bool noteShowsMessage(const QString& text, bool locked, bool finished, const Record& record);

// One note as "UndockedNotes" keeps it.
struct SavedNote {
    int number = 0;
    QPoint place;
    bool minimized = false;
    bool onTop = true;
    bool operator==(const SavedNote&) const = default;
};

// The highest number a record can hold (three digits).
inline constexpr int kHighestSavedNumber = 999;

// The 13-character record of a note: number with three digits, left and top with four
// (positions of 10000 or more as 9999, negative ones as 0), then "1"/"0" for minimised and
// for on top. Empty for a number that three digits cannot hold (negative or above 999): such
// a note is docked at exit and not brought back.
QString undockedNoteRecord(const SavedNote& note);
// The notes of an entry, in stored order: one per whole 13-character record (characters
// after the last one are ignored). A record whose number or position fields hold anything but
// digits is skipped.
std::vector<SavedNote> parseUndockedNotes(const QString& entry);

}  // namespace pinleaf::notes
