/*
 * Builds SQLite history files laid out like a browser's own, for tests and benchmarks that read
 * browser history. A Database holds one open connection and runs raw SQL. The schema strings
 * create the tables and indexes, and addFirefoxVisits or makeChromiumHistory then insert rows
 * through prepared statements inside one transaction that commits only when every insert
 * succeeded. makeFirefoxPlaces and makeChromiumHistory each open the file, create the schema and
 * fill it, returning false at the first failing step. The many* helpers make large, repeatable
 * input lists for these builders.
 */
#pragma once
// Browser histories for tests and benchmarks, made with the browsers' own table layouts:
// Firefox's places.sqlite (moz_places, moz_historyvisits) and the History file of the
// Chromium family (urls, visits).
//
//     test::makeFirefoxPlaces(dir + "/places.sqlite", {{"https://a.org/", 1000, 2}});

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <sqlite3.h>

namespace pinleaf::test {

// One visit of Firefox: the address, when (microseconds since 1970) and how (2: typed;
// 1: a link followed).
struct FirefoxVisit {
    QString url;
    qint64 time = 0;
    // Also sets moz_places.typed: 1 only when the first visit to an address has type 2.
    int visitType = 2;
};

// One address of a Chromium history: how often it was typed and when it was last visited
// (microseconds since 1970; stored the browser's way, since 1601).
struct ChromiumUrl {
    QString url;
    qint64 time = 0;
    // Any value above 0 also makes the visit's transition 1.
    int typedCount = 1;
};

// Microseconds from 1601 to 1970, added to ChromiumUrl::time: a time of 1'600'000'000'000'000 is
// stored as 13'244'473'600'000'000.
inline constexpr qint64 kChromiumEpochOffset = 11644473600000000LL;

// Run in one sqlite3_exec call, which executes the statements in turn; it fails on a file that
// already has these tables.
inline const char* kFirefoxSchema = R"(
CREATE TABLE moz_origins ( id INTEGER PRIMARY KEY, prefix TEXT NOT NULL, host TEXT NOT NULL, frecency INTEGER NOT NULL, recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency INTEGER, recalc_alt_frecency INTEGER NOT NULL DEFAULT 1, UNIQUE (prefix, host) );
CREATE TABLE moz_places (   id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, typed INTEGER DEFAULT 0 NOT NULL, frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER , guid TEXT, foreign_count INTEGER DEFAULT 0 NOT NULL, url_hash INTEGER DEFAULT 0 NOT NULL , description TEXT, preview_image_url TEXT, site_name TEXT, origin_id INTEGER REFERENCES moz_origins(id), recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency INTEGER, recalc_alt_frecency INTEGER NOT NULL DEFAULT 1);
CREATE TABLE moz_historyvisits (  id INTEGER PRIMARY KEY, from_visit INTEGER, place_id INTEGER, visit_date INTEGER, visit_type INTEGER, session INTEGER, source INTEGER DEFAULT 0 NOT NULL, triggeringPlaceId INTEGER);
CREATE TABLE moz_inputhistory (  place_id INTEGER NOT NULL, input LONGVARCHAR NOT NULL, use_count INTEGER, PRIMARY KEY (place_id, input));
CREATE INDEX moz_places_url_hashindex ON moz_places (url_hash);
CREATE INDEX moz_places_hostindex ON moz_places (rev_host);
CREATE INDEX moz_places_visitcount ON moz_places (visit_count);
CREATE INDEX moz_places_frecencyindex ON moz_places (frecency);
CREATE INDEX moz_places_lastvisitdateindex ON moz_places (last_visit_date);
CREATE UNIQUE INDEX moz_places_guid_uniqueindex ON moz_places (guid);
CREATE INDEX moz_places_originidindex ON moz_places (origin_id);
CREATE INDEX moz_historyvisits_placedateindex ON moz_historyvisits (place_id, visit_date);
CREATE INDEX moz_historyvisits_fromindex ON moz_historyvisits (from_visit);
CREATE INDEX moz_historyvisits_dateindex ON moz_historyvisits (visit_date);
)";

// Besides the tables and indexes, writes a version row into meta.
inline const char* kChromiumSchema = R"(
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL);
CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT,url INTEGER NOT NULL,visit_time INTEGER NOT NULL,from_visit INTEGER,transition INTEGER DEFAULT 0 NOT NULL,segment_id INTEGER,visit_duration INTEGER DEFAULT 0 NOT NULL,incremented_omnibox_typed_score BOOLEAN DEFAULT FALSE NOT NULL,opener_visit INTEGER,originator_cache_guid TEXT,originator_visit_id INTEGER,originator_from_visit INTEGER,originator_opener_visit INTEGER,is_known_to_sync BOOLEAN DEFAULT FALSE NOT NULL,consider_for_ntp_most_visited BOOLEAN DEFAULT FALSE NOT NULL);
CREATE TABLE keyword_search_terms (keyword_id INTEGER NOT NULL,url_id INTEGER NOT NULL,term LONGVARCHAR NOT NULL,normalized_term LONGVARCHAR NOT NULL);
CREATE INDEX urls_url_index ON urls (url);
CREATE INDEX visits_url_index ON visits (url);
CREATE INDEX visits_from_index ON visits (from_visit);
CREATE INDEX visits_time_index ON visits (visit_time);
INSERT INTO meta VALUES('version','67');
)";

// An open database; closes with the object.
class Database {
  public:
    explicit Database(const QString& path) {
        // sqlite3_open can hand back a handle even when it fails, so it is closed and cleared
        // here; ok() then reports false and exec() refuses every statement.
        if (sqlite3_open(QFile::encodeName(path).constData(), &db_) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    // sqlite3_close accepts a null handle, so a failed open needs no special case.
    ~Database() { sqlite3_close(db_); }
    // Copying is deleted because two objects would close the same handle.
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool ok() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    bool exec(const char* sql) {
        return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

  private:
    sqlite3* db_ = nullptr;
};

// Adds Firefox visits (a place per distinct address) to an open places.sqlite.
inline bool addFirefoxVisits(Database& db, const QList<FirefoxVisit>& visits) {
    sqlite3_stmt* place = nullptr;
    sqlite3_stmt* visit = nullptr;
    // Both statements are prepared once and reused for every row with fresh bindings; ?1 fills
    // both url and title.
    bool ok = db.exec("BEGIN") &&
              sqlite3_prepare_v2(db.handle(),
                                 "INSERT INTO moz_places (url, title, rev_host, visit_count, "
                                 "typed, last_visit_date, guid, url_hash) VALUES (?1, ?1, "
                                 "'gro.elpmaxe.', 1, ?2, ?3, hex(randomblob(6)), 0)",
                                 -1, &place, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db.handle(),
                                 "INSERT INTO moz_historyvisits (from_visit, place_id, "
                                 "visit_date, visit_type, session, source) VALUES (0, ?1, ?2, "
                                 "?3, 0, 0)",
                                 -1, &visit, nullptr) == SQLITE_OK;
    // Maps each address to its moz_places rowid, so repeated addresses share a place: three visits
    // to one address make one place and three visit rows. The place keeps visit_count 1 and the
    // time and typed flag of its first visit.
    QHash<QString, qint64> places;
    for (const FirefoxVisit& v : visits) {
        // After a failure the remaining visits are skipped and the transaction is rolled back
        // below.
        if (!ok) {
            break;
        }
        auto known = places.constFind(v.url);
        qint64 id = 0;
        if (known != places.cend()) {
            id = *known;
        } else {
            const QByteArray url = v.url.toUtf8();
            sqlite3_bind_text(place, 1, url.constData(), int(url.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(place, 2, v.visitType == 2 ? 1 : 0);
            sqlite3_bind_int64(place, 3, v.time);
            ok = sqlite3_step(place) == SQLITE_DONE;
            sqlite3_reset(place);
            // Read straight after the step, before another insert can change it.
            id = sqlite3_last_insert_rowid(db.handle());
            places.insert(v.url, id);
        }
        sqlite3_bind_int64(visit, 1, id);
        sqlite3_bind_int64(visit, 2, v.time);
        sqlite3_bind_int(visit, 3, v.visitType);
        // The ok && keeps a failed place insert from adding a visit with a stale place id.
        ok = ok && sqlite3_step(visit) == SQLITE_DONE;
        sqlite3_reset(visit);
    }
    sqlite3_finalize(place);
    sqlite3_finalize(visit);
    // Commits only when every insert succeeded; false also comes back when the commit or rollback
    // itself fails.
    return db.exec(ok ? "COMMIT" : "ROLLBACK") && ok;
}

// A Firefox places.sqlite holding `visits`, in WAL mode as Firefox keeps it.
inline bool makeFirefoxPlaces(const QString& path, const QList<FirefoxVisit>& visits) {
    Database db(path);
    // WAL is set before any table exists; the Database closes the file when this returns, whatever
    // the outcome.
    return db.exec("PRAGMA journal_mode=WAL") && db.exec(kFirefoxSchema) &&
           addFirefoxVisits(db, visits);
}

// A Chromium-family History file holding `urls`, one visit each.
inline bool makeChromiumHistory(const QString& path, const QList<ChromiumUrl>& urls) {
    Database db(path);
    // BEGIN comes after the schema, so the tables remain even when the inserts are rolled back.
    if (!db.exec(kChromiumSchema) || !db.exec("BEGIN")) {
        return false;
    }
    sqlite3_stmt* url = nullptr;
    sqlite3_stmt* visit = nullptr;
    // The visit statement takes its url id from last_insert_rowid(), so it must step straight
    // after the urls insert of the same address. Unlike the Firefox builder, a repeated address
    // gets a second urls row.
    bool ok = sqlite3_prepare_v2(db.handle(),
                                 "INSERT INTO urls (url, title, visit_count, typed_count, "
                                 "last_visit_time, hidden) VALUES (?1, ?1, 1, ?2, ?3, 0)",
                                 -1, &url, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db.handle(),
                                 "INSERT INTO visits (url, visit_time, from_visit, transition, "
                                 "segment_id) VALUES (last_insert_rowid(), ?1, 0, ?2, 0)",
                                 -1, &visit, nullptr) == SQLITE_OK;
    for (const ChromiumUrl& u : urls) {
        if (!ok) {
            break;
        }
        const QByteArray text = u.url.toUtf8();
        // The urls row and its visit both carry this shifted time.
        const qint64 time = u.time + kChromiumEpochOffset;
        sqlite3_bind_text(url, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(url, 2, u.typedCount);
        sqlite3_bind_int64(url, 3, time);
        ok = sqlite3_step(url) == SQLITE_DONE;
        sqlite3_reset(url);
        sqlite3_bind_int64(visit, 1, time);
        // 1: typed, 0: a link followed (the core of the transition value).
        sqlite3_bind_int(visit, 2, u.typedCount > 0 ? 1 : 0);
        // Skipped when the urls insert failed, as last_insert_rowid() would then name the previous
        // address.
        ok = ok && sqlite3_step(visit) == SQLITE_DONE;
        sqlite3_reset(visit);
    }
    sqlite3_finalize(url);
    sqlite3_finalize(visit);
    return db.exec(ok ? "COMMIT" : "ROLLBACK") && ok;
}

// `count` addresses, 1 in 10 typed, for a large history.
inline QList<FirefoxVisit> manyFirefoxVisits(int count) {
    QList<FirefoxVisit> visits;
    visits.reserve(count);
    // The page number i makes every address distinct, so each visit gets its own place; hosts
    // repeat every 997 addresses. Times start at 1'600'000'000'000'000 µs and step one second: i =
    // 1000 gives site3, page 1000, time 1'600'001'000'000'000, typed.
    for (int i = 0; i < count; ++i) {
        visits.append({QStringLiteral("https://site%1.example.org/page/%2").arg(i % 997).arg(i),
                       1'600'000'000'000'000LL + i * 1'000'000LL, i % 10 == 0 ? 2 : 1});
    }
    return visits;
}

// Like manyFirefoxVisits with 991 hosts: every tenth address has typedCount 1 and so a typed
// visit, the rest 0 and a followed link; i = 25 gives host25, item 25, time 1'600'025'000'000'000,
// not typed.
inline QList<ChromiumUrl> manyChromiumUrls(int count) {
    QList<ChromiumUrl> urls;
    urls.reserve(count);
    for (int i = 0; i < count; ++i) {
        urls.append({QStringLiteral("https://host%1.example.net/item/%2").arg(i % 991).arg(i),
                     1'600'000'000'000'000LL + i * 1'000'000LL, i % 10 == 0 ? 1 : 0});
    }
    return urls;
}

}  // namespace pinleaf::test
