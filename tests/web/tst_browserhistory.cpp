// The addresses typed into the web browsers: each browser's history read from a copy
// (locked and WAL files included), the profiles found in the home folder, the merged list
// (newest first, each once, at most 2,000), and the reading in the background.

#include "BrowserFixtures.h"
#include "BrowserHistory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace pinleaf;
using namespace pinleaf::test;

namespace {

// One day in microseconds, 86,400 seconds times 1,000,000, the same unit that the visit times use.
constexpr qint64 kDay = 86'400'000'000LL;
// A base time on the same microsecond scale. Rows are placed whole days before or after it, so
// their order is plain to read.
constexpr qint64 kT0 = 1'700'000'000'000'000LL;

// Keeps only the addresses, in their order, so that a result can be compared with a QStringList.
QStringList urlsOf(const QList<TypedAddress>& addresses) {
    QStringList urls;
    for (const TypedAddress& a : addresses) {
        urls << a.url;
    }
    return urls;
}

// Returns the SHA-256 of a whole file, or an empty array when the file cannot be opened. It is
// used to show that files are left unchanged byte for byte.
QByteArray digestOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

}  // namespace

class TestBrowserHistory : public QObject {
    Q_OBJECT

  private slots:
    // init() runs before each test function. Assigning the unique_ptr deletes the previous
    // temporary folder and its files, so every test starts with a new, empty folder.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    // --- One history ---

    void firefoxTypedVisitsNewestFirst() {
        const QString path = dir_->filePath(QStringLiteral("places.sqlite"));
        // Each row gives an address, a visit time and a third number. The expected result shows
        // that rows with 2 are kept and a row with only 1 is left out.
        QVERIFY(makeFirefoxPlaces(
            path, {
                      {QStringLiteral("https://old.example/"), kT0, 2},
                      {QStringLiteral("https://linked.example/"), kT0 + 5 * kDay, 1},
                      {QStringLiteral("https://new.example/"), kT0 + 2 * kDay, 2},
                      // Typed long ago, followed by a link lately: the
                      // typed visit is what counts.
                      {QStringLiteral("https://mixed.example/"), kT0 + kDay, 2},
                      {QStringLiteral("https://mixed.example/"), kT0 + 9 * kDay, 1},
                      // Typed twice: once in the list, at its newest.
                      {QStringLiteral("https://twice.example/"), kT0 - kDay, 2},
                      {QStringLiteral("https://twice.example/"), kT0 + 3 * kDay, 2},
                  }));
        const QList<TypedAddress> read = ReadTypedAddresses({HistoryKind::Firefox, path});
        // The order follows each address's newest kept visit: twice at +3 days, new at +2, mixed
        // at +1 (its +9 visit does not count), and old at +0. linked never appears.
        QCOMPARE(urlsOf(read), (QStringList{QStringLiteral("https://twice.example/"),
                                            QStringLiteral("https://new.example/"),
                                            QStringLiteral("https://mixed.example/"),
                                            QStringLiteral("https://old.example/")}));
        // The time kept for an address is the time of its newest kept visit, +3 days for
        // twice.example.
        QCOMPARE(read.first().time, kT0 + 3 * kDay);
    }

    void chromiumTypedUrlsNewestFirst() {
        const QString path = dir_->filePath(QStringLiteral("History"));
        // For this kind the third number works as a count: 0 leaves the address out, while 1 and 3
        // both keep it.
        QVERIFY(makeChromiumHistory(
            path, {
                      {QStringLiteral("https://a.example/"), kT0, 3},
                      {QStringLiteral("https://never-typed.example/"), kT0 + 4 * kDay, 0},
                      {QStringLiteral("https://b.example/"), kT0 + kDay, 1},
                  }));
        const QList<TypedAddress> read = ReadTypedAddresses({HistoryKind::Chromium, path});
        // b, at +1 day, comes before a, at +0, even though it was written later.
        QCOMPARE(urlsOf(read), (QStringList{QStringLiteral("https://b.example/"),
                                            QStringLiteral("https://a.example/")}));
        // Times come back on the same scale as Firefox's: microseconds since 1970.
        QCOMPARE(read.first().time, kT0 + kDay);
    }

    void lockedHistoryWithUncheckpointedWal() {
        // Firefox at work: the file held with an exclusive lock, the newest visits still in
        // the -wal. They are read from the copy, and the browser's files are left as they were.
        const QString path = dir_->filePath(QStringLiteral("places.sqlite"));
        QVERIFY(makeFirefoxPlaces(path, {{QStringLiteral("https://in-file.example/"), kT0, 2}}));
        // This connection plays the browser. WAL mode with automatic checkpoints turned off keeps
        // new rows in the -wal file only, and exclusive locking keeps other connections out.
        Database browser(path);
        QVERIFY(browser.exec("PRAGMA journal_mode=WAL"));
        QVERIFY(browser.exec("PRAGMA wal_autocheckpoint=0"));
        QVERIFY(browser.exec("PRAGMA locking_mode=EXCLUSIVE"));
        QVERIFY(addFirefoxVisits(browser,
                                 {{QStringLiteral("https://in-wal.example/"), kT0 + kDay, 2}}));
        // The open transaction holds the lock until the COMMIT at the end, so the reading below
        // happens while the lock is in force.
        QVERIFY(browser.exec("BEGIN EXCLUSIVE"));  // holds the lock while we read
        // The -wal file must hold data; without it, the test would not show that rows found only
        // there are read.
        QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);

        // Any reader of the file itself is shut out.
        {
            // A second connection to the file opens but cannot query it, which proves the lock is
            // in force. The block closes this connection before the reading starts.
            Database other(path);
            QVERIFY(other.ok());
            QVERIFY(!other.exec("SELECT count(*) FROM moz_places"));
        }

        const QByteArray fileBefore = digestOf(path);
        const QByteArray walBefore = digestOf(path + QStringLiteral("-wal"));
        // Reading still succeeds despite the lock. The row that exists only in the -wal comes
        // first, because it is the newer one.
        const QList<TypedAddress> read = ReadTypedAddresses({HistoryKind::Firefox, path});
        QCOMPARE(urlsOf(read), (QStringList{QStringLiteral("https://in-wal.example/"),
                                            QStringLiteral("https://in-file.example/")}));
        // Both digests are unchanged: reading left the file and its -wal exactly as they were.
        QCOMPARE(digestOf(path), fileBefore);
        QCOMPARE(digestOf(path + QStringLiteral("-wal")), walBefore);
        // Ends the transaction before `browser` is closed at the end of the scope.
        QVERIFY(browser.exec("COMMIT"));
    }

    void unreadableHistoriesGiveNothing_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("kind");

        // The contents are the raw bytes written to the file. The value "SQLite" is not written;
        // it marks the row that builds a real database holding only an unrelated table.
        QTest::newRow("not a database")
            << QByteArray("this is no database") << int(HistoryKind::Firefox);
        QTest::newRow("empty file") << QByteArray() << int(HistoryKind::Chromium);
        QTest::newRow("a database without the tables")
            << QByteArray("SQLite") << int(HistoryKind::Chromium);
    }

    void unreadableHistoriesGiveNothing() {
        QFETCH(QByteArray, contents);
        QFETCH(int, kind);
        const QString path = dir_->filePath(QStringLiteral("History"));
        if (contents == "SQLite") {
            Database db(path);
            QVERIFY(db.exec("CREATE TABLE other(x)"));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        // Every unreadable case gives an empty list, and so does a path that does not exist.
        QVERIFY(ReadTypedAddresses({HistoryKind(kind), path}).isEmpty());
        QVERIFY(ReadTypedAddresses({HistoryKind(kind), dir_->filePath(QStringLiteral("missing"))})
                    .isEmpty());
    }

    void atMost2000OfOneHistory() {
        const QString path = dir_->filePath(QStringLiteral("History"));
        QList<ChromiumUrl> urls;
        // The history has 2,100 addresses timed kT0+0 to kT0+2099, each with a count of 1. Only
        // the newest 2,000 are expected, so u2099 comes first.
        for (int i = 0; i < 2100; ++i) {
            urls.append({QStringLiteral("https://u%1.example/").arg(i), kT0 + i, 1});
        }
        QVERIFY(makeChromiumHistory(path, urls));
        const QList<TypedAddress> read = ReadTypedAddresses({HistoryKind::Chromium, path});
        QCOMPARE(read.size(), 2000);
        QCOMPARE(read.first().url, QStringLiteral("https://u2099.example/"));
    }

    // --- Merging ---

    void newestAddresses() {
        const QList<TypedAddress> addresses{{QStringLiteral("https://a/"), 10},
                                            {QStringLiteral("https://b/"), 30},
                                            {QStringLiteral("https://a/"), 40},
                                            {QStringLiteral("https://c/"), 20},
                                            {QStringLiteral("https://d/"), 5}};
        // The addresses are sorted by their newest time: a(40), b(30), c(20), d(5). The older "a"
        // at 10 is dropped, so each address appears once.
        QCOMPARE(NewestAddresses(addresses),
                 (QStringList{QStringLiteral("https://a/"), QStringLiteral("https://b/"),
                              QStringLiteral("https://c/"), QStringLiteral("https://d/")}));
        // The second argument caps the count and keeps the newest addresses.
        QCOMPARE(NewestAddresses(addresses, 2),
                 (QStringList{QStringLiteral("https://a/"), QStringLiteral("https://b/")}));
    }

    // --- The profiles of the home folder ---

    void findsEveryProfile() {
        const QString home = dir_->filePath(QStringLiteral("home"));
        const QString config = home + QStringLiteral("/.config");
        // The expected profiles sit in the home folder, under snap/ and under .var/app/, and
        // include more than one profile per browser. The files are left empty, so only their paths
        // can matter.
        const QStringList expected{
            home + QStringLiteral("/.mozilla/firefox/abc.default-release/places.sqlite"),
            home + QStringLiteral("/.mozilla/firefox/xyz.work/places.sqlite"),
            home + QStringLiteral("/snap/firefox/common/.mozilla/firefox/s1.default/places.sqlite"),
            home + QStringLiteral(
                       "/.var/app/org.mozilla.firefox/.mozilla/firefox/f1.default/places.sqlite"),
            config + QStringLiteral("/chromium/Default/History"),
            config + QStringLiteral("/chromium/Profile 1/History"),
            config + QStringLiteral("/google-chrome/Default/History"),
            config + QStringLiteral("/BraveSoftware/Brave-Browser/Default/History"),
            config + QStringLiteral("/microsoft-edge/Default/History"),
            home + QStringLiteral("/snap/chromium/common/chromium/Default/History"),
            home +
                QStringLiteral("/.var/app/com.google.Chrome/config/google-chrome/Default/History"),
        };
        // mkpath creates all the folders above each file; opening the file for writing creates it
        // empty.
        for (const QString& path : expected) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Not profiles: a folder without a history, a history outside a profile folder.
        QVERIFY(QDir().mkpath(config + QStringLiteral("/chromium/Crash Reports")));
        QFile stray(home + QStringLiteral("/.mozilla/firefox/places.sqlite"));
        QVERIFY(stray.open(QIODevice::WriteOnly));

        // The home folder and the config folder are passed separately; here the config folder is
        // home/.config.
        const QList<HistoryFile> found = FindHistoryFiles(home, config);
        QStringList paths;
        for (const HistoryFile& file : found) {
            paths << file.path;
            // The kind must follow the file name: places.sqlite means HistoryKind::Firefox, and
            // any other name means HistoryKind::Chromium.
            QCOMPARE(file.kind, file.path.endsWith(QStringLiteral("places.sqlite"))
                                    ? HistoryKind::Firefox
                                    : HistoryKind::Chromium);
        }
        // Both lists are sorted, so the order of finding does not matter, but the count and the
        // paths must match exactly. This shows the stray file and the empty folder were not taken.
        QStringList sortedExpected = expected;
        sortedExpected.sort();
        paths.sort();
        QCOMPARE(paths, sortedExpected);
    }

    // --- Reading in the background ---

    void readerMergesEveryBrowserAndSkipsBrokenProfiles() {
        const QString home = dir_->filePath(QStringLiteral("home"));
        const QString config = home + QStringLiteral("/.config");
        const QString firefox = home + QStringLiteral("/.mozilla/firefox/p.default");
        const QString chrome = config + QStringLiteral("/google-chrome/Default");
        const QString broken = config + QStringLiteral("/chromium/Default");
        // There are three profiles: one of each kind, and a third whose History holds junk bytes.
        for (const QString& folder : {firefox, chrome, broken}) {
            QVERIFY(QDir().mkpath(folder));
        }
        // both.example is at +0 in one history and at +3 days in the other. After merging it must
        // appear once, at its newest time, so it leads the list.
        QVERIFY(makeFirefoxPlaces(firefox + QStringLiteral("/places.sqlite"),
                                  {{QStringLiteral("https://both.example/"), kT0, 2},
                                   {QStringLiteral("https://fx.example/"), kT0 + 2 * kDay, 2}}));
        QVERIFY(makeChromiumHistory(chrome + QStringLiteral("/History"),
                                    {{QStringLiteral("https://both.example/"), kT0 + 3 * kDay, 1},
                                     {QStringLiteral("https://chrome.example/"), kT0 + kDay, 1}}));
        QFile junk(broken + QStringLiteral("/History"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("garbage");
        junk.close();

        BrowserHistoryReader reader;
        QSignalSpy read(&reader, &BrowserHistoryReader::addressesRead);
        QSignalSpy finished(&reader, &BrowserHistoryReader::finished);
        reader.start(home, config);
        // QSignalSpy::wait returns false if finished is not emitted within 10 seconds.
        QVERIFY(finished.wait(10000));
        QVERIFY(reader.isFinished());
        QVERIFY(!read.isEmpty());
        // The last emission's first argument must be both(+3 days), fx(+2), chrome(+1). The broken
        // profile adds nothing and does not stop the others from being read.
        QCOMPARE(read.last().first().toStringList(),
                 (QStringList{QStringLiteral("https://both.example/"),
                              QStringLiteral("https://fx.example/"),
                              QStringLiteral("https://chrome.example/")}));
    }

    void readerWithNoBrowsers() {
        BrowserHistoryReader reader;
        QSignalSpy read(&reader, &BrowserHistoryReader::addressesRead);
        QSignalSpy finished(&reader, &BrowserHistoryReader::finished);
        reader.start(dir_->filePath(QStringLiteral("nobody")),
                     dir_->filePath(QStringLiteral("nothing")));
        QVERIFY(finished.wait(10000));
        // When no profile is found, addressesRead is never emitted, not even with an empty list.
        QVERIFY(read.isEmpty());
    }

    void destroyingTheReaderStopsIt() {
        // A large history being read when the program ends: the reader stops without
        // delivering anything more.
        const QString home = dir_->filePath(QStringLiteral("home"));
        // The history holds 20,000 visits, so reading is still under way when the reader is
        // destroyed at the end of the block.
        const QString profile = home + QStringLiteral("/.mozilla/firefox/big.default");
        QVERIFY(QDir().mkpath(profile));
        QVERIFY(makeFirefoxPlaces(profile + QStringLiteral("/places.sqlite"),
                                  manyFirefoxVisits(20000)));
        QStringList delivered;
        {
            BrowserHistoryReader reader;
            connect(&reader, &BrowserHistoryReader::addressesRead, this,
                    [&](const QStringList& list) { delivered = list; });
            reader.start(home, home + QStringLiteral("/.config"));
        }
        // Runs the events already posted, so a queued addressesRead would reach the lambda here
        // and make the check fail.
        QCoreApplication::processEvents();
        QVERIFY(delivered.isEmpty());
    }

  private:
    // Replaced in init() before each test.
    std::unique_ptr<QTemporaryDir> dir_;
};

// QTEST_MAIN creates the application object and runs the slots; the .moc include is needed because
// the class is declared in this file.
QTEST_MAIN(TestBrowserHistory)
#include "tst_browserhistory.moc"
