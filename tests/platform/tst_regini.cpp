// The per-user settings store: where its file lives, what the file looks like, how values
// read back, and how it copes with a damaged file or a place it cannot write to.

#include "RegIniFile.h"
#include "TimeScale.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

using namespace pinleaf;

namespace {

// Root key path for the program's settings, used by most tests. It holds a non-ASCII character, so
// the tests also cover UTF-8 on disk and case folding beyond ASCII. Backslashes separate key
// levels.
const QString kSettingsKey = QStringLiteral("Software\\Corvane Software™");
// A second root key in its own tree. Opening it next to kSettingsKey shows that two unrelated keys
// end up in one file.
const QString kSoundKey = QStringLiteral("AppEvents\\Schemes\\Apps\\Pinleaf");

// Returns an empty array when the file cannot be opened, so a missing file and an empty one look
// the same here. Tests that must tell them apart call QFile::exists.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folders first, because init leaves the config folder uncreated. A failing
// QVERIFY or QCOMPARE here records the failure but only returns from this helper, not from the
// calling test.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A store read afresh from the current user's file, as the next run of the program sees it.
std::shared_ptr<RegistryStore> reloaded() {
    // Builds a new store from the file on disk instead of asking for the shared currentUser() one,
    // so it shows only what earlier writes actually saved.
    return std::make_shared<RegistryStore>(RegistryStore::currentUserFile());
}

// Every entry of the store, key by key from the root down, as "key|name=value" lines in the
// store's own order; a key with neither entries nor subkeys shows as "key|".
QStringList contentsOf(const RegistryStore& store, const QString& keyPath = QString()) {
    // The root (empty keyPath) gives no line of its own, only its subkeys do. For example, key
    // "A\\B" with entry X=1 and no subkeys gives the single line "A\\B|X=1".
    QStringList lines;
    const QStringList subkeys = store.subkeyNames(keyPath);
    if (!keyPath.isEmpty()) {
        const QStringList names = store.valueNames(keyPath);
        // A key with neither entries nor subkeys would otherwise leave no trace in the listing, so
        // it is shown as "key|".
        if (names.isEmpty() && subkeys.isEmpty())
            lines << keyPath + "|";
        for (const QString& name : names)
            lines << keyPath + "|" + name + "=" + store.value(keyPath, name);
    }
    // Recursion builds the full path of each subkey, joining with a backslash except at the root.
    for (const QString& sub : subkeys)
        lines << contentsOf(store, keyPath.isEmpty() ? sub : keyPath + "\\" + sub);
    return lines;
}

// Gives "0" to "count-1" in numeric order; numberNames(3) is {"0","1","2"}.
QStringList numberNames(int count) {
    QStringList names;
    for (int i = 0; i < count; ++i) names << QString::number(i);
    return names;
}

// A settings file in the store's own form: `keys` keys of `perKey` entries each, under one
// parent key; entry E0 of the last key may hold another value and the last key one more
// entry.
QByteArray bigFile(int keys, int perKey, const QString& lastE0 = QString(),
                   const QString& lastExtra = QString()) {
    // Begins with the same header line the store writes, so a file saved by the store can be
    // compared with bigFile's output byte for byte.
    QString text = QStringLiteral("; Pinleaf settings\n");
    for (int k = 0; k < keys; ++k) {
        // A blank line before each key line, as in the store's own output checked in textOnDisk.
        text += "\n[" + kSettingsKey + "\\Pinleaf\\Big";
        // With a single key the entries sit directly under Big, with no K subkeys, which is why
        // largeFile builds its `first` and `last` paths the same way.
        if (keys > 1)
            text += "\\K" + QString::number(k);
        text += "]\n";
        const bool last = k == keys - 1;
        for (int e = 0; e < perKey; ++e) {
            // For example, bigFile(2, 2, "changed") gives K0 the entries E0="v0.0" and E1="v0.1",
            // and K1 the entries E0="changed" and E1="v1.1".
            const QString value = last && e == 0 && !lastE0.isEmpty()
                                      ? lastE0
                                      : "v" + QString::number(k) + "." + QString::number(e);
            text += "\"E" + QString::number(e) + "\"=\"" + value + "\"\n";
        }
        // The extra entry comes last in the last key, where the store appends a newly named entry.
        if (last && !lastExtra.isEmpty())
            text += "\"New\"=\"" + lastExtra + "\"\n";
    }
    return text.toUtf8();
}

}  // namespace

// init runs before each slot, so every test below starts with a new temporary folder and a new
// current-user store.
class TestRegIni : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp_;

    QString inTmp(const QString& name) const { return tmp_->filePath(name); }
    // Follows the XDG_CONFIG_HOME and HOME values that init or the test itself has set, so the
    // path changes from test to test.
    static QString file() { return RegistryStore::currentUserFile(); }

  private slots:
    void init();

    void currentUserFile_data();
    void currentUserFile();
    void currentUserIsSharedPerFile();

    void freshUserGivesDefaults();
    void roundTripThroughFile();
    void textOnDisk();
    void readInteger_data();
    void readInteger();
    void readBool_data();
    void readBool();
    void listingOrderPastTen();
    void overwriteKeepsPlace();
    void namesIgnoreCase();
    void namesIgnoreCaseBeyondAscii_data();
    void namesIgnoreCaseBeyondAscii();
    void eraseSection();

    void handEditedFile();
    void damagedFile_data();
    void damagedFile();
    void loadProblemText_data();
    void loadProblemText();
    void damagedCopyKeepsEarlierCopy();
    void damagedCopyCannotBeMade();
    void unreadableFile();
    void largeFile_data();
    void largeFile();
    void escapesRoundTrip_data();
    void escapesRoundTrip();
    void unwritableLocation();
};

// Replacing tmp_ deletes the previous test's QTemporaryDir and the files in it.
void TestRegIni::init() {
    // Every test gets its own config folder (not yet created), so the shared store of the
    // process is a new one each time.
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    QVERIFY(QDir().mkpath(inTmp("home")));
    QVERIFY(QDir().mkpath(inTmp("work")));
    qputenv("HOME", QFile::encodeName(inTmp("home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(inTmp("config")));
    // The working folder is a separate one, so the "relative" row shows that a relative XDG value
    // is not resolved against it.
    QVERIFY(QDir::setCurrent(inTmp("work")));
    // Warnings a test does not announce with ignoreMessage are faults.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

// "set" false means the variable is removed, not emptied; the "empty" row covers a set but empty
// value.
void TestRegIni::currentUserFile_data() {
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("xdg");  // "@" stands for the test's temporary folder
    QTest::addColumn<QString>("expected");

    // Only an absolute XDG_CONFIG_HOME is used, with pinleaf/registry.txt appended beneath it.
    QTest::newRow("absolute") << true << "@/cfg"
                              << "cfg/pinleaf/registry.txt";
    QTest::newRow("unset") << false << ""
                           << "home/.config/pinleaf/registry.txt";
    QTest::newRow("empty") << true << ""
                           << "home/.config/pinleaf/registry.txt";
    QTest::newRow("relative") << true << "cfg"
                              << "home/.config/pinleaf/registry.txt";
}

void TestRegIni::currentUserFile() {
    QFETCH(bool, set);
    QFETCH(QString, xdg);
    QFETCH(QString, expected);

    // replace changes xdg in place, so the encoded value already holds the absolute temporary
    // path.
    if (set)
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdg.replace(QLatin1Char('@'), tmp_->path())));
    else
        qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(RegistryStore::currentUserFile(), inTmp(expected));
    // The shared store is looked up with the same path rule as currentUserFile.
    QCOMPARE(RegistryStore::currentUser()->filePath(), inTmp(expected));
}

// currentUser() hands out one store per file path, so two TRegIniFile objects on the same key see
// each other's writes without any reload.
void TestRegIni::currentUserIsSharedPerFile() {
    const auto first = RegistryStore::currentUser();
    QCOMPARE(RegistryStore::currentUser().get(), first.get());

    TRegIniFile writer(kSettingsKey);
    TRegIniFile reader(kSettingsKey);
    writer.WriteInteger("Pinleaf", "Left", 807);
    QCOMPARE(reader.ReadInteger("Pinleaf", "Left", 10), 807);

    // A different config folder means a different file path, so a second store appears that does
    // not hold the earlier write, and the default 10 comes back.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(inTmp("other")));
    const auto second = RegistryStore::currentUser();
    QVERIFY(second.get() != first.get());
    QCOMPARE(second->filePath(), inTmp("other/pinleaf/registry.txt"));
    QCOMPARE(TRegIniFile(kSettingsKey).ReadInteger("Pinleaf", "Left", 10), 10);
}

// No file exists yet, so every read returns the default passed in, including the unnamed entry of
// the sound key.
void TestRegIni::freshUserGivesDefaults() {
    QVERIFY(!QFile::exists(file()));
    TRegIniFile settings(kSettingsKey);
    TRegIniFile sound(kSoundKey);

    QCOMPARE(settings.ReadString("Pinleaf", "FileLocation", "Pinleaf.cds"),
             QStringLiteral("Pinleaf.cds"));
    QCOMPARE(settings.ReadInteger("Pinleaf", "Left", 10000), 10000);
    QCOMPARE(settings.ReadBool("Pinleaf", "AnimatedIcon", true), true);
    QCOMPARE(settings.ReadBool("Pinleaf", "Alarm", false), false);
    QCOMPARE(sound.ReadString("Alarm\\.Default", "", "none"), QStringLiteral("none"));
    QVERIFY(settings.ReadSection("Pinleaf").isEmpty());
    // Reading a missing section neither creates it nor touches the file.
    QVERIFY(!settings.SectionExists("Pinleaf"));  // reading creates nothing

    // Opening creates the keys, on disk too, even while they are empty.
    QVERIFY(settings.SectionExists(""));
    const auto next = reloaded();
    QVERIFY(next->keyExists(kSettingsKey));
    QVERIFY(next->keyExists(kSoundKey));

    // The settings folder is made readable and writable by its owner only (mode 0700).
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(inTmp("config/pinleaf")).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));

    // Opening a key that exists writes nothing.
    QVERIFY(QFile::remove(file()));
    TRegIniFile again(kSettingsKey);
    QVERIFY(!QFile::exists(file()));
}

// Everything is written through the shared store and read back through a fresh one, so the checks
// depend on what reached the disk.
void TestRegIni::roundTripThroughFile() {
    {
        TRegIniFile settings(kSettingsKey);
        settings.WriteString("Pinleaf", "FileLocation", "/home/ann/Pinleaf.cds");
        settings.WriteInteger("Pinleaf", "Left", 807);
        settings.WriteInteger("Pinleaf", "Top", -3);
        settings.WriteBool("Pinleaf", "Alarm", true);
        settings.WriteBool("Pinleaf", "Ascending", false);
        TRegIniFile sound(kSoundKey);
        sound.WriteString("Alarm\\.Default", "", "/usr/share/sounds/alarm.wav");
    }

    const auto store = reloaded();
    TRegIniFile settings(store, kSettingsKey);
    QCOMPARE(settings.ReadString("Pinleaf", "FileLocation", ""),
             QStringLiteral("/home/ann/Pinleaf.cds"));
    QCOMPARE(settings.ReadInteger("Pinleaf", "Left", 10), 807);
    QCOMPARE(settings.ReadInteger("Pinleaf", "Top", 10), -3);
    QCOMPARE(settings.ReadBool("Pinleaf", "Alarm", false), true);
    QCOMPARE(settings.ReadBool("Pinleaf", "Ascending", true), false);
    // ReadSection gives entry names in the order they were first written, not sorted.
    QCOMPARE(settings.ReadSection("Pinleaf"),
             QStringList({"FileLocation", "Left", "Top", "Alarm", "Ascending"}));

    TRegIniFile sound(store, kSoundKey);
    QCOMPARE(sound.ReadString("Alarm\\.Default", "", ""),
             QStringLiteral("/usr/share/sounds/alarm.wav"));
    // The unnamed entry can be read with the name "" but is never listed by ReadSection.
    QVERIFY(sound.ReadSection("Alarm\\.Default").isEmpty());  // the unnamed entry is not listed
    // Writing to "Alarm\\.Default" creates the intermediate key "Alarm", which holds only the
    // subkey ".Default".
    QCOMPARE(store->subkeyNames(kSoundKey), QStringList{"Alarm"});
    QCOMPARE(store->subkeyNames(kSoundKey + "\\Alarm"), QStringList{".Default"});
}

// Booleans are stored as "1" and "0" and integers as decimal text. In strings, backslash, quote,
// CR and LF are escaped. An unnamed entry is written as @. Keys that hold only subkeys get no
// section line, while an empty key with no subkeys gets a bare one.
void TestRegIni::textOnDisk() {
    TRegIniFile settings(kSettingsKey);
    settings.WriteInteger("Pinleaf", "Left", 807);
    settings.WriteBool("Pinleaf", "Alarm", true);
    settings.WriteBool("Pinleaf", "AlwaysOnTop", false);
    settings.WriteString("Pinleaf", "Path", "C:\\dir \"x\"\r\n");
    TRegIniFile sound(kSoundKey);
    sound.WriteString("Alarm\\.Default", "", "a.wav");
    TRegIniFile empty("Software\\Empty");

    // Keys in order of creation; a key that only holds subkeys is left to them.
    QCOMPARE(QString::fromUtf8(readBytes(file())),
             QStringLiteral("; Pinleaf settings\n"
                            "\n"
                            "[Software\\Corvane Software™\\Pinleaf]\n"
                            "\"Left\"=\"807\"\n"
                            "\"Alarm\"=\"1\"\n"
                            "\"AlwaysOnTop\"=\"0\"\n"
                            "\"Path\"=\"C:\\\\dir \\\"x\\\"\\r\\n\"\n"
                            "\n"
                            "[AppEvents\\Schemes\\Apps\\Pinleaf\\Alarm\\.Default]\n"
                            "@=\"a.wav\"\n"
                            "\n"
                            "[Software\\Empty]\n"));
    // Confirms the non-ASCII character of the root key is stored as its UTF-8 bytes.
    QVERIFY(readBytes(file()).contains("Corvane Software\xE2\x84\xA2"));  // UTF-8
}

// Only an optional sign followed by ASCII digits, with a value that fits in int, is accepted. Any
// other text, or a value out of range, gives the default 77.
void TestRegIni::readInteger_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");  // the default is 77

    QTest::newRow("plain") << "807" << 807;
    QTest::newRow("negative") << "-3" << -3;
    QTest::newRow("plus sign") << "+5" << 5;
    QTest::newRow("leading zeros") << "007" << 7;
    QTest::newRow("int max") << "2147483647" << 2147483647;
    // Written through long long because the literal 2147483648 does not fit in int before the
    // minus is applied.
    QTest::newRow("int min") << "-2147483648" << int(-2147483648LL);

    QTest::newRow("letters") << "abc" << 77;
    QTest::newRow("empty") << "" << 77;
    QTest::newRow("trailing letters") << "12abc" << 77;
    QTest::newRow("leading space") << " 12" << 77;
    QTest::newRow("trailing space") << "12 " << 77;
    // One past INT_MAX falls back to the default instead of wrapping around.
    QTest::newRow("above int") << "2147483648" << 77;
    QTest::newRow("below int") << "-2147483649" << 77;
    QTest::newRow("far above int") << "99999999999999999999999" << 77;
    QTest::newRow("fraction") << "1.5" << 77;
    QTest::newRow("sign only") << "-" << 77;
    QTest::newRow("hex") << "0x10" << 77;
    QTest::newRow("non-ASCII digits") << QStringLiteral("١٢") << 77;
}

// The value is written as plain text so that ReadInteger has to parse it; it is the same entry an
// integer write would create.
void TestRegIni::readInteger() {
    QFETCH(QString, text);
    QFETCH(int, expected);

    TRegIniFile settings(kSettingsKey);
    settings.WriteString("Pinleaf", "SortOn", text);
    QCOMPARE(settings.ReadInteger("Pinleaf", "SortOn", 77), expected);
}

// ReadBool reads the text as an integer: nonzero is true, zero is false, and text that is not a
// number gives the default.
void TestRegIni::readBool_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");

    QTest::newRow("1") << "1" << false << true;
    QTest::newRow("0") << "0" << true << false;
    QTest::newRow("2 is on") << "2" << false << true;
    QTest::newRow("-1 is on") << "-1" << false << true;
    QTest::newRow("letters, default on") << "abc" << true << true;
    QTest::newRow("letters, default off") << "abc" << false << false;
    // "true" is not a number, so the default false is returned.
    QTest::newRow("word true is no number") << "true" << false << false;
}

void TestRegIni::readBool() {
    QFETCH(QString, text);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);

    TRegIniFile settings(kSettingsKey);
    settings.WriteString("Pinleaf", "Alarm", text);
    QCOMPARE(settings.ReadBool("Pinleaf", "Alarm", defaultValue), expected);
}

// With 12 names a lexical sort would list "10" and "11" between "1" and "2", so an exact match
// with numberNames shows the write order is kept, in memory and after a reload.
void TestRegIni::listingOrderPastTen() {
    const QStringList names = numberNames(12);  // "10" and "11" must not sort before "2"
    {
        TRegIniFile settings(kSettingsKey);
        for (const QString& name : names)
            settings.WriteString("Pinleaf\\EmailMRU", name, name + "@example.org");
        QCOMPARE(settings.ReadSection("Pinleaf\\EmailMRU"), names);
    }
    TRegIniFile settings(reloaded(), kSettingsKey);
    QCOMPARE(settings.ReadSection("Pinleaf\\EmailMRU"), names);
    QCOMPARE(settings.ReadString("Pinleaf\\EmailMRU", "11", ""), QStringLiteral("11@example.org"));

    // The list is replaced by erasing the subkey and writing it again.
    settings.EraseSection("Pinleaf\\EmailMRU");
    for (const QString& name : numberNames(3)) settings.WriteString("Pinleaf\\EmailMRU", name, "x");
    QCOMPARE(TRegIniFile(reloaded(), kSettingsKey).ReadSection("Pinleaf\\EmailMRU"),
             numberNames(3));
}

// Writing Left again after Top and SortOn changes its value but keeps its first place, in memory
// and on disk.
void TestRegIni::overwriteKeepsPlace() {
    TRegIniFile settings(kSettingsKey);
    settings.WriteInteger("Pinleaf", "Left", 1);
    settings.WriteInteger("Pinleaf", "Top", 2);
    settings.WriteInteger("Pinleaf", "SortOn", 3);
    settings.WriteInteger("Pinleaf", "Left", 807);

    const QStringList order{"Left", "Top", "SortOn"};
    QCOMPARE(settings.ReadSection("Pinleaf"), order);
    TRegIniFile next(reloaded(), kSettingsKey);
    QCOMPARE(next.ReadSection("Pinleaf"), order);
    QCOMPARE(next.ReadInteger("Pinleaf", "Left", 0), 807);
}

// Key paths, section names and entry names are matched without regard to case, so the second write
// replaces the first entry.
void TestRegIni::namesIgnoreCase() {
    TRegIniFile settings(kSettingsKey);
    settings.WriteInteger("Pinleaf", "Left", 1);
    settings.WriteInteger("PINLEAF", "left", 807);  // the same entry, spelled otherwise
    // Even the whole root key path in lower case reaches the same key.
    TRegIniFile other(QStringLiteral("software\\corvane software™"));

    QCOMPARE(other.ReadInteger("pinLeaf", "LEFT", 0), 807);
    QCOMPARE(settings.ReadSection("Pinleaf"), QStringList{"Left"});
    QVERIFY(other.SectionExists("PinLeaf"));

    // Names keep the spelling they were first written with.
    const QByteArray text = readBytes(file());
    QVERIFY2(text.contains("[Software\\Corvane Software\xE2\x84\xA2\\Pinleaf]\n\"Left\"=\"807\"\n"),
             text.constData());
    // Asking with a differently cased parent returns the subkey under its stored spelling.
    QCOMPARE(reloaded()->subkeyNames("SOFTWARE"), QStringList{"Corvane Software™"});
}

// Each row states whether QString::compare with Qt::CaseInsensitive treats the two names as equal;
// the store is expected to agree with it.
void TestRegIni::namesIgnoreCaseBeyondAscii_data() {
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("same");  // as QString::compare without regard to case has it

    QTest::newRow("accents") << QStringLiteral("ÉTÉ") << QStringLiteral("été") << true;
    QTest::newRow("Greek final sigma")
        << QStringLiteral("ΟΔΥΣΣΕΥΣ") << QStringLiteral("οδυσσευς") << true;
    QTest::newRow("Kelvin sign") << QStringLiteral("\u212Aelvin") << QStringLiteral("kelvin")
                                 << true;
    QTest::newRow("capital sharp s")
        << QStringLiteral("STRA\u1E9EE") << QStringLiteral("straße") << true;
    QTest::newRow("beyond 16 bits")
        << QStringLiteral("\U00010400x") << QStringLiteral("\U00010428X") << true;
    QTest::newRow("sharp s is not ss")
        << QStringLiteral("straße") << QStringLiteral("STRASSE") << false;
    QTest::newRow("dotted capital I is not i")
        << QStringLiteral("İ") << QStringLiteral("i") << false;
    QTest::newRow("ligature is not two letters")
        << QStringLiteral("ﬀ") << QStringLiteral("ff") << false;
    QTest::newRow("lone surrogates differ")
        << QString(QChar(0xD800)) << QString(QChar(0xD801)) << false;
}

void TestRegIni::namesIgnoreCaseBeyondAscii() {
    QFETCH(QString, written);
    QFETCH(QString, other);
    QFETCH(bool, same);
    // The row's claim is checked against Qt first, so a wrong row fails here and is not mistaken
    // for a fault in the store.
    QCOMPARE(QString::compare(written, other, Qt::CaseInsensitive) == 0, same);

    // When the names match, the second write goes into the key and entry first written, so only
    // `written` is listed and its value becomes "2".
    const QStringList expected = same ? QStringList{written} : QStringList{written, other};
    const auto store = RegistryStore::currentUser();
    store->setValue(kSettingsKey + "\\" + written, written, "1");
    store->setValue(kSettingsKey + "\\" + other, other, "2");
    // Lone surrogates do not survive the file's UTF-8, so that one is checked in memory only.
    const bool onDisk = written.isValidUtf16() && other.isValidUtf16();
    // The same checks run on the shared store and on a reload; for the surrogate row both passes
    // use the shared store.
    for (const auto& view : {store, onDisk ? reloaded() : store}) {
        QCOMPARE(view->subkeyNames(kSettingsKey), expected);
        QCOMPARE(view->valueNames(kSettingsKey + "\\" + written), QStringList{written});
        QCOMPARE(view->value(kSettingsKey + "\\" + written, written),
                 same ? QStringLiteral("2") : QStringLiteral("1"));
        QCOMPARE(view->value(kSettingsKey + "\\" + other, other), QStringLiteral("2"));
    }
}

// The erased key has one entry and one subkey, and a sibling whose name begins with the same
// letters.
void TestRegIni::eraseSection() {
    TRegIniFile settings(kSettingsKey);
    settings.WriteString("Pinleaf", "Name", "Ann");
    settings.WriteString("Pinleaf\\EmailMRU", "0", "bob@example.org");
    settings.WriteString("Pinleaf2", "Kept", "yes");  // a sibling sharing the name's start

    // The erase is case-insensitive and matches whole key names, so "Pinleaf2" survives although
    // its name begins with "Pinleaf".
    settings.EraseSection("pinleaf");
    // Each pass uses a copy of a TRegIniFile: first the one that erased, then one reading a fresh
    // store from disk.
    for (const auto& view : {settings, TRegIniFile(reloaded(), kSettingsKey)}) {
        QVERIFY(!view.SectionExists("Pinleaf"));
        QVERIFY(!view.SectionExists("Pinleaf\\EmailMRU"));
        QCOMPARE(view.ReadString("Pinleaf", "Name", "-"), QStringLiteral("-"));
        QVERIFY(view.ReadSection("Pinleaf\\EmailMRU").isEmpty());
        QCOMPARE(view.ReadString("Pinleaf2", "Kept", "-"), QStringLiteral("yes"));
    }

    // Erasing a missing section is a no-op and leaves the opened key in place.
    settings.EraseSection("Missing");  // nothing to do, nothing breaks
    QVERIFY(settings.SectionExists(""));

    // The section "" is the key itself; a later write brings it back.
    settings.EraseSection("");
    QVERIFY(!settings.SectionExists(""));
    QVERIFY(!reloaded()->keyExists(kSettingsKey));
    settings.WriteString("", "Back", "1");
    QVERIFY(reloaded()->keyExists(kSettingsKey));
}

// The lowercase repeat of the settings key merges into the first one. Its "left" replaces Left
// (900) under the first spelling, and Sliced is appended after the existing names.
void TestRegIni::handEditedFile() {
    // What a person may leave behind: a byte-order mark, CRLF line ends, comments, indented
    // lines, blanks around '=', a key named twice, a key without its parents.
    const QByteArray text =
        "\xEF\xBB\xBF; my settings\r\n"
        "\r\n"
        "[Software\\Corvane Software\xE2\x84\xA2\\Pinleaf]\r\n"
        "  ; window place\r\n"
        "\"Left\" = \"807\"\r\n"
        "  \"Top\"=\"10\"  \r\n"
        "\"FileLocation\"=\"/home/ann/my \\\"notes\\\".cds\"\r\n"
        "\r\n"
        "[AppEvents\\Schemes\\Apps\\Pinleaf\\Alarm\\.Default]\r\n"
        "@=\"/usr/share/sounds/alarm.wav\"\r\n"
        "[software\\corvane software\xE2\x84\xA2\\pinleaf]\r\n"
        "\"left\"=\"900\"\r\n"
        "\"Sliced\"=\"1\"\r\n";
    // The file is in place before any store for this path exists, so the first TRegIniFile loads
    // it as written.
    writeBytes(file(), text);

    TRegIniFile settings(kSettingsKey);
    QCOMPARE(settings.ReadSection("Pinleaf"),
             QStringList({"Left", "Top", "FileLocation", "Sliced"}));
    QCOMPARE(settings.ReadInteger("Pinleaf", "Left", 0), 900);
    QCOMPARE(settings.ReadInteger("Pinleaf", "Top", 0), 10);
    QCOMPARE(settings.ReadString("Pinleaf", "FileLocation", ""),
             QStringLiteral("/home/ann/my \"notes\".cds"));
    QCOMPARE(TRegIniFile(kSoundKey).ReadString("Alarm\\.Default", "", ""),
             QStringLiteral("/usr/share/sounds/alarm.wav"));

    // The next write leaves a file of our own form and keeps nothing aside.
    settings.WriteBool("Pinleaf", "Sliced", false);
    QVERIFY(!QFile::exists(file() + ".damaged"));
    TRegIniFile next(reloaded(), kSettingsKey);
    QCOMPARE(next.ReadInteger("Pinleaf", "Left", 0), 900);
    QCOMPARE(next.ReadBool("Pinleaf", "Sliced", true), false);
}

// "skipped" holds 1-based numbers of the lines dropped during loading; every other line is read.
void TestRegIni::damagedFile_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("contents");  // as contentsOf() lists them
    QTest::addColumn<QList<int>>("skipped");

    const QByteArray key = "[Software\\Corvane Software\xE2\x84\xA2\\Pinleaf]\n";
    const QByteArray top = "\"Top\"=\"5\"\n";
    const QByteArray sliced = "\"Sliced\"=\"1\"\n";
    const QString k = kSettingsKey + "\\Pinleaf|";
    const QStringList topAndSliced{k + "Top=5", k + "Sliced=1"};

    QTest::newRow("one bad line among good ones")
        << key + "\"Left\"=\"807\"\n" + top + "this line is garbage\n" + sliced
        << QStringList{k + "Left=807", k + "Top=5", k + "Sliced=1"} << QList<int>{4};
    // The invalid bytes cost only the line they sit on; the next line is read normally.
    QTest::newRow("invalid UTF-8")
        << key + top + "\"Left\"=\"8\xff\xfe\"\n" + sliced << topAndSliced << QList<int>{3};
    // Decoding recovers after the bad line: the non-ASCII value on the next line reads correctly.
    QTest::newRow("text after a line that is not UTF-8")
        << key + "\"Left\"=\"8\xff\"\n\"Name\"=\"Gr\xC3\xBC\xC3\x9F\"\n" + top
        << QStringList{k + QStringLiteral("Name=Grüß"), k + "Top=5"} << QList<int>{2};
    // A multibyte sequence cut off at the end of the file spoils its last line, even though that
    // line is a comment.
    QTest::newRow("cut UTF-8 sequence at end")
        << key + top + "; \xE2\x84" << QStringList{k + "Top=5"} << QList<int>{3};
    QTest::newRow("unterminated quote")
        << key + top + "\"Left\"=\"807\n" + sliced << topAndSliced << QList<int>{3};
    QTest::newRow("unknown escape")
        << key + top + "\"Left\"=\"8\\07\"\n" + sliced << topAndSliced << QList<int>{3};
    QTest::newRow("text after value")
        << key + top + "\"Left\"=\"807\" x\n" + sliced << topAndSliced << QList<int>{3};
    QTest::newRow("name without value")
        << key + top + "\"Left\"\n" + sliced << topAndSliced << QList<int>{3};
    QTest::newRow("value before any key")
        << "\"Left\"=\"807\"\n" + key + top << QStringList{k + "Top=5"} << QList<int>{1};
    // The entries under a key line that cannot be read have no key to go to.
    QTest::newRow("empty key name")
        << "[]\n\"Left\"=\"807\"\n" + key + top << QStringList{k + "Top=5"} << QList<int>{1, 2};
    // No key written here holds a line break, so its entries could not be written back.
    QTest::newRow("carriage return inside a key line")
        << key + top + "[Software\\Other\rPart]\n\"Top\"=\"9\"\n" + key + sliced << topAndSliced
        << QList<int>{3, 4};
    // A key line without its closing bracket is dropped with both entries under it (3 to 5); the
    // next valid key line resumes reading.
    QTest::newRow("cut key line") << key + top +
                                         "[Software\\Other\n\"Top\"=\"9\"\n\"Left\"=\"9\"\n" +
                                         "[AppEvents\\Schemes\\Apps\\Pinleaf]\n\"X\"=\"1\"\n"
                                  << QStringList{k + "Top=5", kSoundKey + "|X=1"}
                                  << QList<int>{3, 4, 5};
    QTest::newRow("CRLF, blanks and comments are counted as lines")
        << "; mine\r\n\r\n" + key.chopped(1) + "\r\n  ; note\r\n\"Top\"=\"5\"\r\nbad\r\n\r\n" +
               "\"Sliced\"=\"1\"\r\n"
        << topAndSliced << QList<int>{6};
    // "top" replaces Top's value under the first spelling, and the broken "TOP" line (4) is
    // skipped, leaving 6.
    QTest::newRow("later spelling of an entry, then a bad one")
        << key + top + "\"top\"=\"6\"\n\"TOP\"=\"7\n"
        << QStringList{k + "Top=6"} << QList<int>{4};
    QTest::newRow("entirely garbage") << QByteArray("This is not a settings file.\nNor is this.\n")
                                      << QStringList() << QList<int>{1, 2};
    // The length is given because the bytes include zeros, which would otherwise end the literal
    // early.
    QTest::newRow("binary garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff", 17)
                                    << QStringList() << QList<int>{1, 2, 3};

    QTest::newRow("clean file") << key + top + sliced << topAndSliced << QList<int>();
    // An empty file is clean: nothing is skipped and no copy is made.
    QTest::newRow("empty file") << QByteArray() << QStringList() << QList<int>();
}

void TestRegIni::damagedFile() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, contents);
    QFETCH(QList<int>, skipped);
    writeBytes(file(), text);
    const QString copy = file() + ".damaged";
    const bool clean = skipped.isEmpty();

    // init makes any unexpected warning a failure, so the load warning has to be announced before
    // the store is created.
    if (!clean)  // one line on stderr too, with the full paths
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QRegularExpression::escape(file()) + ".*" +
                                                QRegularExpression::escape(copy)));
    // The first currentUser() for this path loads the file; the copy and the problem text exist
    // right after it.
    const auto store = RegistryStore::currentUser();
    QCOMPARE(contentsOf(*store), contents);
    QCOMPARE(store->skippedLines(), skipped);
    QCOMPARE(store->damaged(), !clean);
    QCOMPARE(store->loadProblem().isEmpty(), clean);
    // settingsLoadProblem() reports the same text as the current user's store.
    QCOMPARE(settingsLoadProblem(), store->loadProblem());
    if (clean) {
        QVERIFY(!QFile::exists(copy));
        QCOMPARE(store->damagedCopyPath(), QString());
    } else {
        // The file as it was is copied aside at once, byte for byte.
        QCOMPARE(readBytes(copy), text);
        QCOMPARE(store->damagedCopyPath(), copy);
        // The problem text hides the folder and shows "/.../" before the file name; the next check
        // confirms no part of the temporary path leaks.
        QVERIFY2(store->loadProblem().contains(QStringLiteral("\u2018/.../registry.txt\u2019")),
                 qPrintable(store->loadProblem()));
        QVERIFY(store->loadProblem().contains(QStringLiteral("\u2018/.../registry.txt.damaged")));
        QVERIFY(!store->loadProblem().contains(tmp_->path()));
    }

    // The next write leaves a file of our own form with every entry that was read, and the
    // copy stays as it is, through that write and the writes of later runs.
    TRegIniFile settings(kSettingsKey);
    settings.WriteInteger("Pinleaf", "Written", 1);
    const auto next = reloaded();  // without a warning now
    QVERIFY(!next->damaged());
    QCOMPARE(next->loadProblem(), QString());
    QStringList afterWrite = contentsOf(*next);
    // removeOne is true only if the new entry is present; what remains must equal the entries read
    // at load, so only the skipped lines are lost.
    QVERIFY(afterWrite.removeOne(kSettingsKey + "\\Pinleaf|Written=1"));
    QCOMPARE(afterWrite, contents);
    // A second write from a separately loaded store, standing for a later run, still leaves the
    // copy alone.
    TRegIniFile(next, kSettingsKey).WriteInteger("Pinleaf", "Written", 2);
    if (clean)
        QVERIFY(!QFile::exists(copy));
    else
        QCOMPARE(readBytes(copy), text);
}

void TestRegIni::loadProblemText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("problem");

    const QByteArray key = "[Software\\Corvane Software\xE2\x84\xA2\\Pinleaf]\n";
    const QByteArray good = "\"Top\"=\"5\"\n";
    const QByteArray bad = "bad\n";
    const QString file = QStringLiteral(
        "of the settings file \u2018/.../registry.txt\u2019 and read the rest;\r"
        "a copy of the file as it was is kept as \u2018/.../registry.txt.damaged\u2019.");

    QTest::newRow("one line") << key + good + bad + good
                              << "Pinleaf skipped 1 damaged line (line 3) " + file;
    QTest::newRow("two lines") << key + bad + good + bad
                               << "Pinleaf skipped 2 damaged lines (lines 2 and 4) " + file;
    QTest::newRow("three lines") << key + bad + good + bad + bad
                                 << "Pinleaf skipped 3 damaged lines (lines 2, 4 and 5) " + file;
    QTest::newRow("many lines") << key + bad + good + bad + bad + bad + good + bad
                                << "Pinleaf skipped 5 damaged lines (lines 2, 4, 5 and 2 more) " +
                                       file;
    // The bad lines are 1 and 4, with a blank line and a comment between them. No entry is read at
    // all, which changes the wording.
    QTest::newRow("nothing else in the file")
        << bad + "\n; a comment\n" + bad
        << QStringLiteral(
               "Pinleaf skipped 2 damaged lines (lines 1 and 4) of the settings file "
               "\u2018/.../registry.txt\u2019, which held nothing else;\r"
               "a copy of the file as it was is kept as \u2018/.../registry.txt.damaged\u2019.");
}

// Here settingsLoadProblem() is what loads the file, so the warning is announced first.
void TestRegIni::loadProblemText() {
    QFETCH(QByteArray, text);
    QFETCH(QString, problem);
    writeBytes(file(), text);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("registry.txt"));
    QCOMPARE(settingsLoadProblem(), problem);
    QCOMPARE(RegistryStore::currentUser()->loadProblem(), problem);
}

void TestRegIni::damagedCopyKeepsEarlierCopy() {
    const QString copy = file() + ".damaged";
    const QByteArray first = "[Software]\n\"A\"=\"1\nfirst damage\n";
    const QByteArray second = "[Software]\n\"A\"=\"1\"\nsecond damage\n";
    writeBytes(copy, "from an earlier run\n");
    writeBytes(file(), first);

    // A different earlier copy is moved to the first free numbered name, never overwritten.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("registry.txt"));
    QCOMPARE(reloaded()->damagedCopyPath(), copy);
    QCOMPARE(readBytes(copy), first);
    QCOMPARE(readBytes(copy + ".1"), QByteArray("from an earlier run\n"));

    // Read again before anything was written: the copy is already there.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("registry.txt"));
    QVERIFY(reloaded()->damaged());
    QCOMPARE(readBytes(copy), first);
    QVERIFY(!QFile::exists(copy + ".2"));

    // New damage with different bytes: the previous copy (`first`) moves to .2 because .1 is
    // taken.
    writeBytes(file(), second);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("registry.txt"));
    const auto store = reloaded();
    QCOMPARE(store->value("Software", "A"), QStringLiteral("1"));
    QCOMPARE(readBytes(copy), second);
    QCOMPARE(readBytes(copy + ".1"), QByteArray("from an earlier run\n"));
    QCOMPARE(readBytes(copy + ".2"), first);
    QVERIFY(!QFile::exists(copy + ".3"));
}

// mkpath on the file path puts a folder where the file should be.
void TestRegIni::unreadableFile() {
    // Tests may run as root, who may read anything: a folder stands where the file should be.
    QVERIFY(QDir().mkpath(file()));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot read.*registry.txt"));
    // A file that cannot be read counts as damaged, but with no skipped lines, and its problem
    // text starts with "cannot read".
    const auto store = RegistryStore::currentUser();
    QVERIFY(store->damaged());
    QVERIFY(store->skippedLines().isEmpty());
    QVERIFY2(store->loadProblem().startsWith(QStringLiteral(
                 "Pinleaf cannot read the settings file \u2018/.../registry.txt\u2019")),
             qPrintable(store->loadProblem()));
    QCOMPARE(settingsLoadProblem(), store->loadProblem());

    // What cannot be read is not replaced; the program goes on with what it writes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings are not saved"));
    TRegIniFile settings(kSettingsKey);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings are not saved"));
    settings.WriteInteger("Pinleaf", "Left", 807);
    QCOMPARE(settings.ReadInteger("Pinleaf", "Left", 10), 807);
    // The folder in the file's place is left as it was; the values live only in memory.
    QVERIFY(QFileInfo(file()).isDir());

    // Once it can be read, it is kept aside before the first write replaces it.
    const QByteArray readable = "[Software]\n\"Kept\"=\"1\"\n";
    // Once the path holds a readable file, the next write first copies it to .damaged and only
    // then replaces it.
    QVERIFY(QDir(file()).removeRecursively());
    writeBytes(file(), readable);
    settings.WriteBool("Pinleaf", "Alarm", true);
    QCOMPARE(readBytes(file() + ".damaged"), readable);
    // The same store object that failed to read now reports the copy path.
    QCOMPARE(store->damagedCopyPath(), file() + ".damaged");
    TRegIniFile next(reloaded(), kSettingsKey);
    // The rewritten file holds both Pinleaf entries that were kept in memory.
    QCOMPARE(next.ReadSection("Pinleaf"), QStringList({"Left", "Alarm"}));
}

// /proc/self/cmdline can be read but nothing can be created next to it. Its content, read as a
// settings file, yields one skipped line.
void TestRegIni::damagedCopyCannotBeMade() {
    // Not even root can make a file in /proc: a damaged file there can be read but no copy of
    // it can be made, so no write may replace it.
    const QString path = QStringLiteral("/proc/self/cmdline");
    const QByteArray text = readBytes(path);
    // Skipped where /proc is missing or the file reads empty.
    if (text.isEmpty())
        QSKIP("no /proc here");

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no copy .*/proc/self/cmdline.damaged"));
    // The store is built directly on this path, not through currentUser(), so XDG settings play no
    // part.
    RegistryStore store(path);
    QVERIFY(store.damaged());
    QCOMPARE(store.skippedLines(), QList<int>{1});
    QCOMPARE(store.damagedCopyPath(), QString());
    // With no copy made, the second sentence says so, and no damagedCopyPath is set.
    QVERIFY2(store.loadProblem().contains(
                 QStringLiteral("\rno copy of the file as it was could be kept as "
                                "\u2018/.../cmdline.damaged\u2019 (")),
             qPrintable(store.loadProblem()));

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("cannot keep the damaged.*settings are not saved"));
    // The write warns and goes no further than memory, so the damaged file stays byte for byte as
    // it was.
    store.setValue("Software", "A", "1");
    QCOMPARE(store.value("Software", "A"), QStringLiteral("1"));
    QCOMPARE(readBytes(path), text);
}

void TestRegIni::escapesRoundTrip_data() {
    QTest::addColumn<QString>("text");

    QTest::newRow("backslashes") << "C:\\Program Files\\Pinleaf\\";
    QTest::newRow("quotes") << "say \"hi\"";
    QTest::newRow("line breaks") << "one\r\ntwo\nthree\r";
    QTest::newRow("escape look-alikes") << "\\n is not \\\" a \\r";
    QTest::newRow("quote at end") << "x\"";
    QTest::newRow("empty") << "";
    // Once quoted, these characters must not be read as a key line or a comment.
    QTest::newRow("brackets and semicolon") << "; [not a key]";
    QTest::newRow("non-ASCII") << QStringLiteral("Grüße ™ 日本");
}

void TestRegIni::escapesRoundTrip() {
    QFETCH(QString, text);

    // The "N" prefix keeps the name non-empty for the "empty" row, so it is not the unnamed entry.
    const QString name = "N" + text;  // names are quoted the same way
    {
        TRegIniFile settings(kSettingsKey);
        settings.WriteString("Pinleaf", name, text);
        // A second entry after the escaped one shows that the escaped text neither swallows nor
        // breaks the next line.
        settings.WriteString("Pinleaf", "After", "still here");
    }
    TRegIniFile settings(reloaded(), kSettingsKey);
    QCOMPARE(settings.ReadSection("Pinleaf"), QStringList({name, "After"}));
    QCOMPARE(settings.ReadString("Pinleaf", name, "-"), text);
    QCOMPARE(settings.ReadString("Pinleaf", "After", "-"), QStringLiteral("still here"));
}

// XDG_CONFIG_HOME points below a regular file, so the settings folder can never be created.
void TestRegIni::unwritableLocation() {
    // Tests may run as root, who may write anywhere: a regular file where a folder should be
    // stops every write.
    writeBytes(inTmp("blocker"), "not a folder");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(inTmp("blocker/config")));

    const QRegularExpression notSaved(QStringLiteral("settings are not saved"));
    // Three writes are expected: opening creates the key, then WriteInteger, then WriteBool, each
    // failing with one warning.
    for (int write = 0; write < 3; ++write)
        QTest::ignoreMessage(QtWarningMsg, notSaved);  // one warning per write
    TRegIniFile settings(kSettingsKey);
    settings.WriteInteger("Pinleaf", "Left", 807);
    settings.WriteBool("Pinleaf", "Alarm", true);

    // The program goes on with what it wrote.
    QCOMPARE(settings.ReadInteger("Pinleaf", "Left", 10), 807);
    QCOMPARE(settings.ReadBool("Pinleaf", "Alarm", false), true);
    // The blocking file is not touched.
    QCOMPARE(readBytes(inTmp("blocker")), QByteArray("not a folder"));

    // Once the place can be written, the next write saves everything kept so far.
    QVERIFY(QFile::remove(inTmp("blocker")));
    // With the blocker gone, one write saves every value kept in memory, so Left and Alarm reach
    // the disk with Top.
    settings.WriteInteger("Pinleaf", "Top", 10);
    TRegIniFile next(reloaded(), kSettingsKey);
    QCOMPARE(next.ReadSection("Pinleaf"), QStringList({"Left", "Alarm", "Top"}));
}

// Each shape holds 120000 entries in all, spread differently over keys.
void TestRegIni::largeFile_data() {
    QTest::addColumn<int>("keys");
    QTest::addColumn<int>("perKey");

    QTest::newRow("one key of 120000 entries") << 1 << 120000;
    QTest::newRow("120000 keys of one entry") << 120000 << 1;
    QTest::newRow("1000 keys of 120 entries") << 1000 << 120;
}

void TestRegIni::largeFile() {
    QFETCH(int, keys);
    QFETCH(int, perKey);
    // Generous for a slow machine; reading and writing take time in proportion to the size.
    const qint64 boundMs = 5000 * test::timeScale();
    // bigFile writes the store's own form, so after the store saves, the file can be compared with
    // bigFile byte for byte.
    writeBytes(file(), bigFile(keys, perKey));

    const QString big = kSettingsKey + "\\Pinleaf\\Big";
    const QString first = keys > 1 ? big + "\\K0" : big;
    const QString last = keys > 1 ? big + "\\K" + QString::number(keys - 1) : big;
    QStringList names;
    for (int e = 0; e < perKey; ++e) names << "E" + QString::number(e);

    QElapsedTimer timer;
    timer.start();
    auto store = std::make_shared<RegistryStore>(file());
    const qint64 loadMs = timer.elapsed();
    qInfo("read %d keys of %d entries in %lld ms", keys, perKey, loadMs);
    QVERIFY2(loadMs < boundMs, qPrintable(QString::number(loadMs) + " ms"));

    QVERIFY(!store->damaged());
    QCOMPARE(store->valueNames(first), names);
    QCOMPARE(store->valueNames(last), names);
    // A lower-case entry name and an upper-case key path test the case-insensitive lookup at this
    // size. With 1000 keys of 120 entries this asks for "e119" in K999, expecting "v999.119".
    const QString lastName = "e" + QString::number(perKey - 1);  // spelt otherwise
    QCOMPARE(store->value(last.toUpper(), lastName),
             "v" + QString::number(keys - 1) + "." + QString::number(perKey - 1));
    QCOMPARE(store->value(first.toLower(), "E0"), QStringLiteral("v0.0"));
    // The name one past the last entry must be absent.
    QVERIFY(!store->hasValue(last, "E" + QString::number(perKey)));
    const QStringList subkeys = store->subkeyNames(big);
    // The single-key shape has no K subkeys, so Big lists none.
    QCOMPARE(subkeys.size(), keys > 1 ? keys : 0);
    if (keys > 1) {
        QCOMPARE(subkeys.first(), QStringLiteral("K0"));
        QCOMPARE(subkeys.last(), "K" + QString::number(keys - 1));
    }

    // A change and a new entry each write the whole file, as it was read.
    timer.restart();
    // "e0" replaces E0 and keeps its spelling and place, matching bigFile's lastE0; "New" is
    // appended at the end of the last key, matching lastExtra.
    store->setValue(last, "e0", "changed");
    store->setValue(last, "New", "added");
    const qint64 writeMs = timer.elapsed();
    qInfo("wrote it twice in %lld ms", writeMs);
    QVERIFY2(writeMs < boundMs, qPrintable(QString::number(writeMs) + " ms"));
    QVERIFY(readBytes(file()) == bigFile(keys, perKey, "changed", "added"));

    // Deleting keys is not slower either.
    timer.restart();
    // Deleting the first key and then the parent Big takes every K subkey with it, as the two
    // checks below show.
    store->deleteKey(first);
    store->deleteKey(big);
    const qint64 deleteMs = timer.elapsed();
    QVERIFY2(deleteMs < boundMs, qPrintable(QString::number(deleteMs) + " ms"));
    QVERIFY(!store->keyExists(last));
    QVERIFY(reloaded()->subkeyNames(kSettingsKey + "\\Pinleaf").isEmpty());
}

QTEST_GUILESS_MAIN(TestRegIni)
#include "tst_regini.moc"
