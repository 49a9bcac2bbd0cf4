#pragma once
// Exporting messages to Markdown or JSON (JsonFormat.h), free of widgets. The data file is
// only read, through the store; the export is a new file of the user's alone (mode 600),
// written beside its place and renamed into it, so a failed export leaves no half file.

#include "JsonFormat.h"
#include "SortOrder.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace pinleaf::exchange {

// An export that could not be made; what() is a sentence for the user naming the file.
class ExportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class ExportFormat { Markdown, Json };
// By the file name's ending: .md or .markdown, .json (any case); none for another.
std::optional<ExportFormat> exportFormatOf(const QString& path);

// `records` (with their `stamps`, by the same place; fewer stamps leave the rest without one)
// in the order `choice` puts the message table in.
std::vector<ExportedMessage> inChosenOrder(const std::vector<Record>& records,
                                           const std::vector<datafile::MessageStamp>& stamps,
                                           SortChoice choice);

// Writes `messages` to `target` in the format its name asks for. Throws ExportError.
void writeExport(const QString& target, const std::vector<ExportedMessage>& messages);

// Reads the data file at `dataFile` with the store and exports its messages to `target` in
// `choice`'s order. Returns how many were written. Throws ExportError (also for a data file
// that cannot be read, with the store's reason).
int exportDataFile(const QString& dataFile, const QString& target, SortChoice choice);

}  // namespace pinleaf::exchange
