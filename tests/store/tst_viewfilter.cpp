// The message table's view filter: the expressions it takes and the records it hides.

#include "TableFixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

class TestViewFilter : public QObject {
    Q_OBJECT

  private slots:
    // Filter
    void filterExpressions_data();
    void filterExpressions();
    void filterMakesFirstVisibleCurrent();
    void postedRecordHiddenByFilterLeavesView();

  private:
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(S(name)); }
};

// ---- Filter -----------------------------------------------------------------------------

void TestViewFilter::filterExpressions_data() {
    QTest::addColumn<QString>("expression");
    // A count of -1 marks an expression SetFilter must refuse; any other count is how many records
    // stay visible out of the 7 the empty expression shows.
    QTest::addColumn<int>("count");  // -1: refused
    QTest::newRow("empty") << "" << 7;
    QTest::newRow("one term") << "(NUMBER <> 5)" << 5;
    QTest::newRow("two terms") << "(NUMBER <> 5) AND (NUMBER <> 2)" << 4;
    QTest::newRow("no spaces, small letters") << "(number<>5)and(NUMBER<>2)" << 4;
    // Hides -3 and 9, going by the counts one record each (7 - 2 = 5), so spaces inside and around
    // terms and a minus sign are accepted.
    QTest::newRow("extra spaces, negative") << "  ( NUMBER  <>  -3 )  AND  (NUMBER <> 9) " << 5;
    QTest::newRow("number nobody has") << "(NUMBER <> 4)" << 7;
    QTest::newRow("no parentheses") << "NUMBER <> 5" << -1;
    QTest::newRow("equality") << "(NUMBER = 5)" << -1;
    QTest::newRow("dangling AND") << "(NUMBER <> 5) AND" << -1;
    QTest::newRow("OR") << "(NUMBER <> 5) OR (NUMBER <> 2)" << -1;
    QTest::newRow("terms without AND") << "(NUMBER <> 5) (NUMBER <> 2)" << -1;
    QTest::newRow("other field") << "(TITLE <> 5)" << -1;
    QTest::newRow("not a number") << "(NUMBER <> five)" << -1;
}

void TestViewFilter::filterExpressions() {
    QFETCH(QString, expression);
    QFETCH(int, count);
    TClientDataSet table;
    fill(table);
    // A filter already in force hides one record (6 remain) with r3 current, so a refused
    // expression can be shown to change none of the filter, the count or the position.
    table.SetFilter(S("(NUMBER <> 9)"));
    QVERIFY(goTo(table, S("r3")));
    if (count < 0) {
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.SetFilter(expression));
        QCOMPARE(table.Filter(), S("(NUMBER <> 9)"));
        QCOMPARE(table.RecordCount(), 6);
        QCOMPARE(current(table), S("r3"));
    } else {
        table.SetFilter(expression);
        QCOMPARE(table.Filter(), expression);
        QCOMPARE(table.RecordCount(), count);
        // Walking the view must reach exactly as many records as RecordCount reports.
        QCOMPARE(walk(table).size(), count);
    }
}

void TestViewFilter::filterMakesFirstVisibleCurrent() {
    TClientDataSet table;
    fill(table);
    addIndexes(table);
    table.SetIndexName(S("NumberDe"));  // r6 r7 r1 r3 r2 r5 r4
    table.Last();
    EventLog log;
    log.attach(table);
    // From the last record in that order, the filter moves the cursor to the first visible one,
    // r7, so r6 is the one it hides; a single AfterScroll is the only event logged.
    table.SetFilter(S("(NUMBER <> 9)"));
    QCOMPARE(current(table), S("r7"));
    QCOMPARE(log.events, QStringList{"AfterScroll"});

    // Also when the filter hides nothing new.
    table.Last();
    table.SetFilter(S("(NUMBER <> 9)"));
    QCOMPARE(current(table), S("r7"));
}

void TestViewFilter::postedRecordHiddenByFilterLeavesView() {
    TClientDataSet table;
    fill(table);
    table.SetFilter(S("(NUMBER <> 100)"));
    QVERIFY(goTo(table, S("r3")));
    table.Edit();
    table.FieldByName(S("NUMBER")).SetAsInteger(100);
    // The posted value falls outside the filter, so the cursor moves on to r4, the next record,
    // and the count drops from 7 to 6.
    table.Post();
    QCOMPARE(current(table), S("r4"));
    QCOMPARE(table.RecordCount(), 6);
    // Clearing the filter brings back all 7, so the posted record was hidden, not removed.
    table.SetFilter(QString());
    QCOMPARE(table.RecordCount(), 7);
}

QTEST_GUILESS_MAIN(TestViewFilter)
#include "tst_viewfilter.moc"
