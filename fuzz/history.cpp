// A browser's history read from any bytes (the first byte tells whose: even Firefox, odd the
// Chromium family): the file is never changed, and the addresses read are at most as many as
// are kept, each once among the newest.
#include "BrowserHistory.h"
#include "FuzzSupport.h"

#include <QSet>

using namespace pinleaf;
using pinleaf::fuzz::scratch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    fuzz::clearScratch();
    const HistoryKind kind = data[0] % 2 ? HistoryKind::Chromium : HistoryKind::Firefox;
    const QByteArray bytes = fuzz::input(data + 1, size - 1);
    const QString path =
        scratch(kind == HistoryKind::Chromium ? QStringLiteral("History") : "places.sqlite");
    fuzz::writeBytes(path, bytes);
    const QList<TypedAddress> read = ReadTypedAddresses({kind, path});
    FUZZ_CHECK(fuzz::readBytes(path) == bytes, QStringLiteral("reading changed the history"));
    FUZZ_CHECK(fuzz::entries(scratch(QString())).size() == 1,
               fuzz::entries(scratch(QString())).join(u' '));
    FUZZ_CHECK(read.size() <= kMaxBrowserAddresses, QString::number(read.size()));
    const QStringList newest = NewestAddresses(read);
    FUZZ_CHECK(QSet<QString>(newest.begin(), newest.end()).size() == newest.size(),
               newest.join(u' '));
    return 0;
}
