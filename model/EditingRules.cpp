/*
 * Holds the window-free rules for new messages: free numbers, their time stamp and field defaults,
 * the blank-view test, dialog texts and which key presses edit a field. SetNewMessageFields fills
 * a table's edited record from NewMessageRecord, which reads the program's clock through
 * TimeStamp().
 */
#include "EditingRules.h"

#include "ClientDataSet.h"
#include "Clock.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QLocale>

#include <algorithm>
#include <cstdlib>

namespace pinleaf {

int FirstFreeNumber(int start, const UndockedNumberSet& undocked) {
    // Has no upper bound: with start 3 and {3,4,6} held it returns 5.
    int n = start;
    while (undocked.contains(n)) {
        ++n;
    }
    return n;
}

QString TimeStamp(const QTime& now) {
    // In tenths of a millisecond, so that 1.15e-5 of a day (9936 tenths) is exact.
    long long tenths = static_cast<long long>(now.msecsSinceStartOfDay()) * 10 - 9936;
    // Just after midnight the difference is negative; its absolute value is under 10000 tenths, so
    // seconds is 0 and the stamp reads 00:00:00.
    tenths = std::llabs(tenths);
    const int seconds = static_cast<int>(tenths / 10000);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString TimeStamp() {
    return TimeStamp(Now().time());
}

Record NewMessageRecord(int number) {
    return Record{number,  FieldValue{}, FieldValue{},
                  Today(), TimeStamp(),  QStringLiteral("http://"),
                  false,   false};
}

void SetNewMessageFields(TClientDataSet& table, int number,
                         std::initializer_list<MessageField> keep) {
    const Record values = NewMessageRecord(number);
    const std::vector<FieldDef>& definitions = messageFields();
    for (const MessageField field : {NUMBER, DATE, TIME, URL, LOCKED, FINISHED}) {
        // Each of the six fields is written unless listed in `keep`; the value comes from the new
        // record at the same index as the field's definition.
        if (std::find(keep.begin(), keep.end(), field) == keep.end()) {
            table.FieldByName(definitions[field].name).SetValue(values[field]);
        }
    }
}

bool MessageIsBlank(TClientDataSet& table) {
    for (const QString& name :
         {fields::kTitle, fields::kNumber, fields::kDate, fields::kTime, fields::kUrl}) {
        if (!table.FieldByName(name).AsString().isEmpty()) {
            return false;
        }
    }
    return true;
}

QString DeleteQuestion(int number, const QDate& date, const QString& time) {
    return QStringLiteral("Do you really want to delete message %1 made on %2 at %3?")
        .arg(QString::number(number), QLocale().toString(date, QLocale::ShortFormat), time);
}

QString UnlockQuestion(int number) {
    return QStringLiteral("Message %1 is locked.\rDo you want to unlock this message now?")
        .arg(number);
}

QString NoFreeNumberText() {
    return QStringLiteral("No message number is free: the highest number, %1, is in use.")
        .arg(kHighestMessageNumber);
}

bool KeyTypesIntoField(const QKeyEvent& event) {
    // The standard keys are checked first because they carry Control, which the later tests
    // refuse.
    for (QKeySequence::StandardKey key :
         {QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo}) {
        if (event.matches(key)) {
            return true;
        }
    }
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            return (event.modifiers() &
                    (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
        default:
            break;
    }
    const QString text = event.text();
    if (text.isEmpty() ||
        (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        return false;
    }
    for (const QChar c : text) {
        // Surrogates are let through because each half of a pair is not printable on its own.
        if (!c.isPrint() && !c.isSurrogate()) {
            return false;
        }
    }
    return true;
}

}  // namespace pinleaf
