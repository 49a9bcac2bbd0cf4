// The "UndockedNotes" entry of the settings: each note read from it is written as a record
// that reads back as the same note.
#include "FuzzSupport.h"
#include "NoteRules.h"

using namespace pinleaf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString entry = QString::fromUtf8(fuzz::input(data, size));
    for (const notes::SavedNote& note : notes::parseUndockedNotes(entry)) {
        FUZZ_CHECK(note.number >= 0 && note.number <= notes::kHighestSavedNumber, entry);
        const QString record = notes::undockedNoteRecord(note);
        FUZZ_CHECK(record.size() == 13, entry + QStringLiteral(" -> ") + record);
        FUZZ_CHECK(notes::parseUndockedNotes(record) == std::vector{note},
                   entry + QStringLiteral(" -> ") + record);
    }
    return 0;
}
