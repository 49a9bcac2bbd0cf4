#pragma once
// What the fuzz targets share: a private scratch folder (the settings, state and data folders
// of the process point into it, so that nothing a target does reaches the user's files), files
// written and read byte for byte, and a check that stops the run with a report when a
// reader breaks its promise.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace pinleaf::fuzz {

// Makes the scratch folder and points HOME and the XDG folders into it; done once, before the
// first input (LLVMFuzzerInitialize, defined here for every target).
void setUp();
// A path inside the scratch folder.
QString scratch(const QString& name);
// Removes everything in the scratch folder (the folders made by setUp stay).
void clearScratch();

void writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);
// The names of the entries in `folder`, hidden ones too, sorted.
QStringList entries(const QString& folder);

// The input as a byte array (no copy is kept after the call).
inline QByteArray input(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Stops the run: the reader broke its promise.
[[noreturn]] void broken(const char* promise, const QString& detail = QString());

}  // namespace pinleaf::fuzz

#define FUZZ_CHECK(condition, detail)                      \
    do {                                                   \
        if (!(condition))                                  \
            ::pinleaf::fuzz::broken(#condition, (detail)); \
    } while (false)
