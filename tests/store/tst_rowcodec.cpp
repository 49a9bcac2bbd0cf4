// The message table's packed records: values read back exactly, texts of every form in order,
// places of deleted records reused.

#include "TableFixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

class TestRowCodec : public QObject {
    Q_OBJECT

  private slots:
    // Values kept exactly
    void valuesReadBackExactly_data();
    void valuesReadBackExactly();
    void editsKeepTheOtherFields();
    void ordersOfTextsOfEveryForm();
    void placesOfDeletedRecordsReused();
    void visibleCountFollowsEdits();

  private:
    // A single temporary directory serves every slot; each test uses its own file name inside it.
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(S(name)); }
};

// ---- Values kept exactly ---------------------------------------------------------------

// A message whose fields all hold something, for the value under test to sit among.
Record fullMessage() {
    // Every field holds a non-null value, in message-field order, so a value that spills into a
    // neighbouring field or record changes something visible.
    return {12,
            S("A title"),
            S("The text of the message."),
            QDate(2024, 3, 4),
            S("10:20:30"),
            S("https://example.org/a"),
            true,
            false};
}

void TestRowCodec::valuesReadBackExactly_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<FieldValue>("value");
    // Rows with false only check the table in memory: the lone surrogates and the date before year
    // 1 are not saved and reread.
    QTest::addColumn<bool>("throughFile");  // the data file keeps it too

    QString memo;
    // Lines of the form "line N é中" are added until the text reaches at least 32,767 characters,
    // then cut to exactly 32,767, so the memo mixes ASCII with multi-byte characters up to its
    // last character.
    for (int i = 0; memo.size() < 32767; ++i) {
        memo += QStringLiteral("line %1 \u00e9\u4e2d\n").arg(i);
    }
    memo.truncate(32767);
    QString nul = S("a");
    // The NUL is added as a QChar, so it sits inside the text between "a" and "b" instead of
    // ending a C string literal.
    nul += QChar(0);
    nul += S("b");

    QTest::newRow("characters beyond the BMP")
        << int(TITLE) << FieldValue(S("\U0001F600 smile \U00010348")) << true;
    QTest::newRow("a leading U+FEFF")
        << int(TITLE) << FieldValue(QChar(0xFEFF) + S("title")) << true;
    QTest::newRow("a NUL character") << int(MESSAGE) << FieldValue(nul) << true;
    QTest::newRow("a 32,767-character memo") << int(MESSAGE) << FieldValue(memo) << true;
    QTest::newRow("null text among texts") << int(MESSAGE) << FieldValue{} << true;
    QTest::newRow("a lone surrogate")
        << int(MESSAGE) << FieldValue(S("ab") + QChar(0xD800) + S("cd")) << false;
    QTest::newRow("a low surrogate first")
        << int(URL) << FieldValue(QString(QChar(0xDC00)) + S("\U0001F600")) << false;
    // -32768 and 32767 are the two ends of a 16-bit signed number.
    QTest::newRow("smallest number") << int(NUMBER) << FieldValue(-32768) << true;
    QTest::newRow("largest number") << int(NUMBER) << FieldValue(32767) << true;
    QTest::newRow("number 0") << int(NUMBER) << FieldValue(0) << true;
    QTest::newRow("null number") << int(NUMBER) << FieldValue{} << true;
    QTest::newRow("earliest date") << int(DATE) << FieldValue(QDate(1, 1, 1)) << true;
    QTest::newRow("latest date") << int(DATE) << FieldValue(QDate(9999, 12, 31)) << true;
    QTest::newRow("date before year 1") << int(DATE) << FieldValue(QDate(-4713, 1, 2)) << false;
    QTest::newRow("flag false") << int(LOCKED) << FieldValue(false) << true;
    QTest::newRow("null flag") << int(FINISHED) << FieldValue{} << true;
}

void TestRowCodec::valuesReadBackExactly() {
    QFETCH(int, field);
    QFETCH(FieldValue, value);
    QFETCH(bool, throughFile);
    Record expected = fullMessage();
    expected[field] = value;

    // The value under test goes in the middle of three records. First and then Next land on it,
    // and records 0 and 2 must stay exactly equal to fullMessage.
    TClientDataSet table;
    table.CreateDataSet();
    table.InsertRecord(fullMessage());
    table.InsertRecord(expected);
    table.InsertRecord(fullMessage());
    table.First();
    table.Next();
    QCOMPARE(table.CurrentRecord(), expected);
    QCOMPARE(table.FieldByName(messageFields()[field].name).Value(), value);
    QCOMPARE(table.PostedRecords().at(1), expected);
    QCOMPARE(table.PostedRecords().at(0), fullMessage());
    QCOMPARE(table.PostedRecords().at(2), fullMessage());

    // An edit of another field keeps the value.
    table.Edit();
    // The edit changes TIME, a field that no data row tests, so expected only needs that one field
    // updated.
    table.FieldByName(S("TIME")).SetAsString(S("11:11:11"));
    table.Post();
    expected[TIME] = S("11:11:11");
    QCOMPARE(table.PostedRecords().at(1), expected);

    if (throughFile) {
        const QString file = path("exact.cds");
        table.SaveAs(file);
        // Abandon lets go of the table without writing, so the reopened table and datafile::read
        // see only what SaveAs put in the file.
        table.Abandon();
        TClientDataSet reopened;
        reopened.SetFileName(file);
        reopened.Open();
        QCOMPARE(reopened.PostedRecords().at(1), expected);
        QCOMPARE(datafile::read(file).at(1), expected);
    }
}

// Texts of a record made longer, shorter, empty and given again, one after another: each time
// the record holds what was posted, and its neighbours are untouched.
void TestRowCodec::editsKeepTheOtherFields() {
    TClientDataSet table;
    table.CreateDataSet();
    table.InsertRecord(fullMessage());
    table.InsertRecord(fullMessage());
    table.First();
    Record expected = fullMessage();
    const std::vector<std::pair<int, FieldValue>> steps = {
        {TITLE, S("A much longer title than the one before it")},
        {MESSAGE, FieldValue{}},
        {URL, S("u")},
        {MESSAGE, QString(5000, QLatin1Char('m'))},
        {TITLE, FieldValue{}},
        {URL, S("\u00fcber \U0001F600")},
        {MESSAGE, S("x") + QChar(0xDBFF)},  // the record's texts are kept as UTF-16 from here
        {TITLE, S("back")},
        {MESSAGE, S("plain again")},
        {NUMBER, 77},
        {DATE, QDate(2000, 2, 29)},
        {FINISHED, true},
    };
    for (const auto& [field, value] : steps) {
        table.Edit();
        table.FieldByName(messageFields()[field].name).SetValue(value);
        table.Post();
        expected[field] = value;
        QCOMPARE(table.CurrentRecord(), expected);
        // Each step compares the whole posted list, so any change to the second, untouched record
        // fails at the step that caused it.
        QCOMPARE(table.PostedRecords(), (std::vector<Record>{expected, fullMessage()}));
    }
}

// Titles held as UTF-8 and as UTF-16 (a lone surrogate) in one order: code point order, a
// lone surrogate where its unit stands among the surrogates.
void TestRowCodec::ordersOfTextsOfEveryForm() {
    // A high surrogate followed by 'z', with no low surrogate after it, so the title cannot be
    // stored as valid UTF-8.
    const QString lone = QString(QChar(0xD800)) + S("z");
    TClientDataSet table;
    fill(table, {message(1, S("\uFF01"), {}, {}, "fullwidth"), message(2, lone, {}, {}, "lone"),
                 message(3, S("\U0001F600"), {}, {}, "emoji"), message(4, S("B"), {}, {}, "B"),
                 message(5, {}, {}, {}, "null")});
    addIndexes(table);
    table.SetIndexName(S("TitleDe"));
    // TitleDe runs the ascending TITLE order backwards, with the null title last.
    QCOMPARE(walk(table), (QStringList{"emoji", "lone", "fullwidth", "B", "null"}));
    table.SetIndexFieldNames(S("TITLE"));
    // Ascending order is null first, then "B" (0x42), then U+FF01. Next comes the lone 0xD800,
    // placed among the supplementary characters because it is below the emoji's leading unit
    // 0xD83D. The emoji U+1F600 comes last.
    QCOMPARE(walk(table), (QStringList{"null", "B", "fullwidth", "lone", "emoji"}));
    table.First();
    QVERIFY(table.FindKey(lone));
    QCOMPARE(current(table), S("lone"));
    QVERIFY(table.FindKey(S("\U0001F600")));
    QCOMPARE(current(table), S("emoji"));
    // FindKey matches whole titles only: the lone surrogate without its trailing "z" finds
    // nothing.
    QVERIFY(!table.FindKey(QString(QChar(0xD800))));
}

// Records deleted and others inserted after them: the file order, the orders and what is
// written all hold the records posted, each once.
void TestRowCodec::placesOfDeletedRecordsReused() {
    TClientDataSet table;
    fill(table);
    addIndexes(table);
    table.SetIndexName(S("NumberAs"));
    QVERIFY(goTo(table, S("r3")));
    table.Delete();
    QVERIFY(goTo(table, S("r7")));
    table.Delete();
    table.InsertRecord(message(6, S("C"), {}, {}, "r8"));
    table.InsertRecord(message(-5, S("D"), {}, {}, "r9"));
    table.InsertRecord(message(5, S("E"), {}, {}, "r10"));

    // The NumberAs order places the new records by their numbers: r9 (-5) comes right after r4,
    // r10 (5) comes after r1, and r8 (6) comes before r6.
    QCOMPARE(walk(table), (QStringList{"r4", "r9", "r5", "r2", "r1", "r10", "r8", "r6"}));
    table.SetIndexName(QString());
    // With no index, the five surviving records keep their original order and the three inserted
    // ones follow in the order they were inserted.
    QCOMPARE(walk(table), (QStringList{"r1", "r2", "r4", "r5", "r6", "r8", "r9", "r10"}));

    const QString file = path("reused.cds");
    table.SaveAs(file);
    QCOMPARE(datafile::read(file), table.PostedRecords());
    // 7 sample records, minus r3 and r7, plus r8, r9 and r10, gives 8.
    QCOMPARE(table.RecordCount(), 8);
}

void TestRowCodec::visibleCountFollowsEdits() {
    TClientDataSet table;
    fill(table);
    table.SetFilter(S("(NUMBER <> 5) AND (NUMBER <> 2)"));
    // Of the seven sample records, three hold NUMBER 5 or 2 and are hidden, which leaves 4.
    QCOMPARE(table.RecordCount(), 4);
    table.InsertRecord(message(5, S("new"), {}, {}, "r8"));  // hidden once posted
    QCOMPARE(table.RecordCount(), 4);
    QVERIFY(goTo(table, S("r6")));
    table.Edit();
    table.FieldByName(S("NUMBER")).SetAsInteger(2);  // now hidden too
    table.Post();
    QCOMPARE(table.RecordCount(), 3);
    table.SetFilter(S("(NUMBER <> 9)"));
    // A filter that hides nothing shows all 8: the seven sample records plus r8.
    QCOMPARE(table.RecordCount(), 8);
    QVERIFY(goTo(table, S("r8")));
    table.Delete();
    QCOMPARE(table.RecordCount(), 7);
    table.SetFilter(S("(NUMBER <> 2)"));
    // Of the seven records left after r8 is deleted, two hold NUMBER 2, r6 among them, so 5 remain
    // visible.
    QCOMPARE(table.RecordCount(), 5);
}

QTEST_GUILESS_MAIN(TestRowCodec)
#include "tst_rowcodec.moc"
