#include "RegIniFile.h"

#include "XdgFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace pinleaf {

namespace {

const QChar kSep = QLatin1Char('\\');
const char kHeaderLine[] = "; Pinleaf settings";

// A name in the form it is looked up by: two names are the same one exactly when their
// folded forms are equal, as QString::compare without regard to case has it (each code point
// folded on its own; a lone surrogate stays as it is).
QString foldedName(QStringView name) {
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name[i], name[i + 1]);
            ++i;
        }
        c = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
    }
    return out;
}

// A key path with empty components dropped, so "A\\B\" and "A\B" name the same key.
QStringList pathParts(const QString& keyPath) {
    return keyPath.split(kSep, Qt::SkipEmptyParts);
}

// The folded form of a key path, as the store's index of keys has it.
QString foldedPath(const QString& keyPath) {
    return foldedName(pathParts(keyPath).join(kSep));
}

// Whether the (folded) key path lies below the (folded) ancestor.
bool isBelow(const QString& path, const QString& ancestor) {
    return path.size() > ancestor.size() + 1 && path.at(ancestor.size()) == kSep &&
           path.startsWith(ancestor);
}

// A path as texts for the user show it: an absolute path as "/.../" and the file name.
QString shownPath(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return QDir::isAbsolutePath(path) ? QStringLiteral("/.../") + name : name;
}

// "line 4", "lines 4 and 9", "lines 4, 9 and 12", "lines 4, 9, 12 and 2 more".
QString lineList(const QList<int>& lines) {
    constexpr qsizetype kShown = 3;
    if (lines.size() == 1)
        return QStringLiteral("line %1").arg(lines.first());
    QStringList numbers;
    for (qsizetype i = 0; i < lines.size() && i < kShown; ++i)
        numbers << QString::number(lines.at(i));
    const QString last = lines.size() > kShown
                             ? QStringLiteral("%1 more").arg(lines.size() - kShown)
                             : numbers.takeLast();
    return QStringLiteral("lines ") + numbers.join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           last;
}

// Line breaks cannot stand in a [key] line, so a key name holding one is refused.
bool usableKeyPath(const QString& keyPath) {
    return !keyPath.contains(QLatin1Char('\n')) && !keyPath.contains(QLatin1Char('\r'));
}

QString quoted(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : text) {
        switch (c.unicode()) {
            case '\\':
                out += QLatin1String("\\\\");
                break;
            case '"':
                out += QLatin1String("\\\"");
                break;
            case '\n':
                out += QLatin1String("\\n");
                break;
            case '\r':
                out += QLatin1String("\\r");
                break;
            default:
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Reads a quoted text starting at `pos` (which must be a quotation mark); on success `pos`
// is left just past the closing mark.
std::optional<QString> readQuoted(const QString& line, qsizetype& pos) {
    if (pos >= line.size() || line.at(pos) != QLatin1Char('"'))
        return std::nullopt;
    QString out;
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            pos = i + 1;
            return out;
        }
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (++i >= line.size())
            return std::nullopt;
        switch (line.at(i).unicode()) {
            case '\\':
                out += QLatin1Char('\\');
                break;
            case '"':
                out += QLatin1Char('"');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;  // no closing quotation mark
}

void skipBlanks(const QString& line, qsizetype& pos) {
    while (pos < line.size() &&
           (line.at(pos) == QLatin1Char(' ') || line.at(pos) == QLatin1Char('\t')))
        ++pos;
}

// Strict whole number: optional sign, ASCII digits only, within int.
std::optional<int> parseWholeNumber(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    const qint64 limit = negative ? -qint64(std::numeric_limits<int>::min())
                                  : qint64(std::numeric_limits<int>::max());
    qint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > limit)
            return std::nullopt;
    }
    return int(negative ? -magnitude : magnitude);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// RegistryStore

struct RegistryStore::Impl {
    struct Entry {
        QString name;  // "" is the unnamed entry
        QString value;
    };
    struct Key {
        QString path;                       // as first created, components joined by a backslash
        QString folded;                     // the path as it is looked up
        QList<Entry> entries;               // in order of first writing
        QHash<QString, qsizetype> entryAt;  // folded name -> place in `entries`

        const Entry* find(const QString& name) const {
            const auto at = entryAt.constFind(foldedName(name));
            return at == entryAt.cend() ? nullptr : &entries.at(*at);
        }
        void set(const QString& name, const QString& value) {
            const QString id = foldedName(name);
            if (const auto at = entryAt.constFind(id); at != entryAt.cend()) {
                entries[*at].value = value;
            } else {
                entryAt.insert(id, entries.size());
                entries.append(Entry{name, value});
            }
        }
    };

    QString filePath;
    std::vector<Key> keys;            // in order of creation; a parent always before its subkeys
    QHash<QString, qsizetype> keyAt;  // folded path -> place in `keys`

    // How the file read. Lines that could not be read were skipped; the file as it was is
    // kept aside as a copy before the store first replaces it (at once, when it can be).
    QList<int> skippedLines;
    bool readAnything = false;       // some key or entry came from the file
    bool unreadable = false;         // the file could not be read at all
    bool rereadBeforeWrite = false;  // so it is tried again before it is replaced
    QString readError;               // why, then
    QByteArray damagedBytes;         // the damaged file, while it still wants copying
    bool copyPending = false;
    QString copyPath;   // where it was copied
    QString copyError;  // why it could not be, at load
    QString problem;    // the text for the user

    qsizetype indexOf(const QString& keyPath) const { return keyAt.value(foldedPath(keyPath), -1); }
    const Key* find(const QString& keyPath) const {
        const qsizetype i = indexOf(keyPath);
        return i < 0 ? nullptr : &keys.at(size_t(i));
    }

    // Creates the key and its missing parents; returns the key's index, or -1 for the root.
    // `created` tells whether anything was added.
    qsizetype ensureKey(const QString& keyPath, bool* created) {
        qsizetype index = -1;
        QString stored;
        QString foldedSoFar;
        for (const QString& part : pathParts(keyPath)) {
            const QString foldedPart = foldedName(part);
            const QString wanted =
                foldedSoFar.isEmpty() ? foldedPart : foldedSoFar + kSep + foldedPart;
            index = keyAt.value(wanted, -1);
            if (index < 0) {
                index = qsizetype(keys.size());
                keys.push_back(Key{stored.isEmpty() ? part : stored + kSep + part, wanted, {}, {}});
                keyAt.insert(wanted, index);
                if (created)
                    *created = true;
            }
            stored = keys.at(size_t(index)).path;
            foldedSoFar = wanted;
        }
        return index;
    }

    void reindexKeys() {
        keyAt.clear();
        keyAt.reserve(qsizetype(keys.size()));
        for (size_t i = 0; i < keys.size(); ++i) keyAt.insert(keys[i].folded, qsizetype(i));
    }

    QByteArray serialize() const {
        // A key with neither entries of its own nor anything else to show is listed so that
        // it goes on existing; one that only holds subkeys is implied by them.
        QSet<QString> parents;
        for (const Key& key : keys) {
            const qsizetype cut = key.folded.lastIndexOf(kSep);
            if (cut > 0)
                parents.insert(key.folded.left(cut));
        }
        QString text = QLatin1String(kHeaderLine) + QLatin1Char('\n');
        for (const Key& key : keys) {
            if (key.entries.isEmpty() && parents.contains(key.folded))
                continue;
            text += QLatin1String("\n[") + key.path + QLatin1String("]\n");
            for (const Entry& e : key.entries) {
                text += e.name.isEmpty() ? QStringLiteral("@") : quoted(e.name);
                text += QLatin1Char('=') + quoted(e.value) + QLatin1Char('\n');
            }
        }
        return text.toUtf8();
    }

    // Reads one line (already trimmed) under the key at `current` (-1 for none); false when
    // it cannot be understood. A [key] line that cannot be read leaves no key for the
    // entries below it, so they are not put under the wrong one.
    bool readLine(const QString& line, qsizetype& current) {
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            return true;
        if (line.startsWith(QLatin1Char('['))) {
            const QString path = line.mid(1, line.size() - 2);
            // A key written here never holds a line break (usableKeyPath).
            if (!line.endsWith(QLatin1Char(']')) || pathParts(path).isEmpty() ||
                !usableKeyPath(path)) {
                current = -1;
                return false;
            }
            current = ensureKey(path, nullptr);
            readAnything = true;
            return true;
        }
        if (current < 0)
            return false;
        qsizetype pos = 0;
        std::optional<QString> name;
        if (line.at(0) == QLatin1Char('@')) {
            name = QString();
            pos = 1;
        } else {
            name = readQuoted(line, pos);
        }
        if (!name)
            return false;
        skipBlanks(line, pos);
        if (pos >= line.size() || line.at(pos) != QLatin1Char('='))
            return false;
        ++pos;
        skipBlanks(line, pos);
        const std::optional<QString> value = readQuoted(line, pos);
        if (!value || pos != line.size())
            return false;
        keys[size_t(current)].set(*name, *value);
        readAnything = true;
        return true;
    }

    // Fills the store from the file's bytes, line by line; the numbers of the lines that
    // cannot be read (one that is not UTF-8 among them) go to `skippedLines`.
    void parse(const QByteArray& bytes) {
        QByteArrayView text(bytes);
        if (text.startsWith("\xEF\xBB\xBF"))
            text = text.sliced(3);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        qsizetype current = -1;
        int number = 0;
        for (qsizetype start = 0; start <= text.size();) {
            qsizetype end = text.indexOf('\n', start);
            if (end < 0)
                end = text.size();
            ++number;
            decoder.resetState();
            const QString line = decoder.decode(text.sliced(start, end - start));
            if (decoder.hasError() || !readLine(line.trimmed(), current))
                skippedLines.append(number);
            start = end + 1;
        }
    }

    // The text for the user; `path` shows a path in it.
    QString describe(const std::function<QString(const QString&)>& path) const {
        if (unreadable)
            return QStringLiteral(
                       "Pinleaf cannot read the settings file %1 (%2), so it starts "
                       "with the default settings and leaves the file as it is.")
                .arg(path(filePath), readError);
        if (skippedLines.isEmpty())
            return QString();
        const qsizetype n = skippedLines.size();
        QString text =
            QStringLiteral("Pinleaf skipped %1 damaged %2 (%3) of the settings file %4")
                .arg(QString::number(n), n == 1 ? QStringLiteral("line") : QStringLiteral("lines"),
                     lineList(skippedLines), path(filePath));
        text += readAnything ? QStringLiteral(" and read the rest;\r")
                             : QStringLiteral(", which held nothing else;\r");
        if (copyPath.isEmpty())
            text += QStringLiteral(
                        "no copy of the file as it was could be kept as %1 (%2), so "
                        "settings are not saved while that is so.")
                        .arg(path(filePath + QLatin1String(".damaged")), copyError);
        else
            text +=
                QStringLiteral("a copy of the file as it was is kept as %1.").arg(path(copyPath));
        return text;
    }

    void load() {
        QFile file(filePath);
        if (!file.exists())
            return;
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            unreadable = true;
            rereadBeforeWrite = true;
            readError = file.errorString();
        } else {
            parse(bytes);
            if (skippedLines.isEmpty())
                return;
            damagedBytes = bytes;
            copyPending = true;
            keepDamagedCopy(&copyError);
        }
        problem = describe([](const QString& p) {
            return QStringLiteral("\u2018") + shownPath(p) + QStringLiteral("\u2019");
        });
        QString line = describe([](const QString& p) { return p; });
        line.replace(QLatin1Char('\r'), QLatin1Char(' '));
        qWarning("%s", qUtf8Printable(line));
    }

    // Creates the missing folders of `dir`, each readable by its owner only.
    static bool makeFolders(const QString& dir) {
        QStringList missing;
        QString at = QDir::cleanPath(dir);
        while (!QFileInfo::exists(at)) {
            missing.prepend(at);
            const QString up = QFileInfo(at).path();
            if (up == at)
                break;
            at = up;
        }
        for (const QString& folder : missing) {
            if (!QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner))
                return false;
        }
        return QFileInfo(dir).isDir();
    }

    static bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error) {
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            *error = out.errorString();
            out.cancelWriting();
            return false;
        }
        return true;
    }

    // Copies the damaged file's bytes to registry.txt.damaged, so nothing a person wrote in
    // it is lost. An earlier copy there that holds the same bytes already is the copy; one
    // that differs is first renamed to the first free registry.txt.damaged.N.
    bool keepDamagedCopy(QString* error) {
        if (!copyPending)
            return true;
        const QString copy = filePath + QLatin1String(".damaged");
        const QFileInfo earlier(copy);
        if (earlier.exists() || earlier.isSymLink()) {
            if (holds(copy, damagedBytes)) {
                copyKept(copy);
                return true;
            }
            if (!renameAside(copy, error))
                return false;
        }
        if (!writeAtomically(copy, damagedBytes, error))
            return false;
        copyKept(copy);
        return true;
    }

    static bool holds(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
    }

    void copyKept(const QString& copy) {
        copyPath = copy;
        copyPending = false;
        damagedBytes.clear();
    }

    // Renames `path` to `path`.N with the first N that names nothing (not even a dangling
    // link), never replacing a file.
    static bool renameAside(const QString& path, QString* error) {
        for (int n = 1;; ++n) {
            const QString older = path + QLatin1Char('.') + QString::number(n);
            const QFileInfo taken(older);
            if (taken.exists() || taken.isSymLink())
                continue;
            if (std::rename(QFile::encodeName(path).constData(),
                            QFile::encodeName(older).constData()) == 0)
                return true;
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }

    void save() {
        const QString dir = QFileInfo(filePath).path();
        if (!makeFolders(dir)) {
            qWarning("Pinleaf: cannot create the settings folder %s; settings are not saved.",
                     qUtf8Printable(dir));
            return;
        }
        QString error;
        if (rereadBeforeWrite) {
            // What could not be read is not replaced; should it read now, it is kept aside.
            QFile file(filePath);
            if (file.exists()) {
                if (file.open(QIODevice::ReadOnly))
                    damagedBytes = file.readAll();
                if (file.error() != QFileDevice::NoError) {
                    qWarning(
                        "Pinleaf: cannot read the settings file %s (%s) to keep it as "
                        "%s.damaged; settings are not saved.",
                        qUtf8Printable(filePath), qUtf8Printable(file.errorString()),
                        qUtf8Printable(filePath));
                    return;
                }
                copyPending = true;
            }
            rereadBeforeWrite = false;
        }
        if (!keepDamagedCopy(&error)) {
            qWarning(
                "Pinleaf: cannot keep the damaged settings file %s as %s.damaged (%s); "
                "settings are not saved.",
                qUtf8Printable(filePath), qUtf8Printable(filePath), qUtf8Printable(error));
            return;
        }
        if (!writeAtomically(filePath, serialize(), &error))
            qWarning("Pinleaf: cannot write the settings file %s (%s); settings are not saved.",
                     qUtf8Printable(filePath), qUtf8Printable(error));
    }
};

QString RegistryStore::currentUserFile() {
    return QDir::cleanPath(xdg::configHome() + QLatin1String("/pinleaf/registry.txt"));
}

std::shared_ptr<RegistryStore> RegistryStore::currentUser() {
    // One store per file for the life of the process, so the file is read once and every
    // registry object sees the others' writes.
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<RegistryStore>> stores;
    const QMutexLocker lock(&mutex);
    const QString path = currentUserFile();
    std::shared_ptr<RegistryStore>& store = stores[path];
    if (!store)
        store = std::make_shared<RegistryStore>(path);
    return store;
}

RegistryStore::RegistryStore(const QString& filePath) : d(std::make_unique<Impl>()) {
    d->filePath = filePath;
    d->load();
}

RegistryStore::~RegistryStore() = default;

QString RegistryStore::filePath() const {
    return d->filePath;
}

bool RegistryStore::keyExists(const QString& keyPath) const {
    return pathParts(keyPath).isEmpty() || d->find(keyPath) != nullptr;
}

void RegistryStore::createKey(const QString& keyPath) {
    if (!usableKeyPath(keyPath)) {
        qWarning("Pinleaf: a settings key name cannot hold a line break; key not created.");
        return;
    }
    bool created = false;
    d->ensureKey(keyPath, &created);
    if (created)
        d->save();
}

void RegistryStore::deleteKey(const QString& keyPath) {
    const QString path = foldedPath(keyPath);
    if (path.isEmpty())
        return;  // the root is not deleted
    const size_t removed = std::erase_if(
        d->keys, [&](const Impl::Key& k) { return k.folded == path || isBelow(k.folded, path); });
    if (removed == 0)
        return;
    d->reindexKeys();
    d->save();
}

bool RegistryStore::hasValue(const QString& keyPath, const QString& name) const {
    const Impl::Key* key = d->find(keyPath);
    return key && key->find(name);
}

QString RegistryStore::value(const QString& keyPath, const QString& name) const {
    const Impl::Key* key = d->find(keyPath);
    const Impl::Entry* entry = key ? key->find(name) : nullptr;
    return entry ? entry->value : QString();
}

void RegistryStore::setValue(const QString& keyPath, const QString& name, const QString& value) {
    if (!usableKeyPath(keyPath) || pathParts(keyPath).isEmpty()) {
        qWarning("Pinleaf: settings entry \"%s\" needs a key without line breaks; not written.",
                 qUtf8Printable(name));
        return;
    }
    const qsizetype index = d->ensureKey(keyPath, nullptr);
    d->keys[size_t(index)].set(name, value);
    d->save();
}

QStringList RegistryStore::valueNames(const QString& keyPath) const {
    QStringList names;
    if (const Impl::Key* key = d->find(keyPath)) {
        names.reserve(key->entries.size());
        for (const Impl::Entry& e : key->entries) names.append(e.name);
    }
    return names;
}

QStringList RegistryStore::subkeyNames(const QString& keyPath) const {
    // A subkey's path starts with its parent's path as stored, so its name is its last part.
    const QString path = foldedPath(keyPath);
    QStringList names;
    for (const Impl::Key& k : d->keys) {
        const bool child =
            path.isEmpty() ? !k.folded.contains(kSep)
                           : isBelow(k.folded, path) && k.folded.indexOf(kSep, path.size() + 1) < 0;
        if (child)
            names.append(k.path.mid(k.path.lastIndexOf(kSep) + 1));
    }
    return names;
}

QString RegistryStore::loadProblem() const {
    return d->problem;
}

bool RegistryStore::damaged() const {
    return d->unreadable || !d->skippedLines.isEmpty();
}

QList<int> RegistryStore::skippedLines() const {
    return d->skippedLines;
}

QString RegistryStore::damagedCopyPath() const {
    return d->copyPath;
}

QString settingsLoadProblem() {
    return RegistryStore::currentUser()->loadProblem();
}

// ---------------------------------------------------------------------------------------
// TRegIniFile

TRegIniFile::TRegIniFile(const QString& keyPath)
    : TRegIniFile(RegistryStore::currentUser(), keyPath) {}

TRegIniFile::TRegIniFile(std::shared_ptr<RegistryStore> store, const QString& keyPath)
    : store_(store ? std::move(store) : RegistryStore::currentUser()), keyPath_(keyPath) {
    store_->createKey(keyPath_);
}

TRegIniFile::~TRegIniFile() = default;

QString TRegIniFile::pathOf(const QString& section) const {
    if (section.isEmpty())
        return keyPath_;
    if (keyPath_.isEmpty())
        return section;
    return keyPath_ + kSep + section;
}

QString TRegIniFile::ReadString(const QString& section, const QString& ident,
                                const QString& defaultValue) const {
    const QString path = pathOf(section);
    return store_->hasValue(path, ident) ? store_->value(path, ident) : defaultValue;
}

int TRegIniFile::ReadInteger(const QString& section, const QString& ident, int defaultValue) const {
    const QString path = pathOf(section);
    if (!store_->hasValue(path, ident))
        return defaultValue;
    return parseWholeNumber(store_->value(path, ident)).value_or(defaultValue);
}

bool TRegIniFile::ReadBool(const QString& section, const QString& ident, bool defaultValue) const {
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TRegIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    store_->setValue(pathOf(section), ident, value);
}

void TRegIniFile::WriteInteger(const QString& section, const QString& ident, int value) {
    store_->setValue(pathOf(section), ident, QString::number(value));
}

void TRegIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
    store_->setValue(pathOf(section), ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList TRegIniFile::ReadSection(const QString& section) const {
    QStringList names = store_->valueNames(pathOf(section));
    names.removeAll(QString());  // the unnamed entry has no name to list
    return names;
}

void TRegIniFile::EraseSection(const QString& section) {
    store_->deleteKey(pathOf(section));
}

bool TRegIniFile::SectionExists(const QString& section) const {
    return store_->keyExists(pathOf(section));
}

bool TRegIniFile::ValueExists(const QString& section, const QString& ident) const {
    return store_->hasValue(pathOf(section), ident);
}

}  // namespace pinleaf
