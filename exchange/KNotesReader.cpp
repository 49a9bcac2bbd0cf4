// KNotes' notes: the Akonadi Maildir, one MIME message per note, and the older iCalendar
// file notes.ics with a VJOURNAL per note.

#include "Readers.h"

#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>

namespace pinleaf::exchange {

namespace {

// --- MIME ---

QByteArray decodeQuotedPrintable(const QByteArray& in, bool underscoreIsSpace) {
    // Undoes quoted-printable. "=XX" with two hex digits becomes that byte, so "a=3Db" gives
    // "a=b". An "=" right before LF or CRLF is a soft break and vanishes with the break. With
    // underscoreIsSpace, as inside RFC 2047 encoded words, "_" stands for a space.
    QByteArray out;
    out.reserve(in.size());
    const qsizetype n = in.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = in.at(i);
        if (c == '_' && underscoreIsSpace) {
            out += ' ';
            continue;
        }
        if (c != '=') {
            out += c;
            continue;
        }
        // A soft line break joins two lines.
        if (i + 1 < n && in.at(i + 1) == '\n') {
            i += 1;
            continue;
        }
        if (i + 2 < n && in.at(i + 1) == '\r' && in.at(i + 2) == '\n') {
            i += 2;
            continue;
        }
        bool ok = false;
        // The test i + 2 < n makes sure two characters follow the "=". A "=4" at the very end
        // fails, so the "=" is copied as it is and the "4" on the next pass.
        const int value = i + 2 < n ? in.mid(i + 1, 2).toInt(&ok, 16) : 0;
        if (ok) {
            out += char(value);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// A header value with its RFC 2047 encoded words decoded.
QString decodeHeader(const QByteArray& value) {
    // Captures the charset, the letter B or Q, and the encoded text. Trailing blanks are matched
    // only when another encoded word follows, so blanks between two adjacent encoded words are
    // dropped while blanks before plain text stay.
    static const QRegularExpression word(
        QStringLiteral("=\\?([^?]+)\\?([bBqQ])\\?([^?]*)\\?=(\\s+(?==\\?))?"));
    // Latin-1 maps each byte to one character, so match positions in this copy are byte offsets
    // into value, which lets value.mid cut out the plain stretches.
    const QString latin = QString::fromLatin1(value);
    QString out;
    qsizetype last = 0;
    bool any = false;
    auto it = word.globalMatch(latin);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        any = true;
        // Plain stretches between encoded words are decoded as UTF-8, falling back to Latin-1.
        out += decodeText(value.mid(last, m.capturedStart() - last));
        // A charset such as "UTF-8*en" carries a language after the star, which is cut off before
        // the name reaches the decoder.
        const QByteArray charset = m.captured(1).section(QLatin1Char('*'), 0, 0).toLatin1();
        const QByteArray data = m.captured(3).toLatin1();
        const QByteArray bytes = m.captured(2).compare(QLatin1String("b"), Qt::CaseInsensitive) == 0
                                     ? QByteArray::fromBase64(data)
                                     : decodeQuotedPrintable(data, true);
        out += decodeText(bytes, charset);
        last = m.capturedEnd();
    }
    // A value without encoded words is decoded in one piece.
    if (!any) {
        return decodeText(value).trimmed();
    }
    out += decodeText(value.mid(last));
    return out.trimmed();
}

struct MimePart {
    // Names are lower case; a repeated header keeps only its last value, since each new line
    // assigns over the earlier one.
    QMap<QByteArray, QByteArray> headers;  // names in small letters, folded lines joined
    QByteArray body;
};

// The headers end at the first blank line, whichever of "\n\n" or "\r\n\r\n" comes earlier. With
// neither, the whole input is headers and the body is empty.
MimePart splitMime(const QByteArray& bytes) {
    MimePart part;
    qsizetype headerEnd = bytes.indexOf("\n\n");
    qsizetype bodyStart = headerEnd + 2;
    const qsizetype crlf = bytes.indexOf("\r\n\r\n");
    if (crlf >= 0 && (headerEnd < 0 || crlf < headerEnd)) {
        headerEnd = crlf;
        bodyStart = crlf + 4;
    }
    if (headerEnd < 0) {
        headerEnd = bytes.size();
        bodyStart = bytes.size();
    }
    QByteArray name;
    for (QByteArray line : bytes.left(headerEnd).split('\n')) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        // A line starting with a blank or tab continues the header before it, joined with one
        // space; such a line before any header is dropped.
        if (!line.isEmpty() && (line.at(0) == ' ' || line.at(0) == '\t')) {
            if (!name.isEmpty()) {
                part.headers[name] += ' ' + line.trimmed();
            }
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or starting with one, are skipped.
        if (colon <= 0) {
            continue;
        }
        name = line.left(colon).trimmed().toLower();
        part.headers[name] = line.mid(colon + 1).trimmed();
    }
    part.body = bytes.mid(bodyStart);
    return part;
}

// Finds name=value among the semicolon-separated pieces of a header and removes surrounding
// quotes. The name matches case-insensitively only when given in lower case. For "text/plain;
// charset=\"utf-8\"" and "charset" it returns utf-8; it returns empty when the parameter is
// missing.
QByteArray parameter(const QByteArray& header, const QByteArray& name) {
    for (const QByteArray& piece : header.split(';')) {
        const QByteArray p = piece.trimmed();
        if (p.toLower().startsWith(name + '=')) {
            QByteArray value = p.mid(name.size() + 1).trimmed();
            if (value.startsWith('"') && value.endsWith('"') && value.size() >= 2) {
                value = value.mid(1, value.size() - 2);
            }
            return value;
        }
    }
    return QByteArray();
}

QString htmlToText(const QString& html) {
    QString text = html;
    static const QRegularExpression head(
        QStringLiteral("<head[^>]*>.*</head>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression breaks(QStringLiteral("<(br|/p|/div|/li|/h[1-6])[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    text.remove(head);
    // Line breaks in HTML source are layout only, so they are removed before block ends and <br>
    // are turned into line breaks.
    text.remove(QLatin1Char('\n'));
    text.replace(breaks, QStringLiteral("\n"));
    text.remove(tags);
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    // "&amp;" goes last, so "&amp;lt;" ends as the text "&lt;" and not as "<".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text.trimmed();
}

// The text of a part: its transfer encoding undone, in its character set, HTML made plain;
// the first text part of a multipart message.
QString partText(const MimePart& part, int depth) {
    // A part without Content-Type counts as text/plain.
    const QByteArray type = part.headers.value("content-type", "text/plain");
    const QByteArray mime = type.split(';').first().trimmed().toLower();
    // Nesting is followed at most four levels deep.
    if (mime.startsWith("multipart/") && depth < 4) {
        const QByteArray boundary = parameter(type, "boundary");
        if (boundary.isEmpty()) {
            return QString();
        }
        QString html;
        const QList<QByteArray> pieces = part.body.split('\n');
        QByteArray current;
        // Lines count only between an opening boundary and the next boundary, so the preamble and
        // anything after the closing "--boundary--" are skipped. Each part keeps its own line
        // endings and is split again by splitMime.
        bool inside = false;
        std::vector<QByteArray> parts;
        for (const QByteArray& rawLine : pieces) {
            const QByteArray line = rawLine.endsWith('\r') ? rawLine.chopped(1) : rawLine;
            if (line == "--" + boundary || line == "--" + boundary + "--") {
                if (inside) {
                    parts.push_back(current);
                }
                current.clear();
                inside = line == "--" + boundary;
                continue;
            }
            if (inside) {
                current += rawLine + '\n';
            }
        }
        // The first text/plain or nested multipart part decides the result at once, even when its
        // text is empty. The first HTML part is used only if no such part comes.
        for (const QByteArray& bytes : parts) {
            const MimePart sub = splitMime(bytes);
            const QByteArray subType = sub.headers.value("content-type", "text/plain").toLower();
            if (subType.startsWith("text/plain") || subType.startsWith("multipart/")) {
                return partText(sub, depth + 1);
            }
            if (subType.startsWith("text/html") && html.isEmpty()) {
                html = partText(sub, depth + 1);
            }
        }
        return html;
    }
    const QByteArray encoding = part.headers.value("content-transfer-encoding").trimmed().toLower();
    QByteArray body = part.body;
    // Other transfer encodings pass through unchanged.
    if (encoding == "quoted-printable") {
        body = decodeQuotedPrintable(body, false);
    } else if (encoding == "base64") {
        body = QByteArray::fromBase64(body);
    }
    // The part's charset is used only when the body is not valid UTF-8.
    QString text = decodeText(body, parameter(type, "charset"));
    if (mime == "text/html") {
        text = htmlToText(text);
    }
    while (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

// --- iCalendar ---

QString unescapeICal(const QString& value) {
    // Undoes iCalendar escapes: "\n" or "\N" become a line break, and any other escaped character
    // stands for itself, so "\," gives "," and "\\" one backslash. A backslash at the very end is
    // kept.
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value.at(++i);
            out += (n == QLatin1Char('n') || n == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : n;
        } else {
            out += c;
        }
    }
    return out;
}

// Eight characters are a date alone, taken at midnight; anything else must be yyyyMMddTHHmmss. A
// trailing Z means UTC; otherwise a TZID parameter Qt knows sets the zone, and without one the
// time stays local. The result is in local time, so 070000Z reads as 08:00 where local time is
// UTC+1.
QDateTime parseICalDate(const QString& value, const QString& params) {
    QString v = value.trimmed();
    const bool utc = v.endsWith(QLatin1Char('Z'));
    if (utc) {
        v.chop(1);
    }
    QDateTime when;
    if (v.size() == 8) {
        when = QDateTime(QDate::fromString(v, QStringLiteral("yyyyMMdd")), QTime(0, 0));
    } else {
        when = QDateTime::fromString(v, QStringLiteral("yyyyMMdd'T'HHmmss"));
    }
    if (!when.isValid()) {
        return QDateTime();
    }
    if (utc) {
        when.setTimeZone(QTimeZone::utc());
    } else {
        // The zone name runs up to the next semicolon or colon.
        static const QRegularExpression tzid(QStringLiteral("TZID=([^;:]+)"));
        const QRegularExpressionMatch m = tzid.match(params);
        if (m.hasMatch()) {
            const QTimeZone zone(m.captured(1).toUtf8());
            if (zone.isValid()) {
                when.setTimeZone(zone);
            }
        }
    }
    return when.toLocalTime();
}

}  // namespace

// Input without any header line is refused. The title comes from Subject, the text from partText
// and the date from the Date header. A date Qt cannot read leaves the note undated, since setWhen
// ignores invalid times.
bool parseMimeNote(const QByteArray& bytes, SourceNote* note, QString* reason) {
    const MimePart part = splitMime(bytes);
    if (part.headers.isEmpty()) {
        *reason = QStringLiteral("it is not a KNotes note (no mail headers)");
        return false;
    }
    SourceNote result;
    result.title = decodeHeader(part.headers.value("subject"));
    result.text = partText(part, 0);
    const QByteArray date = part.headers.value("date");
    if (!date.isEmpty()) {
        QString text = QString::fromLatin1(date).trimmed();
        // "Sat, 13 Dec 2026 08:01:02 +0100", perhaps with a comment after the zone.
        static const QRegularExpression comment(QStringLiteral("\\s*\\(.*\\)$"));
        // The comment is cut from its opening parenthesis to the end of the line.
        text.remove(comment);
        QDateTime when = QDateTime::fromString(text, Qt::RFC2822Date);
        setWhen(result, when);
    }
    *note = std::move(result);
    return true;
}

bool parseICalendar(const QByteArray& bytes, std::vector<SourceNote>* notes, QString* reason) {
    // decodeText has already turned CRLF and CR into LF, so splitting on LF below covers every
    // line ending.
    const QString text = decodeText(bytes);
    if (!text.trimmed().startsWith(QLatin1String("BEGIN:VCALENDAR"), Qt::CaseInsensitive)) {
        *reason = QStringLiteral("it is not an iCalendar file");
        return false;
    }
    // Unfold: a line that starts with a blank continues the one before.
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.isEmpty() &&
            (line.at(0) == QLatin1Char(' ') || line.at(0) == QLatin1Char('\t')) &&
            !lines.isEmpty()) {
            // Only the first blank of a continuation line is removed; further blanks belong to the
            // value.
            lines.last() += line.mid(1);
        } else {
            lines << line;
        }
    }
    bool inside = false;
    SourceNote note;
    QDateTime created;
    QDateTime started;
    QDateTime stamped;
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // The first colon ends the name and its parameters, so the value may hold more colons.
        if (colon <= 0) {
            continue;
        }
        const QString head = line.left(colon);
        const QString name = head.section(QLatin1Char(';'), 0, 0).toUpper();
        const QString params = head.section(QLatin1Char(';'), 1);
        const QString value = line.mid(colon + 1);
        if (name == QLatin1String("BEGIN") &&
            value.trimmed().toUpper() == QLatin1String("VJOURNAL")) {
            // Each VJOURNAL starts a fresh note with its dates cleared, so nothing carries over
            // from the one before.
            inside = true;
            note = SourceNote();
            created = started = stamped = QDateTime();
        } else if (name == QLatin1String("END") &&
                   value.trimmed().toUpper() == QLatin1String("VJOURNAL") && inside) {
            inside = false;
            // The date is chosen from CREATED first, then DTSTART, then DTSTAMP. A VJOURNAL
            // without END is never added.
            setWhen(note, created.isValid() ? created : started.isValid() ? started : stamped);
            notes->push_back(note);
        } else if (!inside) {
            continue;
        } else if (name == QLatin1String("SUMMARY")) {
            // When a property repeats, the later one wins; the title is trimmed, while the text is
            // kept as written.
            note.title = unescapeICal(value).trimmed();
        } else if (name == QLatin1String("DESCRIPTION")) {
            note.text = unescapeICal(value);
        } else if (name == QLatin1String("CREATED")) {
            created = parseICalDate(value, params);
        } else if (name == QLatin1String("DTSTART")) {
            started = parseICalDate(value, params);
        } else if (name == QLatin1String("DTSTAMP")) {
            stamped = parseICalDate(value, params);
        }
    }
    // A calendar without journals succeeds with no notes.
    return true;
}

}  // namespace pinleaf::exchange
