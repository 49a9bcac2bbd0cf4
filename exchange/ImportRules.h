#pragma once
// How notes of other programs become messages, free of widgets: the title and text a note
// gives, the numbers the new messages get, which notes are already there, and what the user is
// told afterwards.

#include "EditingRules.h"
#include "SourceNote.h"

#include <QPoint>
#include <QString>

#include <optional>
#include <vector>

namespace pinleaf {
class TClientDataSet;
}

namespace pinleaf::exchange {

// The characters the title field takes.
inline constexpr int kTitleLength = 50;

// `title` cut to kTitleLength characters (a character beyond the Basic Multilingual Plane is
// never split), blanks at the end dropped.
QString cutTitle(const QString& title);

// The TITLE and MESSAGE of a note. The note's title, or else the first line of its text, is
// the title, and the rest of the text the message. A title that does not fit the field (too
// long, or holding a line break or tab) is cut, and stays whole as the message's first line,
// so nothing of it is lost.
struct TitleAndText {
    QString title;
    QString text;
};
TitleAndText titleAndText(const SourceNote& note);

// The record for `note` numbered `number`. A note without a date gets `today` and
// `timeStamp`; the web address is "http://" unless the note has one.
Record importedRecord(const SourceNote& note, int number, const QDate& today,
                      const QString& timeStamp);

// What an import into the table did.
struct ImportOutcome {
    int added = 0;
    int duplicates = 0;  // already among the messages: title, text and date alike
    int noNumber = 0;    // left out: no message number was left (32767 is the highest)
    // The messages made from notes the source showed: their numbers and places.
    std::vector<std::pair<int, std::optional<QPoint>>> shown;
};

// Adds `notes` to the open `table` with InsertRecord, each with the next free number (one
// above the highest number of the view, stepping over `undocked`, as the insert command
// numbers), or, for a message of Pinleaf's own export, its own number when no message has it.
// A note whose title, text and date a message has already (as many times as the messages have
// them) is left out; a note without a date matches on title and text. The table's order in
// force stays; the last message added is current.
ImportOutcome addNotes(TClientDataSet& table, const UndockedNumberSet& undocked,
                       const std::vector<SourceNote>& notes);

// One source's part of the report, "12 notes came in from xpad (~/.config/xpad)".
struct SourceReport {
    QString path;
    QString program;
    int read = 0;
    int emptyNotes = 0;
    std::vector<SourceProblem> problems;
};

// The text the user is told: how many notes came in from where, how many were there
// already, left out as empty or for want of numbers, and each file that could not be read
// with its reason (the first kReportedProblems of them, then how many more). Lines are joined
// by "\n".
inline constexpr int kReportedProblems = 10;
QString importReport(const std::vector<SourceReport>& sources, const ImportOutcome& outcome);

}  // namespace pinleaf::exchange
