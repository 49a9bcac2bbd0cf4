#pragma once
// The readers of other programs' notes, one per kind of file, free of widgets and of the
// message table. None changes what it reads; none throws: a file that cannot be read becomes a
// SourceProblem naming it with the reason, and the rest is read all the same.
//
//   xpad              its folder (~/.config/xpad): content-* (the text) and info-* (hidden or
//                     shown, x and y) for each pad; the content file's time is the note's date
//   Gnote, Tomboy     *.note (XML): title, text without markup, creation and change dates,
//                     open-on-startup with x and y
//   KNotes            its Akonadi Maildir (~/.local/share/notes/<id>/{cur,new}): one MIME
//                     message per note (Subject, Date, a text/plain or text/html body); and the
//                     older iCalendar notes.ics (VJOURNAL: SUMMARY, DESCRIPTION, CREATED)
//   Sticky            notes.json (Linux Mint): groups of notes with title, text and place
//   text, Markdown    any other file of text: one note, the first line its title
//   Pinleaf           a JSON export of Pinleaf's own (JsonFormat.h)
//
// Limits: a file larger than kMaxSourceFileBytes, and anything that is not a regular file (a
// pipe, a device), is refused with its reason before it is opened.

#include "SourceNote.h"

#include <QByteArray>
#include <QDateTime>

#include <atomic>

namespace pinleaf::exchange {

inline constexpr qint64 kMaxSourceFileBytes = 64LL * 1024 * 1024;
// The most files of one folder that are looked at.
inline constexpr int kMaxFolderFiles = 100000;

// Reads `path`, a file or a folder of one of the kinds above (a folder may hold several
// kinds). Stops between files once `cancelled` is set.
SourceContents readSource(const QString& path, const std::atomic_bool* cancelled = nullptr);

// The whole file at `path` into `bytes`, when it is a regular file of at most `limit` bytes;
// otherwise false with the reason.
bool readWholeFile(const QString& path, QByteArray* bytes, QString* reason,
                   qint64 limit = kMaxSourceFileBytes);
// Text in UTF-8 (a leading byte order mark dropped); text that is not valid UTF-8 is read in
// `charset` when given and known, else as Latin-1, so that no byte is lost. Line breaks
// become "\n".
QString decodeText(const QByteArray& bytes, const QByteArray& charset = QByteArray());

// The single kinds, for the tests and readSource.
SourceContents readXpadFolder(const QString& folder, const std::atomic_bool* cancelled = nullptr);
// One pad of an xpad folder, named by its info-* or content-* file.
SourceContents readXpadPad(const QString& file);
// A Gnote or Tomboy note; false with the reason when it is not one.
bool parseNoteXml(const QByteArray& bytes, SourceNote* note, QString* reason);
// A KNotes note of the Maildir: a MIME message.
bool parseMimeNote(const QByteArray& bytes, SourceNote* note, QString* reason);
SourceContents readMaildir(const QString& folder, const std::atomic_bool* cancelled = nullptr);
// The VJOURNAL entries of an iCalendar file.
bool parseICalendar(const QByteArray& bytes, std::vector<SourceNote>* notes, QString* reason);
// Linux Mint's Sticky notes.json.
bool parseStickyJson(const QByteArray& bytes, std::vector<SourceNote>* notes, QString* reason);
// A text or Markdown file: one note, the first line the title; dated `modified`.
SourceNote textNote(const QByteArray& bytes, const QDateTime& modified, bool markdown);

// Tomboy's and the iCalendar's date-times, local time of the computer.
QDateTime parseIsoDateTime(const QString& text);
// Sets `note`'s date and time from `when` (local time); nothing for an invalid one.
void setWhen(SourceNote& note, const QDateTime& when);

}  // namespace pinleaf::exchange
