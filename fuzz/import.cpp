// Another notes program's file read from any bytes; the first byte tells which kind: 0 a
// Gnote or Tomboy note, 1 a KNotes note (MIME), 2 KNotes' notes.ics, 3 Sticky's notes.json,
// 4 Pinleaf's own JSON, 5 a file read as the import reads any file it is given. Whatever it
// holds, the file is never changed, and each note read becomes a message whose title fits its
// field and whose text keeps the note's words.
#include "FuzzSupport.h"
#include "ImportRules.h"
#include "JsonFormat.h"
#include "Readers.h"

using namespace pinleaf;
using namespace pinleaf::exchange;
using pinleaf::fuzz::scratch;

namespace {

void checkNotes(const std::vector<SourceNote>& notes) {
    for (const SourceNote& note : notes) {
        const Record record =
            importedRecord(note, 1, QDate(2026, 12, 13), QStringLiteral("12:00:00"));
        FUZZ_CHECK(record.size() == MessageFieldCount, note.title);
        const QString title = std::holds_alternative<QString>(record[TITLE])
                                  ? std::get<QString>(record[TITLE])
                                  : QString();
        FUZZ_CHECK(title.size() <= kTitleLength, title);
        const TitleAndText parts = titleAndText(note);
        // Nothing of a title that does not fit is lost: it stays whole in the message.
        FUZZ_CHECK(parts.title.size() <= kTitleLength, parts.title);
        if (!note.title.isEmpty() && note.title.trimmed() != parts.title.trimmed())
            FUZZ_CHECK(parts.text.contains(note.title.trimmed()), note.title);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const QByteArray bytes = fuzz::input(data + 1, size - 1);
    std::vector<SourceNote> notes;
    QString reason;
    switch (data[0] % 6) {
        case 0: {
            SourceNote note;
            if (parseNoteXml(bytes, &note, &reason))
                notes.push_back(note);
            break;
        }
        case 1: {
            SourceNote note;
            if (parseMimeNote(bytes, &note, &reason))
                notes.push_back(note);
            break;
        }
        case 2:
            parseICalendar(bytes, &notes, &reason);
            break;
        case 3:
            parseStickyJson(bytes, &notes, &reason);
            break;
        case 4:
            readMessagesJson(bytes, &notes, &reason);
            break;
        default: {
            fuzz::clearScratch();
            const QString path = scratch(QStringLiteral("notes.txt"));
            fuzz::writeBytes(path, bytes);
            const SourceContents contents = readSource(path);
            FUZZ_CHECK(fuzz::readBytes(path) == bytes, QStringLiteral("reading changed the file"));
            notes = contents.notes;
        }
    }
    checkNotes(notes);
    return 0;
}
