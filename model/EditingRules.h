#pragma once
// The rules of editing messages in the main window, free of any window: which numbers new
// messages get, the time stamp they carry, when the view shows no message, the questions the
// delete command asks and which menu entries a blank view leaves enabled.

#include "FieldValue.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <initializer_list>
#include <set>

class QKeyEvent;

namespace pinleaf {

class TClientDataSet;

// The numbers of the messages shown in note windows: any number from 0 up, as many as there
// are notes. Negative numbers are never held: adding one does nothing, and asking for one
// answers false. Walked in ascending order.
class UndockedNumberSet {
  public:
    void insert(int number) {
        if (number >= 0) {
            numbers_.insert(number);
        }
    }
    void erase(int number) { numbers_.erase(number); }
    bool contains(int number) const { return numbers_.count(number) != 0; }
    bool empty() const { return numbers_.empty(); }
    int size() const { return static_cast<int>(numbers_.size()); }
    void clear() { numbers_.clear(); }
    std::set<int>::const_iterator begin() const { return numbers_.begin(); }
    std::set<int>::const_iterator end() const { return numbers_.end(); }

  private:
    std::set<int> numbers_;
};

// The lowest and highest numbers a message can have (NUMBER is a signed 16-bit field).
inline constexpr int kLowestMessageNumber = -32768;
inline constexpr int kHighestMessageNumber = 32767;

// The first number from `start` upwards that `undocked` does not hold.
int FirstFreeNumber(int start, const UndockedNumberSet& undocked);

// The time stamp of a new message: the time of day `now` less 1.15e-5 of a day (0.9936 s), as
// "hh:mm:ss" with the milliseconds dropped. Within the first 0.9936 s after midnight the
// stamp is 00:00:00; it never falls back to the day before.
QString TimeStamp(const QTime& now);
// The time stamp of the program's clock (Clock.h).
QString TimeStamp();

// The record of a new message numbered `number`: no title and no text, today's date, the
// time stamp, the web address "http://", neither locked nor completed.
Record NewMessageRecord(int number);
// Gives the record being edited in `table` the fields of NewMessageRecord(number), but for
// TITLE, MESSAGE and the fields named in `keep` (a field the user is typing into keeps what
// is typed).
void SetNewMessageFields(TClientDataSet& table, int number,
                         std::initializer_list<MessageField> keep = {});

// Whether the current record of `table` shows no message: its TITLE, NUMBER, DATE, TIME and
// URL all read as empty text (MESSAGE, LOCKED and FINISHED are not looked at). True when the
// table shows no record or is closed.
bool MessageIsBlank(TClientDataSet& table);

// The question before a message is deleted; the date in the locale's short form.
QString DeleteQuestion(int number, const QDate& date, const QString& time);
// The question when a locked message is to be deleted (two lines, joined by a carriage return).
QString UnlockQuestion(int number);
// The error when insert finds no number left above the highest one in the view.
QString NoFreeNumberText();

// Whether a key press typed into a message field changes, or may change, its text: printable
// characters, Return, Backspace and Delete, and the standard paste, cut, undo and redo keys.
// Moving, selecting, copying and the window's own shortcuts do not.
bool KeyTypesIntoField(const QKeyEvent& event);

}  // namespace pinleaf
