/*
 * Puts the messages of a data file in the message table's order and writes them as Markdown or
 * JSON. exportDataFile loads the file through the store, pairs each record with the stamp of its
 * sequence number, and hands both to inChosenOrder and then to writeExport. inChosenOrder sorts
 * places rather than records. Its comparison ranks nulls and empty texts first, then numbers,
 * dates and flags, then texts by code point. writeExport picks the format from the target's name
 * and writes through QSaveFile, turning every failure into an ExportError.
 */
#include "Export.h"

#include "ClientDataSet.h"
#include "PathText.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace pinleaf::exchange {

namespace {

QString quotedPath(const QString& path) {
    return QStringLiteral("\u2018%1\u2019").arg(shortPath(path));
}

}  // namespace

std::optional<ExportFormat> exportFormatOf(const QString& path) {
    // Only the part after the last dot counts, so "notes.json.md" is Markdown and "notes" gives
    // none.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("md") || suffix == QLatin1String("markdown")) {
        return ExportFormat::Markdown;
    }
    if (suffix == QLatin1String("json")) {
        return ExportFormat::Json;
    }
    return std::nullopt;
}

namespace {

// The kinds of a key in the message table's order: null, number (numbers, dates, flags), text.
int kindOf(const FieldValue& v) {
    if (isNull(v)) {
        return 0;
    }
    // An empty text ranks with the nulls, so it sorts before every number, date or flag.
    if (const QString* t = std::get_if<QString>(&v)) {
        return t->isEmpty() ? 0 : 2;
    }
    return 1;
}

qint64 numberOf(const FieldValue& v) {
    // Dates compare by Julian day and flags as 0 and 1. A value that is neither an int nor a date
    // is taken as a bool.
    if (const int* n = std::get_if<int>(&v)) {
        return *n;
    }
    if (const QDate* d = std::get_if<QDate>(&v)) {
        return d->toJulianDay();
    }
    return std::get<bool>(v) ? 1 : 0;
}

// Texts in code point order: UTF-16 units compare so but for the surrogates, which stand for
// code points above every unit of U+E000..U+FFFF.
int compareCodePoints(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x == y) {
            continue;
        }
        // Moves U+E000..U+FFFF down by 0x800 and the surrogates up by 0x2000, so surrogates rank
        // above them. For example, 0xD83D becomes 0xF83D and 0xFF21 becomes 0xF721, so a text
        // starting with an emoji sorts after one starting with a full-width letter.
        const auto fix = [](char16_t c) -> int {
            return c >= 0xE000 ? c - 0x800 : (c >= 0xD800 ? c + 0x2000 : c);
        };
        return fix(x) < fix(y) ? -1 : 1;
    }
    // When one text is the start of the other, the shorter comes first: "ab" before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compareValues(const FieldValue& a, const FieldValue& b) {
    const int ka = kindOf(a);
    const int kb = kindOf(b);
    // Different kinds never compare by value: every null comes before every number, and every
    // number before every text.
    if (ka != kb) {
        return ka < kb ? -1 : 1;
    }
    if (ka == 0) {
        return 0;
    }
    if (ka == 1) {
        const qint64 x = numberOf(a);
        const qint64 y = numberOf(b);
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    return compareCodePoints(std::get<QString>(a), std::get<QString>(b));
}

int fieldOf(SortField field) {
    // Number, and any value the switch does not name, sorts by the NUMBER field.
    switch (field) {
        case SortField::Title:
            return TITLE;
        case SortField::Date:
            return DATE;
        case SortField::Time:
            return TIME;
        case SortField::Number:
            break;
    }
    return NUMBER;
}

}  // namespace

std::vector<ExportedMessage> inChosenOrder(const std::vector<Record>& records,
                                           const std::vector<datafile::MessageStamp>& stamps,
                                           SortChoice choice) {
    // The order the message table puts in force for the choice (SortOrder.h): by the field's
    // value, reversed when descending, equal values in the file's order.
    const int field = fieldOf(choice.field);
    std::vector<std::size_t> places(records.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        places[i] = i;
    }
    // A record too short to hold the field reads as a default-made FieldValue instead of being
    // indexed past its end.
    const auto valueAt = [&](std::size_t i) -> const FieldValue& {
        static const FieldValue none;
        return field < int(records[i].size()) ? records[i][field] : none;
    };
    // Equal values keep their file order in both directions, because stable_sort is used and the
    // descending test c > 0 is false for equals, just as c < 0 is.
    std::stable_sort(places.begin(), places.end(), [&](std::size_t a, std::size_t b) {
        const int c = compareValues(valueAt(a), valueAt(b));
        return choice.ascending ? c < 0 : c > 0;
    });
    std::vector<ExportedMessage> ordered;
    ordered.reserve(records.size());
    for (std::size_t i : places) {
        ExportedMessage message{records[i], std::nullopt};
        // A stamp goes with the record at the same place only when one exists there and its id is
        // not empty; otherwise the message is exported without a stamp.
        if (i < stamps.size() && !stamps[i].id.isEmpty()) {
            message.stamp = stamps[i];
        }
        ordered.push_back(std::move(message));
    }
    return ordered;
}

void writeExport(const QString& target, const std::vector<ExportedMessage>& messages) {
    const std::optional<ExportFormat> format = exportFormatOf(target);
    if (!format) {
        throw ExportError(QStringLiteral("Cannot export to %1: the name must end in .md or .json.")
                              .arg(quotedPath(target))
                              .toStdString());
    }
    const QByteArray bytes =
        *format == ExportFormat::Json ? messagesJson(messages) : messagesMarkdown(messages);
    QSaveFile file(target);
    // Not over a folder, a pipe or a device: only a file, new or existing.
    const QFileInfo info(target);
    // Checked before the file is opened, so a folder, pipe or device at the target is refused with
    // its own sentence rather than a save error.
    if (info.exists() && !info.isFile()) {
        throw ExportError(QStringLiteral("Cannot export to %1: it is not a file.")
                              .arg(quotedPath(target))
                              .toStdString());
    }
    // Each step runs only if the one before succeeded. The owner read-and-write permissions are
    // set before the bytes are written. On any failure commit is not reached, so QSaveFile
    // discards what it wrote and the target is left as it was.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        throw ExportError(QStringLiteral("Cannot export to %1: %2.")
                              .arg(quotedPath(target), file.errorString())
                              .toStdString());
    }
}

int exportDataFile(const QString& dataFile, const QString& target, SortChoice choice) {
    datafile::Contents contents;
    try {
        contents = datafile::load(dataFile);
    } catch (const DataFileError& e) {
        // The store's error becomes an ExportError with the same text, so callers catch one type.
        throw ExportError(e.what());
    }
    std::vector<datafile::MessageStamp> stamps;
    stamps.reserve(contents.seqs.size());
    // stamps[i] comes from seqs[i], and inChosenOrder pairs it with records[i]. A sequence number
    // without a stamp gets a default-made MessageStamp.
    for (qint64 seq : contents.seqs) {
        const auto found = contents.stamps.find(seq);
        stamps.push_back(found != contents.stamps.end() ? found->second : datafile::MessageStamp{});
    }
    const std::vector<ExportedMessage> messages = inChosenOrder(contents.records, stamps, choice);
    writeExport(target, messages);
    return int(messages.size());
}

}  // namespace pinleaf::exchange
