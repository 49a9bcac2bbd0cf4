#include "Export.h"

#include "ClientDataSet.h"
#include "PathText.h"

#include <QFileInfo>
#include <QSaveFile>

namespace pinleaf::exchange {

namespace {

QString quotedPath(const QString& path) {
    return QStringLiteral("\u2018%1\u2019").arg(shortPath(path));
}

}  // namespace

std::optional<ExportFormat> exportFormatOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("md") || suffix == QLatin1String("markdown")) {
        return ExportFormat::Markdown;
    }
    if (suffix == QLatin1String("json")) {
        return ExportFormat::Json;
    }
    return std::nullopt;
}

std::vector<ExportedMessage> inChosenOrder(const std::vector<Record>& records,
                                           const std::vector<datafile::MessageStamp>& stamps,
                                           SortChoice choice) {
    // The message table puts them in order, as the window shows them: a table of their own,
    // with the place of each as a field of its own, its texts never cut.
    std::vector<FieldDef> fields = messageFields();
    for (FieldDef& field : fields) {
        field.size = 0;
    }
    fields.push_back({QStringLiteral("PLACE"), FieldType::Memo, 0});
    TClientDataSet table(fields);
    table.CreateDataSet();
    createSortIndexes(table);
    for (std::size_t i = 0; i < records.size(); ++i) {
        Record row = records[i];
        row.resize(MessageFieldCount);
        row.push_back(QString::number(i));
        table.InsertRecord(row);
    }
    applySortOrder(table, choice);
    std::vector<ExportedMessage> ordered;
    ordered.reserve(records.size());
    const TField place = table.FieldByName(QStringLiteral("PLACE"));
    for (table.First(); !table.Eof(); table.Next()) {
        const std::size_t i = place.AsString().toULongLong();
        ExportedMessage message{records[i], std::nullopt};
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
    if (info.exists() && !info.isFile()) {
        throw ExportError(QStringLiteral("Cannot export to %1: it is not a file.")
                              .arg(quotedPath(target))
                              .toStdString());
    }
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
        throw ExportError(e.what());
    }
    std::vector<datafile::MessageStamp> stamps;
    stamps.reserve(contents.seqs.size());
    for (qint64 seq : contents.seqs) {
        const auto found = contents.stamps.find(seq);
        stamps.push_back(found != contents.stamps.end() ? found->second : datafile::MessageStamp{});
    }
    const std::vector<ExportedMessage> messages = inChosenOrder(contents.records, stamps, choice);
    writeExport(target, messages);
    return int(messages.size());
}

}  // namespace pinleaf::exchange
