// The message table's fields: reading and writing values of every kind, and their conversions.

#include "TableFixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

// Each test builds its own TClientDataSet, most of them filled by the fill fixture.
class TestFieldConversion : public QObject {
    Q_OBJECT

  private slots:
    // Fields
    void fieldByName();
    void nullReads();
    void asString_data();
    void asString();
    void setAsString_data();
    void setAsString();
    void numberRange_data();
    void numberRange();
    void asIntegerOfText();
    void writingNeedsEditOrInsert();

  private:
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(S(name)); }
};

// ---- Fields -----------------------------------------------------------------------------

void TestFieldConversion::fieldByName() {
    // Names are matched without regard to case; FieldName gives back the field's own spelling,
    // "URL". An unknown name throws EDatabaseError.
    TClientDataSet table;
    fill(table);
    QCOMPARE(table.FieldByName(S("url")).FieldName(), S("URL"));
    // This is the title of the record that is current once fill returns.
    QCOMPARE(table.FieldByName(S("Title")).AsString(), S("\uFF01"));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.FieldByName(S("COMPLETED")));
}

// Reads must give null, zero, an empty string, false or zeroDate both before any record exists and
// while a blank record is being inserted.
void TestFieldConversion::nullReads() {
    TClientDataSet table;
    table.CreateDataSet();
    // No record at all, then a blank record being inserted: both read as null.
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(table.FieldByName(S("NUMBER")).IsNull());
        QCOMPARE(table.FieldByName(S("NUMBER")).AsInteger(), 0);
        QCOMPARE(table.FieldByName(S("NUMBER")).AsString(), QString());
        QCOMPARE(table.FieldByName(S("TITLE")).AsString(), QString());
        QCOMPARE(table.FieldByName(S("LOCKED")).AsBoolean(), false);
        QCOMPARE(table.FieldByName(S("LOCKED")).AsString(), QString());
        QCOMPARE(table.FieldByName(S("DATE")).AsDate(), zeroDate());
        QCOMPARE(table.FieldByName(S("DATE")).AsString(), QString());
        // The insert at the end of the first pass makes the second pass check the blank record.
        table.Insert();
    }
}

void TestFieldConversion::asString_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("number") << "r5"
                            << "NUMBER"
                            << "-3";
    // Dates are shown in the current locale's short form, so the expected text is built from
    // QLocale, not fixed.
    QTest::newRow("date in the locale's short form")
        << "r1"
        << "DATE" << QLocale().toString(QDate(2024, 1, 2), QLocale::ShortFormat);
    QTest::newRow("flag set") << "r1"
                              << "LOCKED"
                              << "True";
    QTest::newRow("flag clear") << "r2"
                                << "LOCKED"
                                << "False";
    // TIME holds its text as stored, so it reads back unchanged.
    QTest::newRow("text") << "r2"
                          << "TIME"
                          << "08:00:00";
}

void TestFieldConversion::asString() {
    QFETCH(QString, url);
    QFETCH(QString, field);
    QFETCH(QString, text);
    TClientDataSet table;
    fill(table);
    // goTo must find the record with this url, or the field read would come from the wrong record.
    QVERIFY(goTo(table, url));
    QCOMPARE(table.FieldByName(field).AsString(), text);
}

void TestFieldConversion::setAsString_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<FieldValue>("stored");

    const QString longText(500, QLatin1Char('m'));
    QTest::newRow("number") << "NUMBER"
                            << "17" << false << FieldValue(17);
    // A sign and surrounding spaces are accepted. A fraction, words, or a value beyond 32767 throw
    // instead.
    QTest::newRow("number with sign and spaces") << "NUMBER"
                                                 << " -17 " << false << FieldValue(-17);
    QTest::newRow("number with a fraction") << "NUMBER"
                                            << "1.5" << true << FieldValue();
    QTest::newRow("number as words") << "NUMBER"
                                     << "five" << true << FieldValue();
    QTest::newRow("number too big") << "NUMBER"
                                    << "32768" << true << FieldValue();
    // An empty string stores null, not zero; the same holds for a title.
    QTest::newRow("empty clears a number") << "NUMBER"
                                           << "" << false << FieldValue();
    QTest::newRow("ISO date") << "DATE"
                              << "2025-02-28" << false << FieldValue(QDate(2025, 2, 28));
    // Both ISO dates and the locale's short form are accepted. 2025-02-30 names no day and throws.
    QTest::newRow("short locale date")
        << "DATE" << QLocale().toString(QDate(2025, 2, 28), QLocale::ShortFormat) << false
        << FieldValue(QDate(2025, 2, 28));
    QTest::newRow("no date") << "DATE"
                             << "2025-02-30" << true << FieldValue();
    QTest::newRow("flag False") << "LOCKED"
                                << "False" << false << FieldValue(false);
    // "0" and "1" are accepted alongside False and True; any other word throws.
    QTest::newRow("flag 0") << "LOCKED"
                            << "0" << false << FieldValue(false);
    QTest::newRow("flag True") << "FINISHED"
                               << "True" << false << FieldValue(true);
    QTest::newRow("flag 1") << "FINISHED"
                            << "1" << false << FieldValue(true);
    QTest::newRow("flag in words") << "LOCKED"
                                   << "yes" << true << FieldValue();
    // Text longer than the field is cut, not refused. TITLE keeps 50 characters, TIME keeps 8, so
    // "12:30:00.5" becomes "12:30:00". MESSAGE is kept whole even at 500 characters.
    QTest::newRow("title cut to 50") << "TITLE" << QString(60, QLatin1Char('x')) << false
                                     << FieldValue(QString(50, QLatin1Char('x')));
    QTest::newRow("time cut to 8") << "TIME"
                                   << "12:30:00.5" << false << FieldValue(S("12:30:00"));
    QTest::newRow("memo kept whole") << "MESSAGE" << longText << false << FieldValue(longText);
    QTest::newRow("empty clears a title") << "TITLE"
                                          << "" << false << FieldValue();
}

void TestFieldConversion::setAsString() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, throws);
    QFETCH(FieldValue, stored);
    TClientDataSet table;
    fill(table, {sample()[0]});
    table.Edit();
    TField f = table.FieldByName(field);
    const FieldValue before = f.Value();
    // A rejected string must leave the field's value as it was and the record unmodified.
    if (throws) {
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, f.SetAsString(text));
        QCOMPARE(f.Value(), before);
        QVERIFY(!table.Modified());
    } else {
        f.SetAsString(text);
        // The record is posted before the comparison, so the check covers the value as stored.
        table.Post();
        QCOMPARE(f.Value(), stored);
    }
}

void TestFieldConversion::numberRange_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("fits");
    // The limits of a signed 16-bit number and the first value beyond each of them.
    QTest::newRow("highest") << 32767 << true;
    QTest::newRow("lowest") << -32768 << true;
    QTest::newRow("one above") << 32768 << false;
    QTest::newRow("one below") << -32769 << false;
}

void TestFieldConversion::numberRange() {
    QFETCH(int, number);
    QFETCH(bool, fits);
    TClientDataSet table;
    fill(table, {sample()[0]});
    table.Edit();
    TField f = table.FieldByName(S("NUMBER"));
    if (fits) {
        f.SetAsInteger(number);
        table.Post();
        QCOMPARE(f.AsInteger(), number);
        return;
    }
    try {
        f.SetAsInteger(number);
        QFAIL("no range error");
    } catch (const EDatabaseError& e) {
        // The error message must name the allowed range.
        QVERIFY2(QString::fromStdString(e.what()).contains(S("-32768 to 32767")), e.what());
    }
    // SetAsString enforces the same range as SetAsInteger.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, f.SetAsString(QString::number(number)));
    QVERIFY(!table.Modified());
    // After both refusals, posting keeps the record's own number, 5.
    table.Post();
    QCOMPARE(f.AsInteger(), 5);
    // InsertRecord checks the range too, and a refused insert adds no record.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.InsertRecord({number}));
    QCOMPARE(table.RecordCount(), 1);
}

// A text field converts to an integer when its text is a number, such as TITLE "12"; otherwise, as
// with TIME "ab", it throws EDatabaseError.
void TestFieldConversion::asIntegerOfText() {
    TClientDataSet table;
    fill(table, {message(1, S("12"), {}, S("ab"), "r1")});
    QCOMPARE(table.FieldByName(S("TITLE")).AsInteger(), 12);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.FieldByName(S("TIME")).AsInteger());
}

// Writing a field throws unless the table is being edited or inserted into, both on an empty table
// and in Browse state; the value read afterwards is unchanged.
void TestFieldConversion::writingNeedsEditOrInsert() {
    TClientDataSet table;
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.FieldByName(S("TITLE")).SetAsString(S("x")));
    fill(table);
    QCOMPARE(table.State(), DataSetState::Browse);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.FieldByName(S("TITLE")).SetAsString(S("x")));
    QCOMPARE(table.FieldByName(S("TITLE")).AsString(), S("\uFF01"));
}

QTEST_GUILESS_MAIN(TestFieldConversion)
#include "tst_fieldconversion.moc"
