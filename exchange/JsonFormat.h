#pragma once
// Pinleaf's own exchange formats: JSON, which the import reads back, and Markdown, for reading
// and for other programs. Free of widgets.
//
// JSON, UTF-8, keys always in this order, one message per line-indented object:
//
//   {
//     "format": "Pinleaf messages",
//     "version": 1,
//     "messages": [
//       {"NUMBER": 3, "TITLE": "Dentist", "MESSAGE": "Ring first.\nBring the card.",
//        "DATE": "2026-05-20", "TIME": "14:30:00", "URL": "http://", "LOCKED": false,
//        "FINISHED": true,
//        "stamp": {"id": "2026-05-01T09:00:00.000Z/4f1c…", "created": 1777626000000,
//                  "changed": 1777712400000, "changedBy": "4f1c…", "versions": {"4f1c…": 2}}}
//     ]
//   }
//
// A field that is empty is null. "stamp" is there when the message has one (times in ms since
// 1970, UTC; versions: changes per installation). Messages come in the order they were given.
//
// Markdown: a heading, then one section per message: the title as a heading of its own (or
// "Message N" without one), a list of number, date, time, web address, locked and completed,
// then the text, its lines that would start a heading or a rule escaped.

#include "SourceNote.h"

#include "DataFile.h"
#include "FieldValue.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace pinleaf::exchange {

struct ExportedMessage {
    Record record;
    std::optional<datafile::MessageStamp> stamp;
};

inline const QString kJsonFormatName = QStringLiteral("Pinleaf messages");
inline constexpr int kJsonFormatVersion = 1;

QByteArray messagesJson(const std::vector<ExportedMessage>& messages);
QByteArray messagesMarkdown(const std::vector<ExportedMessage>& messages);

// Whether `bytes` are a JSON export of Pinleaf's (its "format" key), without reading it all.
bool isMessagesJson(const QByteArray& bytes);
// The messages of a JSON export, every field as it was written (exact notes with number and
// stamp). False with the reason when the file is not one or a value is not of its field's
// kind; nothing is read then.
bool readMessagesJson(const QByteArray& bytes, std::vector<SourceNote>* notes, QString* reason);

}  // namespace pinleaf::exchange
