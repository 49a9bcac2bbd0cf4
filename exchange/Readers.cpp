/*
 * Reads the files and folders an import starts from and collects their notes, with a problem per
 * path that fails, into a SourceContents. readSource tells a folder from a file. readFolder treats
 * a folder holding info-* files as xpad and one with cur or new subfolders as a Maildir. Any other
 * folder is scanned for known suffixes, and its direct subfolders are checked for Maildirs.
 * readFile picks a reader by file name and suffix; each reader gets bytes through readWholeFile
 * and text through decodeText, and dates every note with setWhen. The optional cancel flag is
 * checked only between files, so a cancelled read returns the notes gathered so far.
 */
#include "Readers.h"

#include "JsonFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <sys/stat.h>

namespace pinleaf::exchange {

namespace {

// A null flag means the read cannot be cancelled.
bool isCancelled(const std::atomic_bool* cancelled) {
    return cancelled && cancelled->load();
}

// One decimal place, so 5242880 bytes give "5.0".
QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

void addNote(SourceContents& contents, SourceNote note) {
    // A note with neither title nor text is counted and not kept. Exact notes are always kept, so
    // the import sees every message of an export.
    if (note.title.trimmed().isEmpty() && note.text.trimmed().isEmpty() && !note.exact) {
        ++contents.emptyNotes;
        return;
    }
    contents.notes.push_back(std::move(note));
}

// Program names are joined with commas; a name already contained in the list is not added twice.
void addAll(SourceContents& into, SourceContents&& from) {
    if (into.program.isEmpty()) {
        into.program = from.program;
    } else if (!from.program.isEmpty() && !into.program.contains(from.program)) {
        into.program += QStringLiteral(", ") + from.program;
    }
    for (SourceNote& note : from.notes) {
        into.notes.push_back(std::move(note));
    }
    for (SourceProblem& problem : from.problems) {
        into.problems.push_back(std::move(problem));
    }
    into.emptyNotes += from.emptyNotes;
}

// A file that holds a NUL byte near its start is no text.
bool looksBinary(const QByteArray& bytes) {
    // Only the first 8192 bytes are checked, so a NUL byte further in goes unnoticed.
    return bytes.left(8192).contains('\0');
}

QDateTime modifiedTime(const QString& path) {
    return QFileInfo(path).lastModified();
}

// --- xpad ---

struct XpadInfo {
    bool hidden = false;
    std::optional<QPoint> place;
    QString content;  // the name of the content file
};

// Each line is a key, a space and a value. Lines without a space after trimming are skipped, and
// unknown keys are ignored. A place is set only when both x and y read as whole numbers; "hidden"
// counts as true for any non-zero number.
XpadInfo parseXpadInfo(const QByteArray& bytes) {
    XpadInfo info;
    int x = 0;
    int y = 0;
    bool hasX = false;
    bool hasY = false;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        const qsizetype space = line.indexOf(' ');
        if (space <= 0) {
            continue;
        }
        const QByteArray key = line.left(space);
        const QByteArray value = line.mid(space + 1).trimmed();
        bool ok = false;
        if (key == "hidden") {
            info.hidden = value.toInt() != 0;
        } else if (key == "x") {
            x = value.toInt(&ok);
            hasX = ok;
        } else if (key == "y") {
            y = value.toInt(&ok);
            hasY = ok;
        } else if (key == "content") {
            info.content = QString::fromUtf8(value);
        }
    }
    if (hasX && hasY) {
        info.place = QPoint(x, y);
    }
    return info;
}

// The pad of the info file `infoPath`, its content in the same folder.
void readPad(const QString& infoPath, SourceContents& contents) {
    QByteArray infoBytes;
    QString reason;
    if (!readWholeFile(infoPath, &infoBytes, &reason)) {
        contents.problems.push_back({infoPath, reason});
        return;
    }
    const XpadInfo info = parseXpadInfo(infoBytes);
    const QFileInfo infoFile(infoPath);
    // The content file is named in the info file; older pads pair by the name's ending.
    QString contentName = info.content;
    // A missing name, or one with a slash, falls back to the pairing by name, so the content is
    // never looked for outside the info file's folder. For example, "info-ABC" pairs with
    // "content-ABC", since mid(5) drops "info-".
    if (contentName.isEmpty() || contentName.contains(QLatin1Char('/'))) {
        contentName = QStringLiteral("content-") + infoFile.fileName().mid(5);
    }
    const QString contentPath = infoFile.dir().filePath(contentName);
    QByteArray text;
    if (!readWholeFile(contentPath, &text, &reason)) {
        contents.problems.push_back({contentPath, reason});
        return;
    }
    SourceNote note;
    note.text = decodeText(text);
    // Trailing line breaks are the file's end, not the pad's.
    while (note.text.endsWith(QLatin1Char('\n'))) {
        note.text.chop(1);
    }
    // The pad's date is the content file's modification time.
    setWhen(note, modifiedTime(contentPath));
    note.shown = !info.hidden;
    note.place = info.place;
    addNote(contents, std::move(note));
}

// Returns full paths, sorted by name, including hidden and system files. Past kMaxFolderFiles only
// the first ones by name are kept, and the rest are silently skipped.
QStringList filesIn(const QString& folder, const QStringList& patterns) {
    QDir dir(folder);
    QStringList names =
        dir.entryList(patterns, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    if (names.size() > kMaxFolderFiles) {
        names = names.mid(0, kMaxFolderFiles);
    }
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names) {
        paths << dir.filePath(name);
    }
    return paths;
}

// Having either cur or new as a subfolder is enough.
bool isMaildir(const QString& folder) {
    return QFileInfo(folder + QStringLiteral("/cur")).isDir() ||
           QFileInfo(folder + QStringLiteral("/new")).isDir();
}

// --- single files ---

void readNoteFile(const QString& path, SourceContents& contents) {
    contents.program = QStringLiteral("Gnote or Tomboy");
    QByteArray bytes;
    QString reason;
    SourceNote note;
    // When readWholeFile fails, the parser is not called, so the reason is the one from reading.
    if (!readWholeFile(path, &bytes, &reason) || !parseNoteXml(bytes, &note, &reason)) {
        contents.problems.push_back({path, reason});
        return;
    }
    addNote(contents, std::move(note));
}

void readMimeFile(const QString& path, SourceContents& contents) {
    QByteArray bytes;
    QString reason;
    SourceNote note;
    if (!readWholeFile(path, &bytes, &reason) || !parseMimeNote(bytes, &note, &reason)) {
        contents.problems.push_back({path, reason});
        return;
    }
    // A message without a usable Date header takes the file's modification time instead.
    if (!note.date.isValid()) {
        setWhen(note, modifiedTime(path));
    }
    addNote(contents, std::move(note));
}

void readICalendarFile(const QString& path, SourceContents& contents) {
    contents.program = QStringLiteral("KNotes");
    QByteArray bytes;
    QString reason;
    std::vector<SourceNote> notes;
    if (!readWholeFile(path, &bytes, &reason) || !parseICalendar(bytes, &notes, &reason)) {
        contents.problems.push_back({path, reason});
        return;
    }
    for (SourceNote& note : notes) {
        addNote(contents, std::move(note));
    }
}

void readJsonFile(const QString& path, SourceContents& contents) {
    QByteArray bytes;
    QString reason;
    std::vector<SourceNote> notes;
    if (!readWholeFile(path, &bytes, &reason)) {
        contents.problems.push_back({path, reason});
        return;
    }
    bool ok = false;
    // Only a JSON file naming Pinleaf's format is read as an export; any other JSON is handed to
    // the Sticky reader, whose reason then explains a mismatch.
    if (isMessagesJson(bytes)) {
        contents.program = QStringLiteral("Pinleaf");
        ok = readMessagesJson(bytes, &notes, &reason);
    } else {
        contents.program = QStringLiteral("Sticky");
        ok = parseStickyJson(bytes, &notes, &reason);
    }
    if (!ok) {
        contents.problems.push_back({path, reason});
        return;
    }
    for (SourceNote& note : notes) {
        addNote(contents, std::move(note));
    }
}

void readTextFile(const QString& path, SourceContents& contents) {
    contents.program = QStringLiteral("text files");
    QByteArray bytes;
    QString reason;
    if (!readWholeFile(path, &bytes, &reason)) {
        contents.problems.push_back({path, reason});
        return;
    }
    if (looksBinary(bytes)) {
        contents.problems.push_back({path, QStringLiteral("it is not a text file")});
        return;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Only .md and .markdown files get their first-line heading taken as the title.
    const bool markdown = suffix == QLatin1String("md") || suffix == QLatin1String("markdown");
    addNote(contents, textNote(bytes, modifiedTime(path), markdown));
}

// True for a file whose folder is named cur or new and whose parent folder is itself a Maildir.
bool insideMaildir(const QFileInfo& file) {
    const QString parent = file.dir().dirName();
    return (parent == QLatin1String("cur") || parent == QLatin1String("new")) &&
           isMaildir(file.dir().absolutePath() + QStringLiteral("/.."));
}

void readFile(const QString& path, SourceContents& contents) {
    const QFileInfo file(path);
    const QString name = file.fileName();
    const QString suffix = file.suffix().toLower();
    // The xpad names count only when the same folder holds some info-* file; otherwise such a file
    // falls to the tests by suffix.
    if ((name.startsWith(QLatin1String("info-")) || name.startsWith(QLatin1String("content-"))) &&
        !filesIn(file.absolutePath(), {QStringLiteral("info-*")}).isEmpty()) {
        addAll(contents, readXpadPad(path));
    } else if (suffix == QLatin1String("note")) {
        readNoteFile(path, contents);
    } else if (suffix == QLatin1String("ics")) {
        readICalendarFile(path, contents);
    } else if (suffix == QLatin1String("json")) {
        readJsonFile(path, contents);
    } else if (insideMaildir(file) || suffix == QLatin1String("eml")) {
        contents.program = QStringLiteral("KNotes");
        readMimeFile(path, contents);
    } else {
        readTextFile(path, contents);
    }
}

void readFolder(const QString& folder, SourceContents& contents, const std::atomic_bool* cancelled,
                int depth) {
    // A folder with any info-* file is read as xpad only, and its other files are ignored.
    if (!filesIn(folder, {QStringLiteral("info-*")}).isEmpty()) {
        addAll(contents, readXpadFolder(folder, cancelled));
        return;
    }
    if (isMaildir(folder)) {
        addAll(contents, readMaildir(folder, cancelled));
        return;
    }
    // Only these suffixes are read; other files in the folder are skipped without a problem.
    const QStringList files = filesIn(
        folder, {QStringLiteral("*.note"), QStringLiteral("*.ics"), QStringLiteral("*.json"),
                 QStringLiteral("*.txt"), QStringLiteral("*.md"), QStringLiteral("*.markdown")});
    for (const QString& file : files) {
        if (isCancelled(cancelled)) {
            return;
        }
        // Each file is read into its own SourceContents and then merged, so a reader that sets the
        // program name cannot overwrite the names gathered from earlier files.
        SourceContents one;
        readFile(file, one);
        addAll(contents, std::move(one));
    }
    // KNotes keeps its Maildir in a folder of a random name under ~/.local/share/notes.
    if (depth == 0) {
        const QStringList subfolders =
            QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QString& sub : subfolders) {
            const QString path = QDir(folder).filePath(sub);
            if (isMaildir(path)) {
                addAll(contents, readMaildir(path, cancelled));
            }
        }
    }
}

}  // namespace

// The file is checked with stat before it is opened, so folders and other non-regular files are
// refused without being read. Any failure of stat is reported as not found. The size from stat is
// checked against the limit first.
bool readWholeFile(const QString& path, QByteArray* bytes, QString* reason, qint64 limit) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0) {
        *reason = QStringLiteral("it cannot be found");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *reason = S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder")
                                      : QStringLiteral("it is not a regular file");
        return false;
    }
    if (st.st_size > limit) {
        *reason = QStringLiteral("it is too large (%1 MB; at most %2 MB can be imported)")
                      .arg(megabytes(st.st_size), megabytes(limit));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("it cannot be read (%1)").arg(file.errorString());
        return false;
    }
    // Read no further than the limit, should the file grow meanwhile.
    *bytes = file.read(limit + 1);
    if (bytes->size() > limit) {
        *reason =
            QStringLiteral("it is too large (at most %1 MB can be imported)").arg(megabytes(limit));
        return false;
    }
    // A read error is checked only after the size, so a file both too large and failing reports
    // its size.
    if (file.error() != QFileDevice::NoError) {
        *reason = QStringLiteral("it cannot be read (%1)").arg(file.errorString());
        return false;
    }
    return true;
}

// Bytes that are valid UTF-8 are taken as UTF-8, and a leading byte order mark is removed.
// Otherwise the named charset is tried if Qt knows it and it decodes without error. Latin-1 is the
// last resort: it accepts every byte, so decoding never fails. In every case CRLF and lone CR
// become LF.
QString decodeText(const QByteArray& bytes, const QByteArray& charset) {
    QString text;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8.decode(bytes);
    if (utf8.hasError()) {
        text.clear();
        if (!charset.isEmpty()) {
            QStringDecoder named(charset.constData());
            if (named.isValid()) {
                text = named.decode(bytes);
                if (named.hasError()) {
                    text.clear();
                }
            }
        }
        // An empty result from the named charset falls back to Latin-1 as well.
        if (text.isEmpty()) {
            text = QString::fromLatin1(bytes);
        }
    } else if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

SourceContents readXpadFolder(const QString& folder, const std::atomic_bool* cancelled) {
    SourceContents contents;
    contents.program = QStringLiteral("xpad");
    // Each info-* file is one pad; a pad that fails adds its problem and the rest are still read.
    for (const QString& info : filesIn(folder, {QStringLiteral("info-*")})) {
        if (isCancelled(cancelled)) {
            break;
        }
        readPad(info, contents);
    }
    return contents;
}

// Accepts either the info file or the content file of one pad. For a content file, the info files
// of its folder are read one after another until one names it. Failing that, the name is paired by
// its ending: "content-ABC" gives "info-ABC", since mid(8) drops "content-".
SourceContents readXpadPad(const QString& file) {
    SourceContents contents;
    contents.program = QStringLiteral("xpad");
    const QFileInfo info(file);
    QString infoPath = file;
    if (info.fileName().startsWith(QLatin1String("content-"))) {
        // The info file that names this content file.
        infoPath.clear();
        for (const QString& candidate : filesIn(info.absolutePath(), {QStringLiteral("info-*")})) {
            QByteArray bytes;
            QString reason;
            if (readWholeFile(candidate, &bytes, &reason) &&
                parseXpadInfo(bytes).content == info.fileName()) {
                infoPath = candidate;
                break;
            }
        }
        if (infoPath.isEmpty()) {
            infoPath = info.dir().filePath(QStringLiteral("info-") + info.fileName().mid(8));
        }
    }
    readPad(infoPath, contents);
    return contents;
}

SourceContents readMaildir(const QString& folder, const std::atomic_bool* cancelled) {
    SourceContents contents;
    contents.program = QStringLiteral("KNotes");
    // Messages in cur come before those in new. Every file counts, whatever its name; a file that
    // is not a message becomes a problem.
    for (const char* sub : {"cur", "new"}) {
        for (const QString& file :
             filesIn(folder + QLatin1Char('/') + QLatin1String(sub), {QStringLiteral("*")})) {
            if (isCancelled(cancelled)) {
                return contents;
            }
            readMimeFile(file, contents);
        }
    }
    return contents;
}

SourceNote textNote(const QByteArray& bytes, const QDateTime& modified, bool markdown) {
    SourceNote note;
    note.text = decodeText(bytes);
    // A trailing line break is the file's end, not the note's.
    while (note.text.endsWith(QLatin1Char('\n'))) {
        note.text.chop(1);
    }
    if (markdown) {
        // A heading on the first line is the title without its marks.
        const qsizetype end = note.text.indexOf(QLatin1Char('\n'));
        const QString first = note.text.left(end < 0 ? note.text.size() : end);
        static const QRegularExpression heading(
            QStringLiteral("^\\s{0,3}#{1,6}\\s+(.*?)\\s*#*\\s*$"));
        const QRegularExpressionMatch match = heading.match(first);
        if (match.hasMatch()) {
            note.title = match.captured(1);
            note.text = end < 0 ? QString() : note.text.mid(end + 1);
            // Blank lines between the heading and the text are dropped.
            while (note.text.startsWith(QLatin1Char('\n'))) {
                note.text.remove(0, 1);
            }
        }
    }
    setWhen(note, modified);
    return note;
}

// Tries ISO form with milliseconds, then without, then with the fraction cut to three digits. For
// example, ".1234560" becomes ".123". The result is in local time, or invalid when no form fits.
QDateTime parseIsoDateTime(const QString& text) {
    QDateTime when = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!when.isValid()) {
        when = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    }
    if (!when.isValid()) {
        // Tomboy writes seven digits of the second's fraction, more than Qt reads.
        static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
        QString shorter = text.trimmed();
        shorter.replace(fraction, QStringLiteral("\\1"));
        when = QDateTime::fromString(shorter, Qt::ISODateWithMs);
    }
    return when.isValid() ? when.toLocalTime() : QDateTime();
}

void setWhen(SourceNote& note, const QDateTime& when) {
    // An invalid time leaves the note's date and time as they were, so callers can pass a time
    // that failed to parse.
    if (!when.isValid()) {
        return;
    }
    const QDateTime local = when.toLocalTime();
    note.date = local.date();
    // The time is kept as text in local time, e.g. "08:01:02".
    note.time = local.time().toString(QStringLiteral("hh:mm:ss"));
}

SourceContents readSource(const QString& path, const std::atomic_bool* cancelled) {
    SourceContents contents;
    const QFileInfo info(path);
    if (info.isDir()) {
        readFolder(info.absoluteFilePath(), contents, cancelled, 0);
        // An empty program name means no reader recognised anything, which holds for a folder with
        // none of the known files.
        if (contents.program.isEmpty()) {
            contents.problems.push_back(
                {path, QStringLiteral("it holds no notes of a known kind")});
        }
    } else if (!info.exists()) {
        contents.problems.push_back({path, QStringLiteral("it cannot be found")});
    } else {
        readFile(info.absoluteFilePath(), contents);
    }
    return contents;
}

}  // namespace pinleaf::exchange
