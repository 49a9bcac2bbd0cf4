/*
 * Turns notes read from other programs into message records and adds them to the table.
 * titleAndText and cutTitle decide a note's title and text, and importedRecord builds its record.
 * addNotes runs every note through these same steps, so its duplicate key matches what would be
 * stored. It first counts the table's messages by key and collects their numbers. Then, for each
 * note, it either uses up one match as a duplicate or inserts the note under a free number.
 * importReport turns the outcome and the sources' counts into the lines the user reads.
 */
#include "ImportRules.h"

#include "ClientDataSet.h"
#include "PathText.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace pinleaf::exchange {

namespace {

QString textOf(const FieldValue& value) {
    if (const QString* t = std::get_if<QString>(&value)) {
        return *t;
    }
    return QString();
}

bool fitsTitle(const QString& title) {
    // A title fits when it has at most kTitleLength UTF-16 units and no character below U+0020, so
    // a tab or line break makes it unfit.
    if (title.size() > kTitleLength) {
        return false;
    }
    return std::none_of(title.begin(), title.end(), [](QChar c) { return c.unicode() < 0x20; });
}

QString withoutLeadingBlankLines(QString text) {
    qsizetype start = 0;
    while (true) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        // Stops at the first line with anything but blanks. A last line without a "\n" is never
        // dropped: "\n  \nHello\nWorld" gives "Hello\nWorld", while "  " stays "  ".
        if (end < 0 || !QStringView(text).mid(start, end - start).trimmed().isEmpty()) {
            break;
        }
        start = end + 1;
    }
    return text.mid(start);
}

// The duplicate key: title, text and (when dated) the day.
QString keyOf(const QString& title, const QString& text, const QDate& date) {
    QString key = title;
    // The NUL separator keeps title "ab" with text "c" apart from title "a" with text "bc".
    key += QChar(0);
    key += text;
    if (date.isValid()) {
        key += QChar(0);
        key += QString::number(date.toJulianDay());
    }
    return key;
}

QString plural(int n, const QString& one, const QString& many) {
    // n of 1 takes the singular and every other count, 0 included, the plural: "1 note", "0
    // notes".
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

}  // namespace

QString cutTitle(const QString& title) {
    if (title.size() <= kTitleLength) {
        return title;
    }
    qsizetype length = kTitleLength;
    // If the last unit kept would be the first half of a surrogate pair, the cut is one shorter,
    // so the pair is dropped whole and not split.
    if (title.at(length - 1).isHighSurrogate()) {
        --length;
    }
    QString cut = title.left(length);
    // Blanks uncovered by the cut are dropped: a 51-unit title whose 50th unit is a space comes
    // back with 49 units.
    while (!cut.isEmpty() && cut.back().isSpace()) {
        cut.chop(1);
    }
    return cut;
}

TitleAndText titleAndText(const SourceNote& note) {
    QString title = note.title;
    QString text = note.text;
    // With no title, the first non-blank line of the text becomes the title, and the text after it
    // becomes the message. A text without any "\n" becomes all title and no message.
    if (title.trimmed().isEmpty()) {
        text = withoutLeadingBlankLines(text);
        const qsizetype end = text.indexOf(QLatin1Char('\n'));
        title = text.left(end < 0 ? text.size() : end);
        text = end < 0 ? QString() : text.mid(end + 1);
    }
    title = title.trimmed();
    if (fitsTitle(title)) {
        return {title, text};
    }
    // The whole title leads the message.
    QString whole = title;
    // The message gets the trimmed title and then, after a line break, the text. An empty text
    // adds no trailing line break.
    if (!text.isEmpty()) {
        whole += QLatin1Char('\n') + text;
    }
    QString oneLine = title;
    // Characters below U+0020 become spaces first, because simplified() joins only whitespace and
    // would keep a control character such as U+0001.
    for (QChar& c : oneLine) {
        if (c.unicode() < 0x20) {
            c = QLatin1Char(' ');
        }
    }
    return {cutTitle(oneLine.simplified()), whole};
}

Record importedRecord(const SourceNote& note, int number, const QDate& today,
                      const QString& timeStamp) {
    // A record from Pinleaf's own export is kept as it was read. It is only padded to every field
    // and renumbered, which is why addNotes can pass 0 for the number.
    if (note.exact) {
        Record record = *note.exact;
        record.resize(MessageFieldCount);
        record[NUMBER] = number;
        // A title longer than the field (kept so by an older file) is cut as any other, and
        // stays whole as the message's first line.
        const QString title = textOf(record[TITLE]);
        // Only length triggers the split here. A short title that holds a control character is
        // kept as the record has it.
        if (title.size() > kTitleLength) {
            SourceNote whole;
            whole.title = title;
            whole.text = textOf(record[MESSAGE]);
            const TitleAndText parts = titleAndText(whole);
            record[TITLE] = parts.title;
            record[MESSAGE] = parts.text;
        }
        return record;
    }
    const TitleAndText parts = titleAndText(note);
    // A dated note keeps its own time, even an empty one. Only an undated note gets both today and
    // the time stamp.
    const bool dated = note.date.isValid();
    return Record{number,
                  parts.title,
                  parts.text,
                  dated ? note.date : today,
                  dated ? note.time : timeStamp,
                  note.url.isEmpty() ? QStringLiteral("http://") : note.url,
                  note.locked,
                  note.finished};
}

ImportOutcome addNotes(TClientDataSet& table, const UndockedNumberSet& undocked,
                       const std::vector<SourceNote>& notes) {
    ImportOutcome outcome;
    // Called before reading PostedRecords and inserting.
    table.CheckBrowseMode();
    // What the table holds: its numbers, the highest of the view, and each message's key
    // with and without its day.
    QSet<int> used;
    int highest = 0;
    bool anyVisible = false;
    QHash<QString, int> dated;
    QHash<QString, int> undated;
    for (const Record& r : table.PostedRecords()) {
        const QString title = textOf(r[TITLE]);
        const QString text = textOf(r[MESSAGE]);
        const QDate date =
            std::holds_alternative<QDate>(r[DATE]) ? std::get<QDate>(r[DATE]) : QDate();
        // Each message adds one to its key's count, so one message can absorb only one duplicate.
        // If the table holds a note once and the import holds it twice, the second copy is added.
        ++dated[keyOf(title, text, date)];
        ++undated[keyOf(title, text, QDate())];
        if (const int* n = std::get_if<int>(&r[NUMBER])) {
            used.insert(*n);
            // Only numbers outside `undocked` count toward highest. All numbers, undocked ones
            // included, go into used.
            if (!undocked.contains(*n) && (!anyVisible || *n > highest)) {
                highest = *n;
                anyVisible = true;
            }
        }
    }
    for (int n : undocked) {
        used.insert(n);
    }
    // With no visible message, or only negative ones, highest becomes 0, so numbering starts at 1.
    if (!anyVisible || highest < 0) {
        highest = std::max(highest, 0);
    }
    const QDate today = QDate::currentDate();
    const QString stamp = TimeStamp();
    for (const SourceNote& note : notes) {
        QString title;
        QString text;
        QDate date;
        if (note.exact) {
            // An exact note is built as importedRecord would build it, so a long title is split
            // before keying, and the key matches what would be inserted.
            const Record record = importedRecord(note, 0, today, stamp);
            title = textOf(record[TITLE]);
            text = textOf(record[MESSAGE]);
            date = note.date;
        } else {
            const TitleAndText parts = titleAndText(note);
            title = parts.title;
            text = parts.text;
            date = note.date;
        }
        // A dated note is looked up by title, text and day. An undated one is looked up by title
        // and text only, so it matches a message of any date.
        QHash<QString, int>& existing = date.isValid() ? dated : undated;
        const auto match = existing.find(keyOf(title, text, date));
        // A count of 0 means that every message with this key has already absorbed a note.
        if (match != existing.end() && match.value() > 0) {
            --match.value();
            ++outcome.duplicates;
            continue;
        }
        int number = 0;
        // A note's own number is kept only when no message, and no note added earlier, has it.
        if (note.number && !used.contains(*note.number)) {
            number = *note.number;
        } else {
            number = FirstFreeNumber(highest + 1, undocked);
            // Steps on while a candidate is already in used, for example a number kept from an
            // earlier note, and stops once it passes kHighestMessageNumber.
            while (used.contains(number) && number <= kHighestMessageNumber) {
                number = FirstFreeNumber(number + 1, undocked);
            }
        }
        if (number > kHighestMessageNumber) {
            ++outcome.noNumber;
            continue;
        }
        table.InsertRecord(importedRecord(note, number, today, stamp));
        used.insert(number);
        // After adding 8 to a table whose highest was 7, the next note without a number is tried
        // from 9. A kept number 3 leaves highest at 8.
        if (!undocked.contains(number)) {
            highest = std::max(highest, number);
        }
        ++outcome.added;
        if (note.shown) {
            outcome.shown.emplace_back(number, note.place);
        }
    }
    return outcome;
}

QString importReport(const std::vector<SourceReport>& sources, const ImportOutcome& outcome) {
    QStringList lines;
    int read = 0;
    QStringList from;
    for (const SourceReport& source : sources) {
        read += source.read;
        // Only sources that gave notes are named; a source that read none leaves no mention.
        if (source.read > 0) {
            from << QStringLiteral("%1 (%2)").arg(source.program, shortPath(source.path));
        }
    }
    // If notes were read but none were added, for example because all were duplicates, the line
    // reads "0 notes came in from …".
    if (outcome.added == 0 && read == 0) {
        lines << QStringLiteral("No notes came in.");
    } else {
        lines << QStringLiteral("%1 came in from %2.")
                     .arg(plural(outcome.added, QStringLiteral("note"), QStringLiteral("notes")),
                          from.join(QStringLiteral(", ")));
    }
    if (outcome.duplicates > 0) {
        lines << QStringLiteral("%1 already there.")
                     .arg(plural(outcome.duplicates, QStringLiteral("note was"),
                                 QStringLiteral("notes were")));
    }
    int empty = 0;
    for (const SourceReport& source : sources) {
        empty += source.emptyNotes;
    }
    if (empty > 0) {
        lines << QStringLiteral("%1 left out.")
                     .arg(plural(empty, QStringLiteral("empty note was"),
                                 QStringLiteral("empty notes were")));
    }
    if (outcome.noNumber > 0) {
        lines << QStringLiteral("%1 left out: no message numbers are left above %2.")
                     .arg(plural(outcome.noNumber, QStringLiteral("note was"),
                                 QStringLiteral("notes were")))
                     .arg(kHighestMessageNumber);
    }
    int problems = 0;
    for (const SourceReport& source : sources) {
        for (const SourceProblem& problem : source.problems) {
            // Only the first kReportedProblems problems get a line each. With 13 problems there
            // are 10 such lines, and then "3 more files could not be read either."
            if (++problems <= kReportedProblems) {
                lines << QStringLiteral("Cannot read \u2018%1\u2019: %2.")
                             .arg(shortPath(problem.file), problem.reason);
            }
        }
    }
    if (problems > kReportedProblems) {
        lines << QStringLiteral("%1 could not be read either.")
                     .arg(plural(problems - kReportedProblems, QStringLiteral("more file"),
                                 QStringLiteral("more files")));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace pinleaf::exchange
