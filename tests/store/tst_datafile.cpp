// The data file: what is written reads back unchanged, files that are not ours are refused
// without being touched, and files of other versions are read and written as they must be.

#include "DataFileFixtures.h"

class TestDataFile : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void readsFileMadeByAnotherTool();
    void writesDocumentedLayout();

    void refusesUnreadableFile_data();
    void refusesUnreadableFile();

    void valuesKeptAsStored();
    void rowsHandedOverAsStored();
    void stampTellsVersionsApart();
    void versionOneFileGetsStampsAtFirstWrite();
    void newerFileIsNeverWrittenInPlace();
    void structureCheckedAfterUncleanEnd_data();
    void structureCheckedAfterUncleanEnd();

  private:
    std::unique_ptr<QTemporaryDir> tmp_;
    QString dir_;   // a folder with a non-ASCII name inside tmp_
    QString file_;  // dir_/Pinleaf.cds
};

void TestDataFile::init() {
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    dir_ = tmp_->filePath(QStringLiteral("Notizen ü"));
    QVERIFY(QDir().mkpath(dir_));
    file_ = dir_ + QStringLiteral("/Pinleaf.cds");
}

void TestDataFile::cleanup() {
    df::setWriteProgressHookForTesting({});
    tmp_.reset();
}

// ---- Round trip ---------------------------------------------------------------------------------

void TestDataFile::roundTrip_data() {
    QTest::addColumn<Records>("records");

    QTest::newRow("no records") << Records{};
    QTest::newRow("every field null") << Records{Record(MessageFieldCount)};
    QTest::newRow("every field set, extremes and non-ASCII") << Records{
        message(-32768, QStringLiteral("Grüße ™ – 日本 🎉"),
                QStringLiteral("Zeile 1\nZeile 2\r\n\ttab ‘quoted’ \"double\" 'single' 🙂"),
                QDate(2024, 2, 29), QStringLiteral("23:59:59"),
                QStringLiteral("https://example.org/ä?x=1&y=2"), true, false),
        message(32767, QString(50, QChar(u'W')), QString(200000, QChar(u'm')), zeroDate(),
                QStringLiteral("00:00:00"), QStringLiteral("mailto:a@b.c"), false, true),
        message(0, QStringLiteral("first of the millennium"), null, QDate(1, 1, 1), null, null,
                true, true),
        message(-1, QStringLiteral("last day"), null, QDate(9999, 12, 31), null, null, false,
                false),
    };

    // Nulls in every position, numbers out of order and repeated: the file order is kept,
    // not any order of the values.
    Records mixed;
    for (int i = 0; i < 40; ++i) {
        Record r = message(7 - i % 5, QStringLiteral("t%1").arg(i), QStringLiteral("m%1").arg(i),
                           QDate(2023, 1 + i % 12, 1 + i % 28), QStringLiteral("10:%1").arg(i),
                           QStringLiteral("u%1").arg(i), i % 2 == 0, i % 3 == 0);
        r[i % MessageFieldCount] = null;
        mixed.push_back(r);
    }
    mixed.push_back(
        message(1, QString(""), QString(""), null, QString(""), QString(""), null, null));
    QTest::newRow("nulls in every position, file order kept") << mixed;
}

void TestDataFile::roundTrip() {
    QFETCH(Records, records);
    df::write(file_, records);
    COMPARE_RECORDS(df::read(file_), records);
}

// A file built by hand in the documented layout reads in seq order, gaps allowed, and reading
// leaves it and its folder exactly as they were.
void TestDataFile::readsFileMadeByAnotherTool() {
    makeDatabase(file_, layoutSql() +
                            "INSERT INTO messages VALUES (30, 3, 'third', NULL, NULL, NULL, NULL, "
                            "NULL, NULL);"
                            "INSERT INTO messages VALUES (2, 1, 'first', 'body', '2024-12-31', "
                            "'08:00:00', 'https://x.org', 1, 0);"
                            "INSERT INTO messages VALUES (17, NULL, 'Straße', NULL, '1899-12-30', "
                            "NULL, NULL, 0, 1);");
    ageFile(file_);
    const QByteArray before = fileBytes(file_);
    const QStringList entries = listing(tmp_->path());

    COMPARE_RECORDS(
        df::read(file_),
        (Records{
            message(1, QStringLiteral("first"), QStringLiteral("body"), QDate(2024, 12, 31),
                    QStringLiteral("08:00:00"), QStringLiteral("https://x.org"), true, false),
            message(null, QStringLiteral("Straße"), null, zeroDate(), null, null, false, true),
            message(3, QStringLiteral("third"), null, null, null, null, null, null),
        }));

    QCOMPARE(fileBytes(file_), before);
    QCOMPARE(statOf(file_).st_mtim.tv_sec, time_t(1000000000));
    QCOMPARE(listing(tmp_->path()), entries);
}

void TestDataFile::writesDocumentedLayout() {
    df::write(file_, {message(-5, QStringLiteral("Hi ü"), null, QDate(2024, 2, 29),
                              QStringLiteral("08:15:00"), null, true, false),
                      Record(MessageFieldCount)});

    sqlite3* db = nullptr;
    QCOMPARE(
        sqlite3_open_v2(QFile::encodeName(file_).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    auto closer = qScopeGuard([db] { sqlite3_close(db); });
    auto rows = [db](const char* sql) {
        QStringList result;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return QStringList{QString::fromUtf8(sqlite3_errmsg(db))};
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList columns;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                columns << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)));
            result << columns.join(u'|');
        }
        sqlite3_finalize(stmt);
        return result;
    };

    QCOMPARE(rows("PRAGMA application_id"), QStringList{QString::number(df::kApplicationId)});
    QCOMPARE(rows("PRAGMA user_version"), QStringList{QString::number(df::kFormatVersion)});
    const QStringList marker = rows("SELECT key, value FROM pinleaf ORDER BY key");
    QCOMPARE(marker.size(), 4);
    QCOMPARE(marker[0], QStringLiteral("changes|1"));
    QCOMPARE(marker[1], QStringLiteral("format|Pinleaf data file"));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^generation\\|[0-9a-f]+$")).match(marker[2]).hasMatch(),
        qPrintable(marker[2]));
    QCOMPARE(marker[3], QStringLiteral("version|2"));
    QCOMPARE(rows("SELECT seq, quote(NUMBER), quote(TITLE), quote(MESSAGE), quote(DATE), "
                  "quote(TIME), quote(URL), quote(LOCKED), quote(FINISHED) "
                  "FROM messages ORDER BY seq"),
             (QStringList{
                 QStringLiteral("1|-5|'Hi ü'|NULL|'2024-02-29'|'08:15:00'|NULL|1|0"),
                 QStringLiteral("2|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL"),
             }));
}

// ---- Files that are not ours --------------------------------------------------------------------

void TestDataFile::refusesUnreadableFile_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    const QString damaged = QStringLiteral("the file is damaged or incomplete");
    const QString foreign = QStringLiteral("another program's database");
    const QByteArray good = pinleafBytes(manyRecords(300));
    QVERIFY(good.size() > 8 * 4096);

    QByteArray lastPageOverwritten = good;
    lastPageOverwritten.replace(good.size() - 4096, 4096, QByteArray(4096, '\xA5'));

    auto withRow = [](const QByteArray& values) {
        return databaseBytes(layoutSql() + "INSERT INTO messages VALUES (1, " + values + ");");
    };

    QTest::newRow("missing") << false << QByteArray() << QStringLiteral("does not exist");
    QTest::newRow("empty") << true << QByteArray() << QStringLiteral("the file is empty");
    QTest::newRow("text file") << true << QByteArray("Shopping: milk, bread\n")
                               << QStringLiteral("not a Pinleaf data file");
    QTest::newRow("another program's database")
        << true
        << databaseBytes(
               "CREATE TABLE contacts(name TEXT); INSERT INTO contacts "
               "VALUES ('Ann');")
        << foreign;
    QTest::newRow("our id but no marker tables")
        << true
        << databaseBytes("PRAGMA application_id = " + QByteArray::number(df::kApplicationId) +
                         "; PRAGMA user_version = 1; CREATE TABLE t(x);")
        << foreign;
    QTest::newRow("newer format") << true << databaseBytes(layoutSql(df::kFormatVersion + 1))
                                  << QStringLiteral("newer version of Pinleaf");
    QTest::newRow("write-ahead log")
        << true << databaseBytes(layoutSql() + "PRAGMA journal_mode = WAL;")
        << QStringLiteral("write-ahead log");
    QTest::newRow("cut off inside the header") << true << good.left(60) << damaged;
    QTest::newRow("cut off part-way") << true << good.left(good.size() / 2 + 100) << damaged;
    QTest::newRow("page overwritten") << true << lastPageOverwritten << damaged;
    QTest::newRow("date that is no date")
        << true << withRow("1, 't', NULL, '2023-02-29', NULL, NULL, 0, 0") << damaged;
    QTest::newRow("number beyond 16 bits")
        << true << withRow("32768, 't', NULL, NULL, NULL, NULL, 0, 0") << damaged;
    QTest::newRow("flag other than 0 or 1")
        << true << withRow("1, 't', NULL, NULL, NULL, NULL, 2, 0") << damaged;
    // Text is never mended on the way in: a title that is not UTF-8 refuses the file.
    QTest::newRow("text that is not UTF-8")
        << true << withRow("1, CAST(x'4869ff21' AS TEXT), NULL, NULL, NULL, NULL, 0, 0")
        << QStringLiteral("not valid UTF-8");
}

void TestDataFile::refusesUnreadableFile() {
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    if (present) {
        putFile(file_, content);
        ageFile(file_);
    }
    const QStringList entries = listing(tmp_->path());

    QString message;
    try {
        df::read(file_);
        QFAIL("the file was read");
    } catch (const DataFileError& e) {
        message = QString::fromUtf8(e.what());
    }
    // The message names the file as "/.../" and its name.
    const QString opening =
        QStringLiteral("Cannot open the data file ‘/.../%1’: ").arg(QFileInfo(file_).fileName());
    QVERIFY2(message.startsWith(opening), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY2(message.endsWith(u'.'), qPrintable(message));

    QCOMPARE(listing(tmp_->path()), entries);  // nothing created beside it
    if (present) {
        QCOMPARE(fileBytes(file_), content);
        QCOMPARE(statOf(file_).st_mtim.tv_sec, time_t(1000000000));
    }
}

// ---- Stored values and versions -----------------------------------------------------------------

void TestDataFile::valuesKeptAsStored() {
    // A title longer than the field (another tool, an older version) reads back whole.
    const QString longTitle(80, u'x');
    df::write(file_, {simple(1, longTitle)});
    QCOMPARE(std::get<QString>(df::read(file_)[0][TITLE]), longTitle);

    // A text that begins with U+FEFF keeps it: it is a character of the text, not a mark.
    const QString marked = QStringLiteral("\uFEFFtitle");
    df::write(file_, {simple(1, marked)}, 1, {{QStringLiteral("edit"), simple(2, marked)}});
    QCOMPARE(std::get<QString>(df::read(file_)[0][TITLE]), marked);
    QCOMPARE(std::get<QString>(df::load(file_).unsaved.at(0).record[TITLE]), marked);
}

// Reading row by row hands over what load() gives: the same values (an empty text as an empty
// text), in file order, with each row's place.
void TestDataFile::rowsHandedOverAsStored() {
    Records records = manyRecords(50);
    records[3][TITLE] = QString("");
    records[4] = Record(MessageFieldCount);
    records[5][MESSAGE] = QStringLiteral("\U0001F600 \uFEFF");
    const std::vector<qint64> seqs = [] {
        std::vector<qint64> s;
        for (int i = 0; i < 50; ++i) s.push_back(10 + 3 * i);
        return s;
    }();
    df::write(file_, records, 4, {{QStringLiteral("edit"), simple(9, QStringLiteral("kept"))}},
              seqs);

    Records handed;
    std::vector<qint64> places;
    const df::Contents contents = df::load(file_, [&](qint64 seq, const df::StoredRow& row) {
        places.push_back(seq);
        handed.push_back(df::toRecord(row));
    });
    QVERIFY(contents.records.empty());
    QCOMPARE(places, seqs);
    QCOMPARE(difference(handed, records), QString());
    QCOMPARE(difference(handed, df::read(file_)), QString());
    QCOMPARE(contents.unsaved.size(), std::size_t(1));
    QCOMPARE(contents.stamp.changes, qint64(4));
}

void TestDataFile::stampTellsVersionsApart() {
    const df::FileStamp first = df::write(file_, {simple(1, QStringLiteral("a"))}, 3);
    QCOMPARE(df::currentStamp(file_), std::optional<df::FileStamp>(first));
    QCOMPARE(df::load(file_).stamp, first);

    // Another writer with the same counter and size is still another version.
    const df::FileStamp second = df::write(file_, {simple(1, QStringLiteral("b"))}, 3);
    QVERIFY(second != first);
    QCOMPARE(df::currentStamp(file_), std::optional<df::FileStamp>(second));

    // A copy brought back with the old time and size (a sync tool) differs by its generation.
    const QByteArray old = pinleafBytes({simple(1, QStringLiteral("a"))});
    putFile(file_, old);
    QVERIFY(df::currentStamp(file_) != std::optional<df::FileStamp>(second));

    QFile::remove(file_);
    QCOMPARE(df::currentStamp(file_), std::nullopt);
}

void TestDataFile::versionOneFileGetsStampsAtFirstWrite() {
    // Two identical twins and one other message, as an earlier Pinleaf wrote them.
    makeDatabase(file_, layoutSql(1) +
                            "INSERT INTO messages VALUES (1, 1, 'same', NULL, NULL, NULL, NULL, "
                            "NULL, NULL);"
                            "INSERT INTO messages VALUES (2, 1, 'same', NULL, NULL, NULL, NULL, "
                            "NULL, NULL);"
                            "INSERT INTO messages VALUES (3, 2, 'other', NULL, NULL, NULL, NULL, "
                            "NULL, NULL);");
    const QByteArray before = fileBytes(file_);
    const df::Contents old = df::load(file_);
    QCOMPARE(old.formatVersion, 1);
    QCOMPARE(fileBytes(file_), before);
    // Identities from the contents: the same on any computer that reads this file, and
    // distinct even for twins.
    QCOMPARE(old.stamps.size(), std::size_t(3));
    QSet<QString> ids;
    for (const auto& [seq, stamp] : old.stamps) {
        QVERIFY2(stamp.id.startsWith(QStringLiteral("legacy/")), qPrintable(stamp.id));
        QVERIFY(stamp.versions.empty());
        ids.insert(stamp.id);
    }
    QCOMPARE(ids.size(), 3);
    const QString copy = QDir(dir_).filePath(QStringLiteral("copy.cds"));
    QVERIFY(QFile::copy(file_, copy));
    QCOMPARE(df::load(copy).stamps, old.stamps);

    // The first write raises the format and stores every stamp, the changed one raised.
    {
        TClientDataSet table;
        table.SetFileName(file_);
        table.SetInstallationId(QStringLiteral("laptop"));
        table.SetClockForTesting([] { return qint64(1700000000000); });
        table.Open();
        table.Last();
        table.Edit();
        table.FieldByName(QStringLiteral("TITLE")).SetAsString(QStringLiteral("changed"));
        table.Post();
        table.First();
        table.Delete();
        table.SaveChanges();
    }
    const df::Contents now = df::load(file_);
    QCOMPARE(now.formatVersion, 2);
    QCOMPARE(now.stamps.size(), std::size_t(2));
    QCOMPARE(now.stamps.at(2), old.stamps.at(2));
    const df::MessageStamp changed = now.stamps.at(3);
    QCOMPARE(changed.id, old.stamps.at(3).id);
    QCOMPARE(changed.changed, qint64(1700000000000));
    QCOMPARE(changed.changedBy, QStringLiteral("laptop"));
    QCOMPARE(changed.versions, (df::Versions{{QStringLiteral("laptop"), 1}}));
    QCOMPARE(now.deletions,
             (std::vector<df::DeletionRecord>{{old.stamps.at(1).id, 1700000000000, {}}}));
}

void TestDataFile::newerFileIsNeverWrittenInPlace() {
    makeDatabase(file_, layoutSql(df::kFormatVersion + 1) +
                            "INSERT INTO messages VALUES (1, 1, 'future', NULL, NULL, NULL, "
                            "NULL, NULL, NULL);");
    const QByteArray before = fileBytes(file_);
    df::RowChanges rows;
    rows.upserted.emplace_back(2, simple(2, QStringLiteral("ours")));
    for (const auto& attempt : std::vector<std::function<void()>>{
             [&] { df::update(file_, rows, 2, {}); },
             [&] {
                 df::keepUnsaved(file_, QStringLiteral("edit"), simple(3, QStringLiteral("t")));
             },
         }) {
        try {
            attempt();
            QFAIL("the file was written");
        } catch (const DataFileError& e) {
            QVERIFY2(
                QString::fromUtf8(e.what()).contains(QStringLiteral("newer version of Pinleaf")),
                e.what());
        }
        QCOMPARE(fileBytes(file_), before);
    }
}

void TestDataFile::structureCheckedAfterUncleanEnd_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("checked");
    QTest::newRow("never ended cleanly") << "nothing" << true;
    QTest::newRow("clean end") << "clean end" << false;
    QTest::newRow("clean end, then changed by another program") << "changed" << true;
    QTest::newRow("clean end, mark damaged") << "damaged mark" << true;
}

void TestDataFile::structureCheckedAfterUncleanEnd() {
    QFETCH(QString, before);
    const df::FileStamp stamp = df::write(file_, {simple(1, QStringLiteral("a"))});
    if (before != QLatin1String("nothing")) {
        df::markCleanEnd(file_, stamp);
        QVERIFY(QFile::exists(df::cleanEndMark(file_)));
    }
    if (before == QLatin1String("changed")) {
        df::write(file_, {simple(1, QStringLiteral("b"))});
    } else if (before == QLatin1String("damaged mark")) {
        QVERIFY(QFile::resize(df::cleanEndMark(file_), 3));
    }
    const auto load = [this] {
        return df::load(
            file_, [](qint64, const df::StoredRow&) {}, df::StructureCheck::AfterUncleanEnd);
    };
    const int checks = df::structureChecksForTesting();
    load();
    QTEST(df::structureChecksForTesting() > checks, "checked");
    // The opening takes the mark: should this use end in a crash, the next opening checks.
    QVERIFY(!QFile::exists(df::cleanEndMark(file_)));
    load();
    QCOMPARE(df::structureChecksForTesting(),
             checks + (before == QLatin1String("clean end") ? 1 : 2));
    // Other openings check whatever the mark says.
    df::markCleanEnd(file_, *df::currentStamp(file_));
    const int always = df::structureChecksForTesting();
    df::load(file_);
    QCOMPARE(df::structureChecksForTesting(), always + 1);
}

QTEST_GUILESS_MAIN(TestDataFile)
#include "tst_datafile.moc"
