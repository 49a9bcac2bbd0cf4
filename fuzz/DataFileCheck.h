#pragma once
// The data file's promise, checked on one version of a file: read from these bytes it is
// either refused and left as it was (nothing else appears beside it), or accepted, and then
// written again it reads back the same (messages, their order, their stamps, the deletion
// records and the edits kept unsaved).

#include <QByteArray>

namespace pinleaf::fuzz {

void checkDataFile(const QByteArray& bytes);

}  // namespace pinleaf::fuzz
