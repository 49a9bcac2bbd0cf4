// Recovery files: named for their data file, found again for it alone, kept aside once
// offered, and their messages brought back into a data file message by message.

#include "DataFile.h"
#include "MessageFiles.h"
#include "Recovery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Records = std::vector<pinleaf::Record>;
// Registers Records with Qt's meta-type system so the data-driven merge test can carry whole
// record lists in its QTest columns and read them back with QFETCH.
Q_DECLARE_METATYPE(Records)

using namespace pinleaf;
using namespace pinleaf::test;

namespace {

// Takes the record by value and returns the altered copy, so a shared fixture such as one or two
// in merge_data stays unchanged.
Record titled(Record record, const QString& title) {
    record[TITLE] = title;
    return record;
}

QStringList titles(const std::vector<Record>& records) {
    QStringList out;
    for (const Record& r : records) {
        // A null title becomes "(blank)" instead of reaching std::get, so a blank record that
        // wrongly lands in a merge result shows up in the comparison instead of throwing.
        out << (isNull(r[TITLE]) ? QStringLiteral("(blank)") : std::get<QString>(r[TITLE]));
    }
    return out;
}

// One record with as many values as there are message fields, each default-constructed, used in
// the "blank records" row.
const Record kBlank(messageFields().size());

}  // namespace

class TestRecovery : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // init runs before every test slot, so each test gets a fresh temporary directory, and any
        // data folder the code under test finds through XDG_DATA_HOME lies inside it.
        qputenv("XDG_DATA_HOME", dir_->filePath(QStringLiteral("data")).toUtf8());
    }

    void foundForTheirDataFileAlone() {
        const QString mine = dir_->filePath(QStringLiteral("a/Pinleaf.cds"));
        const QString other = dir_->filePath(QStringLiteral("b/Pinleaf.cds"));
        const QDateTime now(QDate(2026, 5, 1), QTime(10, 15));
        QDir().mkpath(recovery::folder());
        const QString first = recovery::newPath(mine, now);
        datafile::write(first, {message(1, "one")});
        // The same second again: a file of its own.
        const QString second = recovery::newPath(mine, now);
        QVERIFY(second != first);
        datafile::write(second, {message(1, "one")});
        datafile::write(recovery::newPath(other, now), {message(1, "one")});
        // The recovery name is the data file's base name, then "-recovered-", then the date and
        // time taken from now, then a dot and further characters.
        QVERIFY(QFileInfo(first).fileName().startsWith(
            QStringLiteral("Pinleaf-recovered-20260501-101500.")));
        // Both data files are called Pinleaf.cds in different folders, so the file name alone
        // cannot tell their recovery files apart; only the two made for mine are listed, in the
        // order they were made.
        QCOMPARE(recovery::pendingFor(mine), (QStringList{first, second}));

        // keepAside moves the file into keptFolder under the same file name, its contents intact,
        // into a folder only its owner may read, write or enter.
        const QString kept = recovery::keepAside(first);
        QCOMPARE(kept, recovery::keptFolder() + QLatin1Char('/') + QFileInfo(first).fileName());
        QCOMPARE(titlesIn(kept), QStringList{"one"});
        QCOMPARE(modeOf(recovery::keptFolder()), 0700);
        QCOMPARE(recovery::pendingFor(mine), QStringList{second});
        QCOMPARE(recovery::pendingFor(other).size(), 1);
    }

    void merge_data() {
        QTest::addColumn<Records>("current");
        QTest::addColumn<Records>("recovered");
        QTest::addColumn<bool>("recoveredIsNewer");
        QTest::addColumn<QStringList>("replaced");
        QTest::addColumn<QStringList>("added");
        const Record one = message(1, "one");
        const Record two = message(2, "two");
        QTest::newRow("the same messages")
            << Records{one, two} << Records{one, two} << true << QStringList{} << QStringList{};
        QTest::newRow("changed, the recovery newer")
            << Records{one, two} << Records{one, titled(two, "two, later")} << true
            << QStringList{"two, later"} << QStringList{};
        QTest::newRow("changed, the data file newer")
            << Records{one, two} << Records{one, titled(two, "two, earlier")} << false
            << QStringList{} << QStringList{};
        // Message 3 exists only in the recovered file, so it is added. Nothing is replaced,
        // because current has no message with that number.
        QTest::newRow("only in one file") << Records{one} << Records{message(3, "three")} << true
                                          << QStringList{} << QStringList{"three"};
        QTest::newRow("blank records") << Records{one, kBlank} << Records{kBlank, kBlank} << true
                                       << QStringList{} << QStringList{};
        // Current holds number 1 twice. The recovered "one again" matches an existing record and
        // is left out, while "one, third" is added instead of replacing either copy.
        QTest::newRow("a number given twice")
            << Records{one, titled(one, "one again")}
            << Records{titled(one, "one again"), titled(one, "one, third")} << true << QStringList{}
            << QStringList{"one, third"};
    }

    void merge() {
        QFETCH(Records, current);
        QFETCH(Records, recovered);
        QFETCH(bool, recoveredIsNewer);
        QFETCH(QStringList, replaced);
        QFETCH(QStringList, added);
        // merge only reports replaced and added records, and the checks compare them by title
        // alone.
        const recovery::Merge result = recovery::merge(current, recovered, recoveredIsNewer);
        QCOMPARE(titles(result.replaced), replaced);
        QCOMPARE(titles(result.added), added);
    }

  private:
    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
