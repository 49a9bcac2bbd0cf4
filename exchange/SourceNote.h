#pragma once
// A note as another program keeps it, read into the fields a message can take, and what the
// readers tell about the files they could not read. Widget-free.

#include "DataFile.h"

#include <QDate>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pinleaf::exchange {

struct SourceNote {
    // The note's own title; empty when the program keeps none (the first line of the text
    // becomes the title then).
    QString title;
    // The text without markup; line breaks are "\n".
    QString text;
    QDate date;    // invalid when the source has none
    QString time;  // "hh:mm:ss"; empty when the source has none
    QString url;
    bool locked = false;
    bool finished = false;
    // The note was shown on the screen, at `place` when the source says where.
    bool shown = false;
    std::optional<QPoint> place;
    // Pinleaf's own exports only: the message's number and its change stamp.
    std::optional<int> number;
    std::optional<datafile::MessageStamp> stamp;
    // Pinleaf's own exports only: the record exactly as it was stored (no title line to take
    // apart, nulls kept).
    std::optional<Record> exact;
};

// A file that could not be read: its path and the reason, a phrase ("it is not valid XML").
struct SourceProblem {
    QString file;
    QString reason;

    bool operator==(const SourceProblem&) const = default;
};

// What one source gave.
struct SourceContents {
    // The program the notes came from, as the user knows it ("xpad", "Gnote or Tomboy"...).
    QString program;
    std::vector<SourceNote> notes;
    std::vector<SourceProblem> problems;
    // Notes with neither title nor text, left out.
    int emptyNotes = 0;
};

}  // namespace pinleaf::exchange
