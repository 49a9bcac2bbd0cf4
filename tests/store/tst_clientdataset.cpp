// The message table: navigation over the visible records, orders, FindKey, and editing with
// its finishing rule and events.

#include "TableFixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

// Each slot with a _data partner runs once per row that the partner adds, reading the row with
// QFETCH.
class TestClientDataSet : public QObject {
    Q_OBJECT

  private slots:
    // Navigation and orders
    void navigation_data();
    void navigation();
    void eofAndBof();
    void emptyView();
    void orders_data();
    void orders();
    void indexChangeKeepsCurrent();
    void indexSettings();
    void ordersFollowChanges();
    void findKey_data();
    void findKey();
    void findKeyNeedsOrder();

    // Editing
    void editOnEmptyViewInserts_data();
    void editOnEmptyViewInserts();
    void finishEditBeforeOperation_data();
    void finishEditBeforeOperation();
    void insertPostAndCancel();
    void deleteRecord_data();
    void deleteRecord();
    void deleteWhileEditing();
    void insertRecord();
    // The trailing underscore avoids the name signals, which Qt defines as a macro.
    void signals_();

  private:
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(S(name)); }
};

// ---- Navigation and orders --------------------------------------------------------------

void TestClientDataSet::navigation_data() {
    // Filters hide records, but a null NUMBER passes both comparisons: in the last row r1 and r3
    // (5) and r7 (7) are hidden, while r4 with no number stays.
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("visible");
    QTest::newRow("all") << "" << QStringList{"r1", "r2", "r3", "r4", "r5", "r6", "r7"};
    QTest::newRow("middle ones hidden")
        << "(NUMBER <> 2) AND (NUMBER <> 9)" << QStringList{"r1", "r3", "r4", "r5", "r7"};
    QTest::newRow("first and last hidden, null number seen")
        << "(NUMBER <> 5) AND (NUMBER <> 7)" << QStringList{"r2", "r4", "r5", "r6"};
}

void TestClientDataSet::navigation() {
    QFETCH(QString, filter);
    QFETCH(QStringList, visible);
    TClientDataSet table;
    fill(table);
    table.SetFilter(filter);
    // RecordCount counts only the records the filter leaves visible.
    QCOMPARE(table.RecordCount(), visible.size());
    QCOMPARE(walk(table), visible);
    // Walking back must give the same records reversed, so Prior skips hidden records just as Next
    // does.
    QCOMPARE(walkBack(table), reversed(visible));
}

// Eof turns true only after Next fails to move past the last record, and Bof only after Prior
// fails before the first; First clears both.
void TestClientDataSet::eofAndBof() {
    TClientDataSet table;
    fill(table, {sample()[0], sample()[1], sample()[2]});
    EventLog log;
    log.attach(table);

    table.Last();
    QCOMPARE(current(table), S("r3"));
    QVERIFY(!table.Eof());
    table.Next();  // tries to pass the last record: stays put
    QCOMPARE(current(table), S("r3"));
    QVERIFY(table.Eof());
    table.Prior();
    QCOMPARE(current(table), S("r2"));
    QVERIFY(!table.Eof());
    table.Prior();
    QVERIFY(!table.Bof());
    table.Prior();  // tries to pass the first
    QCOMPARE(current(table), S("r1"));
    QVERIFY(table.Bof());
    table.First();
    QVERIFY(!table.Bof());
    QVERIFY(!table.Eof());
    // Six navigation calls give six AfterScroll events, so the event fires even on the calls that
    // leave the record where it was.
    QCOMPARE(log.count("AfterScroll"), 6);
}

void TestClientDataSet::emptyView() {
    TClientDataSet table;
    // A table not yet created throws on navigation, yet RecordCount gives 0.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.First());
    QCOMPARE(table.RecordCount(), 0);
    table.CreateDataSet();
    QVERIFY(table.IsEmpty());
    table.First();
    // On an empty open table Eof and Bof are both true and the current record is an empty Record.
    QVERIFY(table.Eof());
    QVERIFY(table.Bof());
    table.Next();
    QVERIFY(table.Eof());
    QCOMPARE(table.CurrentRecord(), Record{});
}

void TestClientDataSet::orders_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<QStringList>("urls");
    // Nulls first ascending and last descending; equal keys in file order both ways; text by
    // code point ("A" < "B" < "a" < U+FF01 < U+1F600).
    QTest::newRow("file order") << "" << QStringList{"r1", "r2", "r3", "r4", "r5", "r6", "r7"};
    // Descending keeps ties in file order, r1 before r3, and puts the null title of r5 last.
    QTest::newRow("TitleDe") << "TitleDe" << QStringList{"r6", "r7", "r2", "r1", "r3", "r4", "r5"};
    // Ascending puts r5's null title first. U+1F600 sorts after U+FF01 although its first UTF-16
    // unit is lower, which shows that text is compared by code point, not by UTF-16 unit.
    QTest::newRow("TITLE") << "+TITLE" << QStringList{"r5", "r4", "r1", "r3", "r2", "r7", "r6"};
    QTest::newRow("NumberAs") << "NumberAs"
                              << QStringList{"r4", "r5", "r2", "r1", "r3", "r7", "r6"};
    QTest::newRow("NumberDe") << "NumberDe"
                              << QStringList{"r6", "r7", "r1", "r3", "r2", "r5", "r4"};
    // r2 has no date and comes first; r1 and r4 share 2024-01-02 and stay in file order.
    QTest::newRow("DATE") << "+DATE" << QStringList{"r2", "r7", "r3", "r1", "r4", "r6", "r5"};
    QTest::newRow("DateDe") << "DateDe" << QStringList{"r5", "r6", "r1", "r4", "r3", "r7", "r2"};
    QTest::newRow("TIME") << "+TIME" << QStringList{"r3", "r7", "r2", "r5", "r1", "r6", "r4"};
    QTest::newRow("TimeDe") << "TimeDe" << QStringList{"r4", "r1", "r6", "r2", "r5", "r7", "r3"};
    // Null first, then false in file order (r2, r4, r6, r7), then true (r1, r3).
    QTest::newRow("flags") << "+LOCKED" << QStringList{"r5", "r2", "r4", "r6", "r7", "r1", "r3"};
}

void TestClientDataSet::orders() {
    QFETCH(QString, order);
    QFETCH(QStringList, urls);
    TClientDataSet table;
    fill(table);
    addIndexes(table);
    // A leading '+' sets a temporary order on a field; anything else selects a named index.
    putOrder(table, order);
    QCOMPARE(walk(table), urls);
    QCOMPARE(walkBack(table), reversed(urls));
}

// Changing the order keeps the current record, and Next then follows the new order: in NumberDe r3
// is followed by r2, by TIME r2 is followed by r5, and in file order r5 is followed by r6.
void TestClientDataSet::indexChangeKeepsCurrent() {
    TClientDataSet table;
    fill(table);
    addIndexes(table);
    QVERIFY(goTo(table, S("r3")));
    table.SetIndexName(S("NumberDe"));
    QCOMPARE(current(table), S("r3"));
    table.Next();
    QCOMPARE(current(table), S("r2"));
    table.SetIndexFieldNames(S("TIME"));
    QCOMPARE(current(table), S("r2"));
    table.Next();
    QCOMPARE(current(table), S("r5"));
    table.SetIndexName(QString());
    QCOMPARE(current(table), S("r5"));
    table.Next();
    QCOMPARE(current(table), S("r6"));
}

void TestClientDataSet::indexSettings() {
    TClientDataSet table;
    fill(table);
    addIndexes(table);
    QCOMPARE(table.IndexNames(),
             (QStringList{"TitleDe", "NumberAs", "NumberDe", "DateDe", "TimeDe"}));
    table.SetIndexFieldNames(S("TIME"));
    // Setting one kind of order clears the other.
    table.SetIndexName(S("NumberDe"));
    QCOMPARE(table.IndexFieldNames(), QString());
    table.SetIndexFieldNames(S("TIME"));
    QCOMPARE(table.IndexName(), QString());

    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.SetIndexName(S("TitleAs")));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.SetIndexFieldNames(S("COLOUR")));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.AddIndex(S("X"), S("COLOUR"), false));
    // The rejected settings leave the order that was in force.
    QCOMPARE(table.IndexFieldNames(), S("TIME"));

    // The named indexes belong to the open table: reopening needs them added again.
    table.Close();
    // Close drops the named indexes, so addIndexes must be called after every opening.
    QCOMPARE(table.IndexNames(), QStringList());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.SetIndexName(S("NumberAs")));
}

void TestClientDataSet::ordersFollowChanges() {
    TClientDataSet table;
    fill(table);
    addIndexes(table);
    table.SetIndexName(S("TimeDe"));
    // Building both orders before the changes checks that a built order is updated rather than
    // kept as it was.
    table.SetIndexName(S("NumberAs"));  // both orders now built

    table.InsertRecord(message(3, S("C"), {}, S("09:00:00"), "r8"));
    QVERIFY(goTo(table, S("r1")));
    table.Edit();
    table.FieldByName(S("NUMBER")).SetAsInteger(10);
    table.Post();
    QVERIFY(goTo(table, S("r7")));
    table.Edit();
    table.FieldByName(S("TIME")).SetAsString(S("13:00:00"));
    table.Post();
    QVERIFY(goTo(table, S("r5")));
    table.Delete();

    // NumberAs after the changes: r4 with no number first, r8 (3) between r2 (2) and r3 (5), and
    // r1 last with its new 10; r5 is gone.
    QCOMPARE(walk(table), (QStringList{"r4", "r2", "r8", "r3", "r7", "r6", "r1"}));
    table.SetIndexName(S("TimeDe"));
    // In TimeDe r7 moves to 13:00, ahead of the 12:30 pair r1 and r6, which stay in file order; r3
    // with no time comes last.
    QCOMPARE(walk(table), (QStringList{"r4", "r7", "r1", "r6", "r8", "r2", "r3"}));
    QCOMPARE(walkBack(table), (QStringList{"r3", "r2", "r8", "r6", "r1", "r7", "r4"}));
}

void TestClientDataSet::findKey_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<FieldValue>("key");
    QTest::addColumn<QString>("found");  // "" when not found
    // r1 and r3 both have NUMBER 5; r1 is found in both directions because ties keep file order.
    QTest::newRow("number, first of equal keys") << "NumberAs"
                                                 << "" << FieldValue(5) << "r1";
    QTest::newRow("number descending, first of equal keys") << "NumberDe"
                                                            << "" << FieldValue(5) << "r1";
    QTest::newRow("no such number") << "NumberAs"
                                    << "" << FieldValue(8) << "";
    // r6 holds 9 but is hidden, so the search fails.
    QTest::newRow("hidden record") << "NumberAs"
                                   << "(NUMBER <> 9)" << FieldValue(9) << "";
    QTest::newRow("time") << "+TIME"
                          << "" << FieldValue(S("08:00:00")) << "r2";
    // r2 also has 08:00:00 but is hidden by the filter, so the visible r5 is found.
    QTest::newRow("time, first visible of equal keys")
        << "+TIME"
        << "(NUMBER <> 2)" << FieldValue(S("08:00:00")) << "r5";
    // A key must equal the whole field; "08:00" matches no time.
    QTest::newRow("part of a time is no match") << "TimeDe"
                                                << "" << FieldValue(S("08:00")) << "";
    QTest::newRow("title, case counts") << "TitleDe"
                                        << "" << FieldValue(S("b")) << "";
    QTest::newRow("title") << "TitleDe"
                           << "" << FieldValue(S("a")) << "r2";
    QTest::newRow("date") << "DateDe"
                          << "" << FieldValue(QDate(2024, 1, 2)) << "r1";
}

void TestClientDataSet::findKey() {
    QFETCH(QString, order);
    QFETCH(QString, filter);
    QFETCH(FieldValue, key);
    QFETCH(QString, found);
    TClientDataSet table;
    fill(table);
    addIndexes(table);
    table.SetFilter(filter);
    putOrder(table, order);
    // Starting at r7 shows that a failed search leaves the current record where it was.
    QVERIFY(goTo(table, S("r7")));
    EventLog log;
    log.attach(table);

    QCOMPARE(table.FindKey(key), !found.isEmpty());
    QCOMPARE(current(table), found.isEmpty() ? S("r7") : found);
    // AfterScroll fires once on a successful search and not at all on a failed one.
    QCOMPARE(log.count("AfterScroll"), found.isEmpty() ? 0 : 1);
}

void TestClientDataSet::findKeyNeedsOrder() {
    TClientDataSet table;
    fill(table);
    // Without an order in force FindKey throws.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.FindKey(FieldValue(5)));
    addIndexes(table);
    table.SetIndexName(S("NumberAs"));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.FindKey(FieldValue(S("five"))));
    // r7 is current because fill inserted it last, and neither failed call moved it; a text key
    // against the integer NUMBER order is rejected.
    QCOMPARE(current(table), S("r7"));
}

// ---- Editing ----------------------------------------------------------------------------

void TestClientDataSet::editOnEmptyViewInserts_data() {
    QTest::addColumn<bool>("hiddenRecord");
    QTest::addColumn<QString>("title");  // "": posted blank, as the exit save does
    QTest::newRow("no records") << false << "first";
    QTest::newRow("every record hidden") << true << "first";
    QTest::newRow("no records, blank record posted") << false << "";
}

void TestClientDataSet::editOnEmptyViewInserts() {
    QFETCH(bool, hiddenRecord);
    QFETCH(QString, title);
    TClientDataSet table;
    fill(table, hiddenRecord ? std::vector<Record>{message(3, S("T"), {}, {}, "r1")}
                             : std::vector<Record>{});
    // The filter hides the one record of the second row, so in both cases nothing is visible when
    // Edit is called.
    table.SetFilter(S("(NUMBER <> 3)"));
    EventLog log;
    log.attach(table);
    table.Edit();
    // Edit on an empty view switches to inserting a blank record of MessageFieldCount nulls and
    // fires AfterInsert only.
    QCOMPARE(table.State(), DataSetState::Insert);
    QCOMPARE(log.events, QStringList{"AfterInsert"});
    QCOMPARE(table.CurrentRecord(), Record(MessageFieldCount));
    if (!title.isEmpty()) {
        table.FieldByName(S("TITLE")).SetAsString(title);
    }
    table.Post();
    // The new record has a null NUMBER, which passes the filter, so it is counted even where the
    // hidden r1 also exists.
    QCOMPARE(table.RecordCount(), 1);
    QCOMPARE(table.FieldByName(S("TITLE")).AsString(), title);
    QCOMPARE(table.FieldByName(S("NUMBER")).IsNull(), true);
}

void TestClientDataSet::finishEditBeforeOperation_data() {
    QTest::addColumn<Op>("op");
    QTest::addColumn<bool>("insert");   // an insert instead of an edit of r2
    QTest::addColumn<bool>("changed");  // a field was written
    // Each operation is tried after an edit of r2, with and without a written field; inserts are
    // tried with Next only.
    const std::pair<const char*, Op> ops[] = {
        {"First", Op::First},
        {"Last", Op::Last},
        {"Next", Op::Next},
        {"Prior", Op::Prior},
        {"FindKey", Op::FindKey},
        {"IndexName", Op::IndexName},
        {"IndexFieldNames", Op::IndexFieldNames},
        {"Filter", Op::Filter},
        {"Edit", Op::Edit},
    };
    for (const auto& [name, op] : ops) {
        QTest::addRow("%s after a change", name) << op << false << true;
        QTest::addRow("%s without a change", name) << op << false << false;
    }
    QTest::newRow("Next after a changed insert") << Op::Next << true << true;
    QTest::newRow("Next after a blank insert") << Op::Next << true << false;
}

void TestClientDataSet::finishEditBeforeOperation() {
    QFETCH(Op, op);
    QFETCH(bool, insert);
    QFETCH(bool, changed);
    TClientDataSet table;
    fill(table);
    addIndexes(table);
    // NumberAs gives FindKey(7) an order to search.
    table.SetIndexName(S("NumberAs"));
    QVERIFY(goTo(table, S("r2")));
    if (insert) {
        table.Insert();
    } else {
        table.Edit();
    }
    if (changed) {
        table.FieldByName(S("TITLE")).SetAsString(S("edited"));
        // The insert gets URL r8 so it can be found after posting; the edit writes r2's own URL
        // back.
        table.FieldByName(S("URL")).SetAsString(insert ? S("r8") : S("r2"));
    }
    EventLog log;
    // Attached after Edit or Insert, so the log holds only what the operation itself triggers.
    log.attach(table);

    switch (op) {
        case Op::First:
            table.First();
            break;
        case Op::Last:
            table.Last();
            break;
        case Op::Next:
            table.Next();
            break;
        case Op::Prior:
            table.Prior();
            break;
        case Op::FindKey:
            table.FindKey(FieldValue(7));
            break;
        case Op::IndexName:
            table.SetIndexName(S("NumberDe"));
            break;
        case Op::IndexFieldNames:
            table.SetIndexFieldNames(S("TITLE"));
            break;
        case Op::Filter:
            table.SetFilter(S("(NUMBER <> 9)"));
            break;
        case Op::Edit:
            table.Edit();
            break;
    }

    // Each operation first posts the pending edit, but AfterPost fires only when a field was
    // written.
    QCOMPARE(log.count("AfterPost"), changed ? 1 : 0);
    QCOMPARE(table.State(), op == Op::Edit ? DataSetState::Edit : DataSetState::Browse);
    QVERIFY(!table.Modified());
    // Shows that the post made by the operation is final; after Op::Edit this Cancel drops only
    // the new edit.
    table.Cancel();
    const QString url = insert ? S("r8") : S("r2");
    // An unchanged insert is dropped rather than posted, so r8 is missing only in that row.
    QCOMPARE(goTo(table, url), !insert || changed);
    if (!insert || changed) {
        // "a" is r2's title before the edit.
        QCOMPARE(table.FieldByName(S("TITLE")).AsString(), changed ? S("edited") : S("a"));
    }
}

void TestClientDataSet::insertPostAndCancel() {
    TClientDataSet table;
    fill(table);
    addIndexes(table);
    QVERIFY(goTo(table, S("r2")));
    EventLog log;
    log.attach(table);

    // Insert makes the new blank record current at once, before any post.
    table.Insert();
    QCOMPARE(log.events, QStringList{"AfterInsert"});
    table.FieldByName(S("URL")).SetAsString(S("r8"));
    QCOMPARE(current(table), S("r8"));
    table.Cancel();  // the unposted record vanishes, the previous one is current again
    QCOMPARE(table.State(), DataSetState::Browse);
    QCOMPARE(current(table), S("r2"));
    // The cancelled insert left the count at seven.
    QCOMPARE(table.RecordCount(), 7);

    table.SetIndexName(S("NumberAs"));
    table.Insert();
    table.FieldByName(S("URL")).SetAsString(S("r8"));
    table.FieldByName(S("NUMBER")).SetAsInteger(6);
    table.Post();
    QCOMPARE(table.State(), DataSetState::Browse);
    QCOMPARE(current(table), S("r8"));  // the posted record is current, placed by its key
    table.Next();
    // NUMBER 6 places r8 between the two 5s (r1, r3) and r7 in NumberAs.
    QCOMPARE(current(table), S("r7"));
    table.SetIndexName(QString());
    table.Last();  // new records go to the end of the file order
    QCOMPARE(current(table), S("r8"));
    // Post, Cancel and the index change fire no AfterScroll; only Next and Last do.
    QCOMPARE(log.events, (QStringList{"AfterInsert", "AfterInsert", "AfterPost", "AfterScroll",
                                      "AfterScroll"}));
}

void TestClientDataSet::deleteRecord_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QString>("next");
    // NumberDe: r6 r7 r1 r3 r2 r5 r4
    QTest::newRow("first in order") << "NumberDe"
                                    << ""
                                    << "r6"
                                    << "r7";
    // r3 is in the middle of NumberDe, so r2, the record after it, becomes current.
    QTest::newRow("middle goes to next in order") << "NumberDe"
                                                  << ""
                                                  << "r3"
                                                  << "r2";
    QTest::newRow("last in order goes to previous") << "NumberDe"
                                                    << ""
                                                    << "r4"
                                                    << "r5";
    QTest::newRow("last in file order") << ""
                                        << ""
                                        << "r7"
                                        << "r6";
    // With r2 hidden, the visible record after r3 is r5.
    QTest::newRow("next visible") << "NumberDe"
                                  << "(NUMBER <> 2)"
                                  << "r3"
                                  << "r5";
    // With r6 hidden, deleting r7 at the end of file order falls back to r5.
    QTest::newRow("previous visible") << ""
                                      << "(NUMBER <> 9)"
                                      << "r7"
                                      << "r5";
}

void TestClientDataSet::deleteRecord() {
    QFETCH(QString, order);
    QFETCH(QString, filter);
    QFETCH(QString, deleted);
    QFETCH(QString, next);
    TClientDataSet table;
    fill(table);
    addIndexes(table);
    putOrder(table, order);
    table.SetFilter(filter);
    QVERIFY(goTo(table, deleted));
    const int count = table.RecordCount();
    EventLog log;
    log.attach(table);
    QSignalSpy changes(&table, &TClientDataSet::tableChanged);

    table.Delete();
    QCOMPARE(current(table), next);
    QCOMPARE(table.RecordCount(), count - 1);
    // Moving to the neighbouring record after a delete fires no AfterScroll, only AfterDelete, and
    // tableChanged is emitted once.
    QCOMPARE(log.events, QStringList{"AfterDelete"});
    QCOMPARE(changes.count(), 1);
    QVERIFY(!goTo(table, deleted));
}

void TestClientDataSet::deleteWhileEditing() {
    TClientDataSet table;
    fill(table, {sample()[0], sample()[1]});
    EventLog log;
    log.attach(table);

    table.Insert();  // deleting an insert only drops it
    table.FieldByName(S("URL")).SetAsString(S("r8"));
    table.Delete();
    QCOMPARE(table.RecordCount(), 2);
    // r2 stays current, since fill inserted it last.
    QCOMPARE(current(table), S("r2"));
    // Dropping an unposted insert fires no AfterDelete.
    QCOMPARE(log.events, QStringList{"AfterInsert"});

    table.Edit();  // deleting an edit drops the edit and the record
    table.FieldByName(S("TITLE")).SetAsString(S("edited"));
    table.Delete();
    QCOMPARE(table.State(), DataSetState::Browse);
    // r2 was last in file order, so the previous record, r1, becomes current.
    QCOMPARE(current(table), S("r1"));
    QCOMPARE(log.events, (QStringList{"AfterInsert", "AfterDelete"}));

    table.Delete();  // the only record
    QVERIFY(table.IsEmpty());
    QVERIFY(table.Eof());
    QCOMPARE(table.CurrentRecord(), Record{});
    // Delete on an empty table throws.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.Delete());
}

void TestClientDataSet::insertRecord() {
    TClientDataSet table;
    fill(table, {sample()[0], sample()[1]});
    QVERIFY(goTo(table, S("r1")));
    QStringList events;
    // The hooks record the state and URL they see: AfterInsert runs in Insert state on a blank
    // record, AfterPost in Browse with the stored values.
    table.AfterInsert = [&](TClientDataSet& t) {
        events
            << S("AfterInsert %1 '%2'").arg(int(t.State() == DataSetState::Insert)).arg(current(t));
    };
    table.AfterPost = [&](TClientDataSet& t) {
        events
            << S("AfterPost %1 '%2'").arg(int(t.State() == DataSetState::Browse)).arg(current(t));
    };

    // Six values fill the first six fields; LOCKED and FINISHED are left null.
    table.InsertRecord({42, S("T"), S("M"), QDate(2024, 2, 2), S("10:00:00"), S("r9")});
    QCOMPARE(events, (QStringList{"AfterInsert 1 ''", "AfterPost 1 'r9'"}));
    QCOMPARE(table.CurrentRecord(),
             (Record{42, S("T"), S("M"), QDate(2024, 2, 2), S("10:00:00"), S("r9"), {}, {}}));
    table.Last();
    QCOMPARE(current(table), S("r9"));

    // A record with more fields than MessageFieldCount is rejected, and the count stays at three.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.InsertRecord(Record(MessageFieldCount + 1)));
    QCOMPARE(table.RecordCount(), 3);
}

void TestClientDataSet::signals_() {
    TClientDataSet table;
    fill(table, {sample()[0], sample()[1]});
    // dataChanged follows the current record's content, tableChanged the stored data.
    QSignalSpy data(&table, &TClientDataSet::dataChanged);
    QSignalSpy changes(&table, &TClientDataSet::tableChanged);

    table.First();
    // Navigation, starting an edit, each field write and Cancel each emit dataChanged once, giving
    // 1, 2, 4 and 5.
    QCOMPARE(data.count(), 1);
    table.Edit();
    QCOMPARE(data.count(), 2);
    table.FieldByName(S("TITLE")).SetAsString(S("x"));
    table.FieldByName(S("TITLE")).SetAsString(S("xy"));
    QCOMPARE(data.count(), 4);
    table.Cancel();
    QCOMPARE(data.count(), 5);
    // Nothing was stored, so tableChanged has not fired.
    QCOMPARE(changes.count(), 0);
    // A post that stores what the record held is no change.
    table.Edit();
    table.Post();
    QCOMPARE(changes.count(), 0);
    table.Edit();
    table.FieldByName(S("TITLE")).SetAsString(S("changed"));
    table.Post();
    QCOMPARE(changes.count(), 1);
    table.InsertRecord({1});
    // InsertRecord stores a new record and so counts as a change.
    QCOMPARE(changes.count(), 2);
}

QTEST_GUILESS_MAIN(TestClientDataSet)
#include "tst_clientdataset.moc"
