// Writes the seed inputs that are files made by the program's own writers and by the browsers'
// table layouts (fuzz/make-seeds.sh runs it):
//   make_seeds CORPUS_FOLDER
#include "BrowserFixtures.h"
#include "DataFile.h"
#include "FuzzSupport.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace pinleaf;
namespace df = pinleaf::datafile;

namespace {

// NUMBER drives the other fields: the day is number % 28 + 1, so it stays within 1–28 and is valid
// in March (7 gives 8 March). LOCKED is set for multiples of 3 and FINISHED for multiples of 5.
// For the numbers 1, 2 and 7 used below, both stay false. URL is never set, and MESSAGE stays null
// when the text is empty.
Record message(int number, const QString& title, const QString& text) {
    Record r(MessageFieldCount);
    r[NUMBER] = number;
    r[TITLE] = title;
    if (!text.isEmpty())
        r[MESSAGE] = text;
    r[DATE] = QDate(2024, 3, number % 28 + 1);
    r[TIME] = QStringLiteral("08:15:00");
    r[LOCKED] = number % 3 == 0;
    r[FINISHED] = number % 5 == 0;
    return r;
}

// Writes `prefix` and then the whole of `from`. A failed open or write stops the run.
void copyInto(const QString& from, const QString& to, const QByteArray& prefix = {}) {
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly) || out.write(prefix + fuzz::readBytes(from)) < 0)
        fuzz::broken("a seed can be written", to);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds CORPUS_FOLDER\n");
        return 2;
    }
    const QString corpus = QFile::decodeName(argv[1]);
    // Seeds are built in the scratch folder and then copied into the corpus. The corpus's datafile
    // and history subfolders must already exist, because copyInto makes no folders and a failed
    // open aborts.
    fuzz::setUp();
    const QString work = fuzz::scratch(QStringLiteral("seeds"));
    QDir().mkpath(work);

    // Data files: a few messages with stamps, a deletion and an unsaved edit; no messages; a
    // version-1 file as earlier versions wrote it.
    std::vector<Record> records{message(1, QStringLiteral("Milk"), QStringLiteral("Buy milk")),
                                message(2, QStringLiteral("Zürich ☂"), QString()),
                                message(7, QString(), QStringLiteral("line one\r\nline two"))};
    // Keyed by the same sequence numbers 1–3 that are passed to write below. Only sequence 2 is
    // raised a second time, by another installation.
    std::map<qint64, df::MessageStamp> stamps;
    for (qint64 seq = 1; seq <= 3; ++seq) {
        stamps[seq] = df::newStamp(QStringLiteral("laptop"), 1700000000000 + seq);
        if (seq == 2)
            df::raiseStamp(stamps[seq], QStringLiteral("desk"), 1700000600000);
    }
    const std::vector<df::DeletionRecord> gone{{QStringLiteral("2023-11-14T22:13:20.004Z/laptop"),
                                                1700000700000,
                                                {{QStringLiteral("laptop"), 3}}}};
    Record edit = records[0];
    edit[MESSAGE] = QStringLiteral("Buy milk and bread");
    const QString datafiles = corpus + QStringLiteral("/datafile/");
    df::write(work + QStringLiteral("/a.cds"), records, 5, {{QStringLiteral("edit"), edit}},
              {1, 2, 3}, stamps, gone);
    copyInto(work + QStringLiteral("/a.cds"), datafiles + QStringLiteral("stamped"));
    // Only the path and an empty list of records are given, so this seed has no messages.
    df::write(work + QStringLiteral("/b.cds"), {});
    copyInto(work + QStringLiteral("/b.cds"), datafiles + QStringLiteral("no-messages"));
    {
        // The braces end db's life before the file is copied.
        test::Database db(work + QStringLiteral("/v1.cds"));
        // Built by hand with SQL rather than through df::write. The second message leaves MESSAGE,
        // DATE and TIME null.
        db.exec(
            "PRAGMA application_id = 1349086796; PRAGMA user_version = 1;"
            "CREATE TABLE pinleaf(key TEXT PRIMARY KEY, value TEXT);"
            "INSERT INTO pinleaf VALUES ('format', 'Pinleaf data file'), ('version', '1');"
            "CREATE TABLE messages(seq INTEGER PRIMARY KEY, NUMBER INTEGER, TITLE TEXT, "
            "MESSAGE TEXT, DATE TEXT, TIME TEXT, URL TEXT, LOCKED INTEGER, FINISHED INTEGER);"
            "INSERT INTO messages VALUES (1, 1, 'Milk', 'Buy milk', '2024-03-02', "
            "'08:15:00', NULL, 0, 0), (2, 4, 'Call', NULL, NULL, NULL, "
            "'https://example.org/', 1, 1);");
    }
    copyInto(work + QStringLiteral("/v1.cds"), datafiles + QStringLiteral("version-one"));

    // Browser histories, led by the byte that tells whose they are.
    test::makeFirefoxPlaces(work + QStringLiteral("/places.sqlite"),
                            {{QStringLiteral("https://example.org/"), 1700000000000000, 2},
                             {QStringLiteral("https://example.org/"), 1700000100000000, 2},
                             {QStringLiteral("https://news.example.org/a"), 1700000200000000, 1}});
    // The history target reads the first byte to pick the browser: 0 is even, which means Firefox.
    copyInto(work + QStringLiteral("/places.sqlite"), corpus + QStringLiteral("/history/firefox"),
             QByteArray(1, '\0'));
    test::makeChromiumHistory(
        work + QStringLiteral("/History"),
        {{QStringLiteral("https://example.org/"), 1700000000000000, 2},
         {QStringLiteral("https://typed.example.org/x"), 1700000300000000, 1},
         {QStringLiteral("https://visited.example.org/"), 1700000400000000, 0}});
    // A leading byte of 1 is odd, which makes the history target read this file as Chromium's.
    copyInto(work + QStringLiteral("/History"), corpus + QStringLiteral("/history/chromium"),
             QByteArray(1, '\1'));
    return 0;
}
