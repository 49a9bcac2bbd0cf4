/*
 * Gives every fuzz target one temporary folder per process, made by the first call to setUp, which
 * scratch and clearScratch also call. HOME and the XDG variables point at subfolders of it, and
 * targets put their files in its "work" folder, which clearScratch empties between inputs.
 * writeBytes and readBytes move whole files. broken prints the promise and detail to stderr and
 * aborts, which libFuzzer reports as a crash.
 */
#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace pinleaf::fuzz {

namespace {

// Null until the first setUp; the null check is what makes setUp run only once.
QTemporaryDir* scratchDir = nullptr;

QString work() {
    return scratchDir->filePath(QStringLiteral("work"));
}

}  // namespace

void setUp() {
    if (scratchDir)
        return;
    scratchDir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/pinleaf-fuzz.XXXXXX"));
    if (!scratchDir->isValid())
        broken("a scratch folder can be made", scratchDir->errorString());
    const auto folder = [](const char* name) {
        const QString path = scratchDir->filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        return QFile::encodeName(path);
    };
    ::setenv("HOME", folder("home").constData(), 1);
    ::setenv("XDG_CONFIG_HOME", folder("config").constData(), 1);
    ::setenv("XDG_DATA_HOME", folder("data").constData(), 1);
    ::setenv("XDG_STATE_HOME", folder("state").constData(), 1);
    ::setenv("XDG_CACHE_HOME", folder("cache").constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", folder("runtime").constData(), 1);
    // Owner-only access, as the XDG base directory rules require of XDG_RUNTIME_DIR.
    QFile::setPermissions(QFile::decodeName(folder("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(work());
}

QString scratch(const QString& name) {
    setUp();
    return work() + u'/' + name;
}

void clearScratch() {
    setUp();
    // This removes the work folder itself, so it is made again; the folders that setUp made beside
    // it stay.
    QDir(work()).removeRecursively();
    QDir().mkpath(work());
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        broken("the scratch file can be written", path);
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    // A missing or unreadable file gives an empty array, so it compares equal to an empty input.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList entries(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    // Sorted so that two listings of the same folder compare equal whatever order the directory
    // returns.
    names.sort();
    return names;
}

void broken(const char* promise, const QString& detail) {
    std::fprintf(stderr, "Broken promise: %s\n%s\n", promise, qPrintable(detail));
    std::fflush(stderr);
    std::abort();
}

}  // namespace pinleaf::fuzz

// Every target starts with the scratch folder made and HOME and the XDG folders pointing into
// it, before its first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pinleaf::fuzz::setUp();
    return 0;
}
