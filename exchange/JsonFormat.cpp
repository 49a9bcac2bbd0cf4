/*
 * Writes messages as the JSON and Markdown exports, and reads a JSON export back as notes.
 * messagesJson builds its text by hand from appendString, appendValue and appendStamp, in a fixed
 * key order with each message on its own line. messagesMarkdown writes a heading and a short list
 * per message, and escapes text that Markdown would take as markup. isMessagesJson looks only at
 * the start of a file. readMessagesJson checks the whole document and every field, and hands back
 * notes that carry the exact record and stamp, so an import can restore them.
 */
#include "JsonFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>

namespace pinleaf::exchange {

namespace {

// Looked up by field index, both when writing and when reading, so the order must follow the field
// constants NUMBER to FINISHED.
const char* const kKeys[MessageFieldCount] = {"NUMBER", "TITLE", "MESSAGE", "DATE",
                                              "TIME",   "URL",   "LOCKED",  "FINISHED"};

// A JSON string: quotation marks, backslashes and control characters escaped, the rest as
// UTF-8 (a lone surrogate, which UTF-8 cannot carry, as its \u escape).
void appendString(QByteArray& out, const QString& text) {
    out += '"';
    const qsizetype n = text.size();
    qsizetype plainFrom = 0;
    // Writes the run of unescaped characters since plainFrom as UTF-8 in one piece. A valid
    // surrogate pair always lies inside one run, so it is encoded as a single four-byte character.
    auto flush = [&](qsizetype to) {
        if (to > plainFrom) {
            out += QStringView(text).mid(plainFrom, to - plainFrom).toUtf8();
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        const char* escape = nullptr;
        switch (c) {
            case u'"':
                escape = "\\\"";
                break;
            case u'\\':
                escape = "\\\\";
                break;
            case u'\n':
                escape = "\\n";
                break;
            case u'\r':
                escape = "\\r";
                break;
            case u'\t':
                escape = "\\t";
                break;
            default:
                break;
        }
        const bool high = QChar::isHighSurrogate(c);
        const bool low = QChar::isLowSurrogate(c);
        // A high surrogate without a low one after it, or a low surrogate without a high one
        // before it, is lone. Only these halves are escaped.
        const bool loneSurrogate = (high && !(i + 1 < n && text.at(i + 1).isLowSurrogate())) ||
                                   (low && !(i > 0 && text.at(i - 1).isHighSurrogate()));
        if (!escape && c >= 0x20 && !loneSurrogate) {
            continue;
        }
        flush(i);
        if (escape) {
            out += escape;
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(c));
            out += buffer;
        }
        plainFrom = i + 1;
    }
    flush(n);
    out += '"';
}

void appendValue(QByteArray& out, const FieldValue& value) {
    if (isNull(value)) {
        out += "null";
    } else if (const int* n = std::get_if<int>(&value)) {
        out += QByteArray::number(*n);
    } else if (const QString* t = std::get_if<QString>(&value)) {
        appendString(out, *t);
    } else if (const QDate* d = std::get_if<QDate>(&value)) {
        // A date is written as a string in the form YYYY-MM-DD, which readMessagesJson reads back
        // with the same ISO form.
        appendString(out, d->toString(Qt::ISODate));
    } else {
        out += std::get<bool>(value) ? "true" : "false";
    }
}

void appendStamp(QByteArray& out, const datafile::MessageStamp& stamp) {
    // Writes the key and a nested object. messagesJson puts it after the eight fields, inside the
    // message's braces.
    out += "\"stamp\": {\"id\": ";
    appendString(out, stamp.id);
    out += ", \"created\": " + QByteArray::number(stamp.created);
    out += ", \"changed\": " + QByteArray::number(stamp.changed);
    out += ", \"changedBy\": ";
    appendString(out, stamp.changedBy);
    out += ", \"versions\": {";
    bool first = true;
    for (const auto& [installation, count] : stamp.versions) {
        if (!first) {
            out += ", ";
        }
        first = false;
        appendString(out, installation);
        out += ": " + QByteArray::number(count);
    }
    out += "}}";
}

QString textOf(const FieldValue& value) {
    if (const QString* t = std::get_if<QString>(&value)) {
        return *t;
    }
    return QString();
}

// A line of a message's text that Markdown would read as a heading, a rule or a list's
// start at the section's level keeps its meaning as text.
QString markdownText(const QString& text) {
    static const QRegularExpression special(
        QStringLiteral("^(\\s{0,3})(#|=+\\s*$|-{3,}\\s*$|\\*{3,}\\s*$|_{3,}\\s*$|```|~~~)"),
        QRegularExpression::MultilineOption);
    QString out = text;
    // Matches, at the start of any line, up to three blanks and then a "#", a line of "=" only,
    // three or more "-", "*" or "_", or a code fence. The marker is escaped with a backslash after
    // its indentation.
    out.replace(special, QStringLiteral("\\1\\\\2"));
    // Markdown readers take <...> as HTML: a note's text is shown as text, never run.
    out.replace(QLatin1Char('<'), QStringLiteral("\\<"));
    return out;
}

bool fail(QString* reason, const QString& text) {
    *reason = text;
    return false;
}

}  // namespace

QByteArray messagesJson(const std::vector<ExportedMessage>& messages) {
    QByteArray out;
    // The reservation is an estimate only; the array grows as needed.
    out.reserve(qsizetype(messages.size()) * 420 + 128);
    out += "{\n  \"format\": ";
    appendString(out, kJsonFormatName);
    out += ",\n  \"version\": " + QByteArray::number(kJsonFormatVersion) + ",\n  \"messages\": [";
    bool first = true;
    for (const ExportedMessage& message : messages) {
        out += first ? "\n    {" : ",\n    {";
        first = false;
        for (int field = 0; field < MessageFieldCount; ++field) {
            if (field > 0) {
                out += ", ";
            }
            out += '"';
            out += kKeys[field];
            out += "\": ";
            // A record shorter than the field count is written with a default-made value for each
            // missing field.
            const FieldValue value =
                field < int(message.record.size()) ? message.record[field] : FieldValue{};
            appendValue(out, value);
        }
        if (message.stamp) {
            out += ", ";
            appendStamp(out, *message.stamp);
        }
        out += '}';
    }
    // An empty list closes as "[]" on the same line; otherwise the closing bracket starts its own
    // line.
    out += messages.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

QByteArray messagesMarkdown(const std::vector<ExportedMessage>& messages) {
    QString out;
    out.reserve(qsizetype(messages.size()) * 400 + 64);
    out += QStringLiteral("# Pinleaf messages\n");
    for (const ExportedMessage& message : messages) {
        const Record& r = message.record;
        auto field = [&](int i) { return i < int(r.size()) ? r[i] : FieldValue{}; };
        const FieldValue number = field(NUMBER);
        // A message without a number gets an empty Number line, and an untitled one gets the
        // heading "Message " with nothing after it.
        const QString numberText =
            isNull(number) ? QString() : QString::number(std::get<int>(number));
        QString title = textOf(field(TITLE)).simplified();
        if (title.isEmpty()) {
            title = QStringLiteral("Message %1").arg(numberText);
        }
        out += QStringLiteral("\n## ") +
               title.replace(QLatin1Char('#'), QStringLiteral("\\#"))
                   .replace(QLatin1Char('<'), QStringLiteral("\\<")) +
               QStringLiteral("\n\n");
        out += QStringLiteral("- Number: ") + numberText + QLatin1Char('\n');
        const FieldValue date = field(DATE);
        out += QStringLiteral("- Date: ") +
               (std::holds_alternative<QDate>(date) ? std::get<QDate>(date).toString(Qt::ISODate)
                                                    : QString()) +
               QLatin1Char('\n');
        out += QStringLiteral("- Time: ") + textOf(field(TIME)) + QLatin1Char('\n');
        const QString url = textOf(field(URL));
        out += QStringLiteral("- Web address: ") +
               (url.isEmpty() || url.endsWith(QLatin1String("://"))
                    ? url
                    : QLatin1Char('<') + url + QLatin1Char('>')) +
               QLatin1Char('\n');
        auto mark = [&](int i) {
            const FieldValue v = field(i);
            // Only a true bool checks the box; a null or any other value gives "[ ]".
            return std::holds_alternative<bool>(v) && std::get<bool>(v) ? QStringLiteral("[x]")
                                                                        : QStringLiteral("[ ]");
        };
        out += QStringLiteral("- ") + mark(LOCKED) + QStringLiteral(" Locked\n");
        out += QStringLiteral("- ") + mark(FINISHED) + QStringLiteral(" Completed\n");
        const QString text = textOf(field(MESSAGE));
        if (!text.isEmpty()) {
            out += QLatin1Char('\n') + markdownText(text) + QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

bool isMessagesJson(const QByteArray& bytes) {
    // The format key has to come first in the object, as messagesJson writes it. Only the first
    // 200 bytes are looked at, so a match says nothing about the rest of the file.
    static const QRegularExpression format(
        QStringLiteral("^\\s*\\{\\s*\"format\"\\s*:\\s*\"Pinleaf messages\""));
    return format.match(QString::fromUtf8(bytes.left(200))).hasMatch();
}

bool readMessagesJson(const QByteArray& bytes, std::vector<SourceNote>* notes, QString* reason) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (document.isNull()) {
        return fail(reason, QStringLiteral("it is not valid JSON (%1 at byte %2)")
                                .arg(error.errorString())
                                .arg(error.offset));
    }
    const QJsonObject root = document.object();
    // A root that is not an object reads as an empty object, so it fails here.
    if (root.value(QLatin1String("format")).toString() != kJsonFormatName) {
        return fail(reason, QStringLiteral("it is not a Pinleaf export"));
    }
    // A missing or non-whole version reads as 0 and is refused, as is any version above
    // kJsonFormatVersion.
    const int version = root.value(QLatin1String("version")).toInt(0);
    if (version < 1 || version > kJsonFormatVersion) {
        return fail(reason,
                    QStringLiteral("it is a Pinleaf export of version %1, which this Pinleaf "
                                   "cannot read")
                        .arg(root.value(QLatin1String("version")).toVariant().toString()));
    }
    const QJsonValue list = root.value(QLatin1String("messages"));
    if (!list.isArray()) {
        return fail(reason, QStringLiteral("it holds no list of messages"));
    }
    std::vector<SourceNote> read;
    const QJsonArray array = list.toArray();
    read.reserve(array.size());
    int index = 0;
    for (const QJsonValue& item : array) {
        // Counts from 1, so the reasons name the first message as "message 1".
        ++index;
        const QJsonObject object = item.toObject();
        if (!item.isObject()) {
            return fail(reason, QStringLiteral("message %1 is not an object").arg(index));
        }
        Record record(MessageFieldCount);
        for (int field = 0; field < MessageFieldCount; ++field) {
            const QJsonValue value = object.value(QLatin1String(kKeys[field]));
            const auto wrong = [&] {
                return fail(reason, QStringLiteral("message %1 has a wrong %2")
                                        .arg(index)
                                        .arg(QLatin1String(kKeys[field])));
            };
            // A missing or null key leaves the field at its default-made value rather than
            // failing.
            if (value.isNull() || value.isUndefined()) {
                continue;
            }
            switch (field) {
                case NUMBER: {
                    const double n = value.toDouble(1e9);
                    // Only whole numbers from -32768 to 32767 are taken: 12.5, 40000 and a string
                    // all fail.
                    if (!value.isDouble() || n != std::floor(n) || n < -32768 || n > 32767) {
                        return wrong();
                    }
                    record[field] = int(n);
                    break;
                }
                case DATE: {
                    const QDate date = QDate::fromString(value.toString(), Qt::ISODate);
                    if (!value.isString() || !date.isValid()) {
                        return wrong();
                    }
                    record[field] = date;
                    break;
                }
                case LOCKED:
                case FINISHED:
                    if (!value.isBool()) {
                        return wrong();
                    }
                    record[field] = value.toBool();
                    break;
                default:
                    if (!value.isString()) {
                        return wrong();
                    }
                    record[field] = value.toString();
                    break;
            }
        }
        SourceNote note;
        note.title = textOf(record[TITLE]);
        note.text = textOf(record[MESSAGE]);
        if (const QDate* d = std::get_if<QDate>(&record[DATE])) {
            note.date = *d;
        }
        note.time = textOf(record[TIME]);
        note.url = textOf(record[URL]);
        note.locked =
            std::holds_alternative<bool>(record[LOCKED]) && std::get<bool>(record[LOCKED]);
        note.finished =
            std::holds_alternative<bool>(record[FINISHED]) && std::get<bool>(record[FINISHED]);
        if (const int* n = std::get_if<int>(&record[NUMBER])) {
            note.number = *n;
        }
        const QJsonValue stampValue = object.value(QLatin1String("stamp"));
        if (stampValue.isObject()) {
            const QJsonObject s = stampValue.toObject();
            datafile::MessageStamp stamp;
            stamp.id = s.value(QLatin1String("id")).toString();
            stamp.created = s.value(QLatin1String("created")).toInteger();
            stamp.changed = s.value(QLatin1String("changed")).toInteger();
            stamp.changedBy = s.value(QLatin1String("changedBy")).toString();
            const QJsonObject versions = s.value(QLatin1String("versions")).toObject();
            for (auto v = versions.begin(); v != versions.end(); ++v) {
                stamp.versions[v.key()] = v.value().toInteger();
            }
            note.stamp = std::move(stamp);
        } else if (!stampValue.isUndefined() && !stampValue.isNull()) {
            return fail(reason, QStringLiteral("message %1 has a wrong stamp").arg(index));
        }
        // The whole record rides along as `exact`, so addNotes and importedRecord restore all its
        // fields rather than rebuilding them from the note.
        note.exact = std::move(record);
        read.push_back(std::move(note));
    }
    // Notes are moved into `notes` only after every message has passed, so a failed read leaves
    // `notes` as it was.
    for (SourceNote& note : read) {
        notes->push_back(std::move(note));
    }
    return true;
}

}  // namespace pinleaf::exchange
