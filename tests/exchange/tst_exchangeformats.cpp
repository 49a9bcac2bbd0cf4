// The JSON and Markdown exports: their text, the JSON read back without loss, and the export
// of a data file (by the program too, without a display), which leaves the data file as it was.

#include "ClientDataSet.h"
#include "Export.h"
#include "ImportRules.h"
#include "JsonFormat.h"
#include "MessageFiles.h"
#include "RealisticMessages.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using namespace pinleaf;
using namespace pinleaf::exchange;

namespace {

// Each i gives its own stamp: the id ends in inst-i, created and changed grow with i, changedBy
// cycles by i % 3, and inst-0's count is i % 7 + 1; for example i = 9 gives changedBy inst-0 and
// versions {inst-0: 3, inst-2: 2}.
datafile::MessageStamp stampOf(int i) {
    datafile::MessageStamp stamp;
    stamp.id = QStringLiteral("2026-05-01T09:00:00.000Z/inst-%1").arg(i);
    stamp.created = 1777626000000 + i;
    stamp.changed = 1777712400000 + i * 1000;
    stamp.changedBy = QStringLiteral("inst-%1").arg(i % 3);
    stamp.versions = {{QStringLiteral("inst-0"), i % 7 + 1}, {QStringLiteral("inst-2"), 2}};
    return stamp;
}

// 1,000 realistic messages, a few with the awkward values a user can type.
std::vector<ExportedMessage> realistic() {
    // Messages are numbered 1 to 1000 from the bench records; four of them are then changed so
    // that the export has hard cases.
    std::vector<ExportedMessage> messages;
    for (int i = 1; i <= 1000; ++i) {
        messages.push_back({bench::messageRecord(i), stampOf(i)});
    }
    // messages[1] (message 2) holds a quote, a backslash, control characters, an emoji and a
    // non-ASCII letter, all of which the JSON must escape or carry.
    messages[1].record[MESSAGE] = QStringLiteral("Quote \" backslash \\ tab\t\r\nline\u0001 😀 ü");
    // Only NUMBER is set in this record; every other field is null.
    messages[2].record = Record{3, {}, {}, {}, {}, {}, {}, {}};  // a blank record
    messages[3].stamp.reset();
    // 0xD800 alone is an unpaired high surrogate, which has no valid UTF-8 form.
    messages[4].record[TITLE] =
        QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" surrogate");
    return messages;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestExchangeFormats : public QObject {
    Q_OBJECT

  private slots:
    void jsonText() {
        datafile::MessageStamp stamp;
        stamp.id = "a/b";
        stamp.created = 1;
        stamp.changed = 2;
        stamp.changedBy = "b";
        stamp.versions = {{"b", 3}};
        const std::vector<ExportedMessage> messages{
            {Record{7, QString("Ann's \"list\""), QString("a\nb"), QDate(2026, 5, 20),
                    QString("14:30:00"), QString("http://"), false, true},
             stamp},
            {Record{8, {}, {}, {}, {}, {}, {}, {}}, std::nullopt}};
        // Each message takes one line with the fields in a fixed order; an empty field is null,
        // and a message with no stamp has no "stamp" key.
        QCOMPARE(messagesJson(messages),
                 QByteArray("{\n  \"format\": \"Pinleaf messages\",\n  \"version\": 1,\n"
                            "  \"messages\": [\n"
                            "    {\"NUMBER\": 7, \"TITLE\": \"Ann's \\\"list\\\"\", \"MESSAGE\": "
                            "\"a\\nb\", \"DATE\": \"2026-05-20\", \"TIME\": \"14:30:00\", "
                            "\"URL\": \"http://\", \"LOCKED\": false, \"FINISHED\": true, "
                            "\"stamp\": {\"id\": \"a/b\", \"created\": 1, \"changed\": 2, "
                            "\"changedBy\": \"b\", \"versions\": {\"b\": 3}}},\n"
                            "    {\"NUMBER\": 8, \"TITLE\": null, \"MESSAGE\": null, \"DATE\": "
                            "null, \"TIME\": null, \"URL\": null, \"LOCKED\": null, "
                            "\"FINISHED\": null}\n"
                            "  ]\n}\n"));
        // An empty list still gives the header, with "messages": [].
        QCOMPARE(messagesJson({}), QByteArray("{\n  \"format\": \"Pinleaf messages\",\n  "
                                              "\"version\": 1,\n  \"messages\": []\n}\n"));
    }

    void markdownText() {
        const std::vector<ExportedMessage> messages{
            {Record{3, QString("Dentist #2"), QString("# not a heading\nRing first."),
                    QDate(2026, 5, 20), QString("14:30:00"), QString("https://example.org"), true,
                    false},
             std::nullopt},
            {Record{
                 4, {}, QString("<b>bold</b> <script>"), {}, {}, QString("http://"), false, true},
             std::nullopt}};
        // As traced here, '#' and '<' are escaped with a backslash in the title and the text; a
        // message with no title is headed "Message 4"; empty date and time leave their lines blank
        // after the colon; and the flags become check boxes.
        QCOMPARE(QString::fromUtf8(messagesMarkdown(messages)),
                 QStringLiteral("# Pinleaf messages\n"
                                "\n## Dentist \\#2\n\n"
                                "- Number: 3\n- Date: 2026-05-20\n- Time: 14:30:00\n"
                                "- Web address: <https://example.org>\n"
                                "- [x] Locked\n- [ ] Completed\n"
                                "\n\\# not a heading\nRing first.\n"
                                "\n## Message 4\n\n"
                                "- Number: 4\n- Date: \n- Time: \n- Web address: http://\n"
                                "- [ ] Locked\n- [x] Completed\n"
                                "\n\\<b>bold\\</b> \\<script>\n"));
    }

    // Every field and stamp of 1,000 realistic messages comes back as it was written, and
    // imported into an empty table they are the same messages again.
    void jsonRoundTrip() {
        const std::vector<ExportedMessage> messages = realistic();
        std::vector<SourceNote> notes;
        QString reason;
        // reason is printed only when the reading fails.
        QVERIFY2(readMessagesJson(messagesJson(messages), &notes, &reason), qPrintable(reason));
        QCOMPARE(notes.size(), messages.size());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            // exact holds the record as it was read, so every field is compared, nulls and the
            // surrogate included.
            QCOMPARE(*notes[i].exact, messages[i].record);
            QCOMPARE(notes[i].stamp, messages[i].stamp);
        }

        TClientDataSet table;
        table.CreateDataSet();
        // All 1000 come into an empty table, including the blank record and the one without a
        // stamp.
        const ImportOutcome outcome = addNotes(table, {}, notes);
        QCOMPARE(outcome.added, 1000);
        std::vector<Record> expected;
        for (const ExportedMessage& m : messages) {
            expected.push_back(m.record);
        }
        QCOMPARE(table.PostedRecords(), expected);
        // And read once more, nothing is added.
        QCOMPARE(addNotes(table, {}, notes).added, 0);
    }

    void jsonThatCannotBeRead_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("reason");
        const QByteArray head = "{\"format\": \"Pinleaf messages\", \"version\": 1, \"messages\": ";
        // The cut-off text is 30 bytes long, which is the byte the error names.
        QTest::newRow("not JSON") << QByteArray("{\"format\": \"Pinleaf messages\",")
                                  << "it is not valid JSON (unterminated object at byte 30)";
        QTest::newRow("newer version")
            << QByteArray("{\"format\": \"Pinleaf messages\", \"version\": 2, \"messages\": []}")
            << "it is a Pinleaf export of version 2, which this Pinleaf cannot read";
        QTest::newRow("no list") << head + "{}}"
                                 << "it holds no list of messages";
        // Messages are counted from 1 in the reasons; "2026-02-30" is not a date, so the second
        // message is named.
        QTest::newRow("number out of range") << head + "[{\"NUMBER\": 40000}]}"
                                             << "message 1 has a wrong NUMBER";
        QTest::newRow("bad date") << head + "[{\"NUMBER\": 1}, {\"DATE\": \"2026-02-30\"}]}"
                                  << "message 2 has a wrong DATE";
        QTest::newRow("flag as text") << head + "[{\"LOCKED\": \"yes\"}]}"
                                      << "message 1 has a wrong LOCKED";
    }

    void jsonThatCannotBeRead() {
        QFETCH(QByteArray, json);
        QFETCH(QString, reason);
        std::vector<SourceNote> notes;
        QString why;
        QVERIFY(!readMessagesJson(json, &notes, &why));
        QCOMPARE(why, reason);
        // After a failure no notes are given back, not even the ones read before the fault.
        QVERIFY(notes.empty());
    }

    // The export's order is the one the message table puts in force for each choice, also
    // for equal, empty and unusual values.
    void orderIsTheTables_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<bool>("ascending");
        // Eight rows: fields 1 to 4, each ascending and descending.
        for (int field = 1; field <= 4; ++field) {
            for (bool ascending : {true, false}) {
                QTest::addRow("field %d %s", field, ascending ? "ascending" : "descending")
                    << field << ascending;
            }
        }
    }

    void orderIsTheTables() {
        QFETCH(int, field);
        QFETCH(bool, ascending);
        const SortChoice choice{SortField(field), ascending};
        std::vector<Record> records;
        for (int i = 1; i <= 200; ++i) {
            // i % 40 + 1 repeats each bench record five times over the 200, so many sort values
            // are equal; every third number is negated, so i = 3 gives -3.
            Record r = bench::messageRecord(i % 40 + 1);  // equal values, forty apart
            r[NUMBER] = i % 3 == 0 ? -i : i;
            records.push_back(r);
        }
        const QString unusual[] = {QString(), "😀", QString(QChar(0xE000)), "Z", "a", "ä"};
        // Six more records, numbered 1000 to 1005, with a null title for the empty string, a null
        // DATE where i is odd (1, 3, 5) and a null TIME where i % 3 is 0 (0 and 3).
        for (int i = 0; i < 6; ++i) {
            Record r = bench::messageRecord(1);
            r[NUMBER] = 1000 + i;
            r[TITLE] = unusual[i].isEmpty() ? FieldValue{} : FieldValue(unusual[i]);
            r[DATE] = i % 2 ? FieldValue{} : r[DATE];
            r[TIME] = i % 3 ? r[TIME] : FieldValue{};
            records.push_back(r);
        }
        TClientDataSet table;
        table.CreateDataSet();
        for (const Record& r : records) {
            table.InsertRecord(r);
        }
        createSortIndexes(table);
        // The expected order is the one the table itself puts in force for the choice;
        // inChosenOrder must give the same numbers without a table.
        applySortOrder(table, choice);
        QList<int> expected;
        for (table.First(); !table.Eof(); table.Next()) {
            expected << table.FieldByName(fields::kNumber).AsInteger();
        }
        QList<int> numbers;
        for (const ExportedMessage& m : inChosenOrder(records, {}, choice)) {
            numbers << std::get<int>(m.record[NUMBER]);
        }
        QCOMPARE(numbers, expected);
    }

    // The export reads the data file with the store and leaves it as it was; the export is
    // the user's alone, in the chosen order.
    void exportOfADataFile() {
        QTemporaryDir dir;
        const QString data = dir.filePath("Pinleaf.cds");
        // The messages are written out of number order (2, 1, 3), so a sorted export shows whether
        // it put them in order.
        datafile::write(
            data, {test::message(2, "beta"), test::message(1, "alpha"), test::message(3, "gamma")});
        // The bytes and the change time are taken first, to show that the export changes neither.
        const QByteArray before = readAll(data);
        const QDateTime changed = QFileInfo(data).lastModified();

        const QString json = dir.filePath("out.json");
        // The count returned is the number of messages written; sorting by title descending gives
        // gamma, beta, alpha.
        QCOMPARE(exportDataFile(data, json, {SortField::Title, false}), 3);

        QCOMPARE(readAll(data), before);
        QCOMPARE(QFileInfo(data).lastModified(), changed);
        QCOMPARE(test::modeOf(json), 0600);
        std::vector<SourceNote> notes;
        QString reason;
        QVERIFY(readMessagesJson(readAll(json), &notes, &reason));
        QStringList titles;
        for (const SourceNote& n : notes) {
            titles << n.title;
            QVERIFY(n.stamp && !n.stamp->id.isEmpty());
        }
        QCOMPARE(titles, (QStringList{"gamma", "beta", "alpha"}));

        const QString md = dir.filePath("out.md");
        QCOMPARE(exportDataFile(data, md, {SortField::Number, true}), 3);
        QVERIFY(QString::fromUtf8(readAll(md)).indexOf("## alpha") <
                QString::fromUtf8(readAll(md)).indexOf("## beta"));

        // A target without .md or .json, a missing data file and a target in a missing folder each
        // throw ExportError.
        QVERIFY_THROWS_EXCEPTION(ExportError, exportDataFile(data, dir.filePath("out.txt"), {}));
        QVERIFY_THROWS_EXCEPTION(ExportError, exportDataFile(dir.filePath("none.cds"), json, {}));
        QVERIFY_THROWS_EXCEPTION(ExportError, exportDataFile(data, dir.path() + "/no/x.md", {}));
    }

    // pinleaf --export needs no display.
    void exportCommandWithoutDisplay() {
        QTemporaryDir dir;
        const QString data = dir.filePath("notes.cds");
        datafile::write(data, {test::message(1, "alpha"), test::message(2, "beta")});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Both display variables are removed and the xcb platform is forced, so the run can pass
        // only if --export never needs a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess pinleaf;
        pinleaf.setProcessEnvironment(environment);
        pinleaf.setWorkingDirectory(dir.path());
        // "out.md" is a relative name, so it is written in the working directory set above.
        pinleaf.start(QStringLiteral(PINLEAF_BINARY), {"--export", "out.md", data});
        QVERIFY(pinleaf.waitForFinished(30000));
        QCOMPARE(pinleaf.readAllStandardError(), QByteArray());
        QCOMPARE(pinleaf.exitCode(), 0);
        QCOMPARE(pinleaf.readAllStandardOutput(), QByteArray("2 messages exported to out.md.\n"));
        QVERIFY(readAll(dir.filePath("out.md")).contains("## beta"));

        pinleaf.start(QStringLiteral(PINLEAF_BINARY),
                      {"--export", "out.json", dir.filePath("missing.cds")});
        QVERIFY(pinleaf.waitForFinished(30000));
        QCOMPARE(pinleaf.exitCode(), 1);
        // A failed export exits with 1, its error starts with "pinleaf: ", and it leaves no output
        // file.
        QVERIFY(pinleaf.readAllStandardError().startsWith("pinleaf: "));
        QVERIFY(!QFile::exists(dir.filePath("out.json")));
    }
};

QTEST_GUILESS_MAIN(TestExchangeFormats)
#include "tst_exchangeformats.moc"
