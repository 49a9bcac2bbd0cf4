/*
 * Pure helpers shared by the note windows, keeping no state between calls. undockedNoteRecord and
 * parseUndockedNotes share one fixed layout of kRecordLength characters: three digits of number,
 * four of left, four of top, then a minimised character and an on-top character. A record written
 * by one therefore reads back through the other as the same note.
 */
#include "NoteRules.h"

#include <QStringList>

#include <algorithm>

namespace pinleaf::notes {

namespace {

constexpr int kRecordLength = 13;
constexpr int kCaptionLength = 26;
constexpr int kScreenMargin = 10;

// Zero-padded decimal, e.g. digits(7, 3) gives "007"; a value with more digits than the width is
// not cut, so callers bound it first.
QString digits(int value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

bool allDigits(QStringView text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

}  // namespace

QString NoteCaption(const QString& title) {
    if (title.isEmpty()) {
        return QStringLiteral("Untitled");
    }
    // A title of exactly 26 characters comes back unchanged; one of 30 gives its first 26 plus
    // "...", 29 characters in all.
    if (title.size() <= kCaptionLength) {
        return title;
    }
    return title.left(kCaptionLength) + QStringLiteral("...");
}

QString iconHint(const QString& caption, const QString& text) {
    const QString plain = text.isEmpty() ? caption : caption + QStringLiteral("\n\n") + text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + plain.toHtmlEscaped() +
           QStringLiteral("</p>");
}

TitleStripLayout titleStripLayout(int windowWidth, int labelWidth) {
    TitleStripLayout layout;
    // Division truncating toward zero, as integer division in C++ does.
    layout.labelLeft = (windowWidth - labelWidth) / 2;
    // Example: window 207 and label 60 give labelLeft 73 (147/2), left rules 68 wide, and right
    // rules from 134 that are 207 - 134 - 33 = 40 wide.
    layout.leftRuleWidth = layout.labelLeft - 5;
    layout.rightRuleLeft = layout.labelLeft + labelWidth + 1;
    layout.rightRuleWidth = windowWidth - layout.rightRuleLeft - 33;
    return layout;
}

IconCaption iconCaption(int number) {
    const QString text = QString::number(number);
    // Counts characters, not value: -5 is two characters and shows "-5" at left 0, while 123 shows
    // "...".
    if (text.size() == 1) {
        return {text, 1};
    }
    if (text.size() == 2) {
        return {text, 0};
    }
    return {QStringLiteral("..."), 0};
}

QPoint keepOnScreen(QPoint place, QSize size, QSize screen) {
    return keepOnScreen(place, size, QRect(QPoint(0, 0), screen));
}

QPoint keepOnScreen(QPoint place, QSize size, const QRect& screen) {
    int left = place.x();
    int top = place.y();
    // Near edges are fixed first and far edges second, so a window wider than the screen ends with
    // its right edge 10 in. Example: on a 1024x768 screen, a 207x183 note at (900, -5) gets top
    // 10, then left 1024 - 207 - 10 = 807.
    if (left < screen.left()) {
        left = screen.left() + kScreenMargin;
    }
    if (top < screen.top()) {
        top = screen.top() + kScreenMargin;
    }
    if (screen.left() + screen.width() < left + size.width()) {
        left = screen.left() + screen.width() - size.width() - kScreenMargin;
    }
    if (screen.top() + screen.height() < top + size.height()) {
        top = screen.top() + screen.height() - size.height() - kScreenMargin;
    }
    return {left, top};
}

QPoint cascadePlace(int openNotes) {
    return {10 * openNotes, 10 * openNotes};
}

QString undockedFilter(const UndockedNumberSet& undocked) {
    QStringList terms;
    for (int n : undocked) {
        terms << QStringLiteral("(NUMBER <> %1)").arg(n);
    }
    return terms.join(QStringLiteral(" AND "));
}

QString undockedNoteRecord(const SavedNote& note) {
    // The number is refused rather than clamped, because a clamped number would name another
    // message; only positions are clamped. Example: note 5 at (-20, 12000), minimised and on top,
    // gives "0050000999911".
    if (note.number < 0 || note.number > kHighestSavedNumber) {
        return QString();
    }
    const auto position = [](int value) { return digits(std::clamp(value, 0, 9999), 4); };
    return digits(note.number, 3) + position(note.place.x()) + position(note.place.y()) +
           (note.minimized ? QLatin1Char('1') : QLatin1Char('0')) +
           (note.onTop ? QLatin1Char('1') : QLatin1Char('0'));
}

bool noteShowsMessage(const QString& text, bool locked, bool finished, const Record& record) {
    // A field that holds no bool reads as off, and a message that holds no string reads as empty
    // text.
    const auto flag = [&record](int field) {
        const bool* on = std::get_if<bool>(&record.at(std::size_t(field)));
        return on && *on;
    };
    const QString* stored = std::get_if<QString>(&record.at(MESSAGE));
    QString shown = stored ? *stored : QString();
    // Stored CRLF or a lone CR becomes LF, as the text box reports it, so a stored "a\r\nb" equals
    // the note text "a\nb".
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    return text == shown && locked == flag(LOCKED) && finished == flag(FINISHED);
}

std::vector<SavedNote> parseUndockedNotes(const QString& entry) {
    std::vector<SavedNote> notes;
    // A trailing partial record is dropped: a 30-character entry gives 2 records.
    const int count = static_cast<int>(entry.size()) / kRecordLength;
    for (int k = 0; k < count; ++k) {
        const QStringView record = QStringView(entry).mid(k * kRecordLength, kRecordLength);
        if (!allDigits(record.left(11))) {
            continue;
        }
        SavedNote note;
        note.number = record.mid(0, 3).toInt();
        note.place = QPoint(record.mid(3, 4).toInt(), record.mid(7, 4).toInt());
        // Only the first 11 characters are checked as digits. A flag character other than '1'
        // reads as not minimised, and one other than '0' reads as on top.
        note.minimized = record[11] == QLatin1Char('1');
        note.onTop = record[12] != QLatin1Char('0');
        notes.push_back(note);
    }
    return notes;
}

}  // namespace pinleaf::notes
