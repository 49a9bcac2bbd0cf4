// The settings file read from any bytes: reading never changes it; a damaged file is copied
// byte for byte before anything could replace it; and every key and entry read is written
// again and reads back the same.
#include "FuzzSupport.h"
#include "RegIniFile.h"

#include <QMap>

using namespace pinleaf;
using pinleaf::fuzz::scratch;

namespace {

// Every key below `key` with its entries, by path.
void dump(const RegistryStore& store, const QString& key, QMap<QString, QStringList>& out) {
    QStringList values;
    for (const QString& name : store.valueNames(key)) values << name << store.value(key, name);
    if (!key.isEmpty())
        out.insert(key, values);
    for (const QString& sub : store.subkeyNames(key))
        dump(store, key.isEmpty() ? sub : key + u'\\' + sub, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::clearScratch();
    const QByteArray bytes = fuzz::input(data, size);
    const QString path = scratch(QStringLiteral("registry.txt"));
    fuzz::writeBytes(path, bytes);
    QMap<QString, QStringList> read;
    {
        const RegistryStore store(path);
        FUZZ_CHECK(fuzz::readBytes(path) == bytes, QStringLiteral("reading changed the file"));
        if (store.damaged()) {
            FUZZ_CHECK(!store.loadProblem().isEmpty(), QString());
            FUZZ_CHECK(fuzz::readBytes(store.damagedCopyPath()) == bytes, store.damagedCopyPath());
        } else {
            FUZZ_CHECK(store.loadProblem().isEmpty(), store.loadProblem());
        }
        dump(store, QString(), read);
    }
    const QString again = scratch(QStringLiteral("again.txt"));
    {
        RegistryStore store(again);
        for (auto it = read.cbegin(); it != read.cend(); ++it) {
            store.createKey(it.key());
            for (qsizetype i = 0; i + 1 < it.value().size(); i += 2)
                store.setValue(it.key(), it.value()[i], it.value()[i + 1]);
        }
    }
    QMap<QString, QStringList> back;
    const RegistryStore reread(again);
    FUZZ_CHECK(!reread.damaged(), reread.loadProblem());
    dump(reread, QString(), back);
    FUZZ_CHECK(back == read,
               QStringLiteral("%1 keys read, %2 back").arg(read.size()).arg(back.size()));
    return 0;
}
