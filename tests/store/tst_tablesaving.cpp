// The message table and its data file: read at opening, written at closing and on demand, in
// place and in the background, never over a file another program changed.

#include "TableFixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

class TestTableSaving : public QObject {
    Q_OBJECT

  private slots:
    // Data file
    void openEvents();
    void openFailureLeavesTableClosed();
    void closeWritesOnlyWhenChanged();
    void closeDropsUnpostedEdit();
    void failedWriteKeepsTableOpen();
    void saveChanges();
    void createdTableWithoutFileWritesNothing();
    void recordsFittedToFields();
    void storedValuesAreNotMended();
    void outsideChangeIsNeverOverwritten();
    void reloadReadsBeforeLettingGo();
    void unsavedEditsTravelWithWrites();
    void savesWriteInPlace();
    void backgroundSave_data();
    void backgroundSave();
    void unsavedKeptInTheBackground_data();
    void unsavedKeptInTheBackground();
    void stampsTravelWithRecords_data();
    void stampsTravelWithRecords();

  private:
    // Shared by every slot and data row; each test names its own file, and stampsTravelWithRecords
    // removes its file first.
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(S(name)); }
};

// ---- Data file --------------------------------------------------------------------------

void TestTableSaving::openEvents() {
    const QString file = path("open.cds");
    datafile::write(file, sample());
    TClientDataSet table;
    table.SetFileName(file);
    QStringList events;
    // BeforeOpen sees an inactive table and clears any index before the file is read.
    table.BeforeOpen = [&](TClientDataSet& t) {
        events << S("BeforeOpen active=%1").arg(int(t.Active()));
        t.SetIndexName(QString());
    };
    // As the program does: add the indexes and put an order into force.
    table.AfterOpen = [&](TClientDataSet& t) {
        events << S("AfterOpen ") + current(t);
        addIndexes(t);
        t.SetIndexName(S("NumberDe"));
    };
    table.AfterScroll = [&](TClientDataSet& t) { events << S("AfterScroll ") + current(t); };

    table.Open();
    // AfterOpen runs on the first record in file order, and after NumberDe is set the single
    // AfterScroll still reports r1. Switching the order keeps the current record rather than
    // jumping to the new first one.
    QCOMPARE(events, (QStringList{"BeforeOpen active=0", "AfterOpen r1", "AfterScroll r1"}));
    QCOMPARE(table.State(), DataSetState::Browse);
    QCOMPARE(table.RecordCount(), 7);
    QCOMPARE(table.CurrentRecord(), sample()[0]);
    QVERIFY(!table.ChangedSinceWrite());
    table.Next();  // NumberDe: r6 r7 r1 r3 ...
    // Next from r1 gives r3, which shows the cursor stayed on r1 inside the NumberDe order.
    QCOMPARE(current(table), S("r3"));
}

void TestTableSaving::openFailureLeavesTableClosed() {
    TClientDataSet table;
    table.SetFileName(path("missing.cds"));
    EventLog log;
    log.attach(table);
    QVERIFY_THROWS_EXCEPTION(DataFileError, table.Open());
    QVERIFY(!table.Active());
    QCOMPARE(table.State(), DataSetState::Inactive);
    // A failed open fires BeforeOpen only: no AfterOpen and no AfterScroll, and the table stays
    // Inactive.
    QCOMPARE(log.events, QStringList{"BeforeOpen"});
}

void TestTableSaving::closeWritesOnlyWhenChanged() {
    const QString file = path("close.cds");
    const std::vector<Record> other = {message(1, S("other"), {}, {}, "x1")};
    datafile::write(file, sample());
    TClientDataSet table;
    table.SetFileName(file);

    // Unchanged: the file that changed behind the table's back is left alone.
    table.Open();
    // The file is replaced while the table is open but unchanged. Close must not write, so the
    // other contents survive.
    datafile::write(file, other);
    table.Close();
    QCOMPARE(datafile::read(file), other);

    // A post without any field change is no change: nothing is written.
    table.Open();
    // The bytes are taken before the empty edit, so the check can show Close left the file
    // untouched byte for byte.
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    table.Edit();
    table.Post();
    QVERIFY(!table.ChangedSinceWrite());
    table.Close();
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    f.close();

    // A changed field is written.
    table.Open();
    table.Edit();
    table.FieldByName(S("TITLE")).SetAsString(S("changed"));
    table.Post();
    QVERIFY(table.ChangedSinceWrite());
    table.Close();
    // With no index the first record is r1 in file order, so record 0 of the file carries the new
    // title.
    QCOMPARE(std::get<QString>(datafile::read(file)[0][TITLE]), S("changed"));
}

void TestTableSaving::closeDropsUnpostedEdit() {
    const QString file = path("unposted.cds");
    datafile::write(file, sample());
    TClientDataSet table;
    table.SetFileName(file);
    table.Open();
    // Deleting r1 moves the cursor to r2. The edit of r2 is never posted, so Close drops it but
    // still writes the deletion.
    table.Delete();  // r1
    table.Edit();    // r2
    table.FieldByName(S("TITLE")).SetAsString(S("unposted"));
    table.Close();
    QCOMPARE(table.State(), DataSetState::Inactive);
    const std::vector<Record> expected(sample().begin() + 1, sample().end());
    QCOMPARE(datafile::read(file), expected);
}

void TestTableSaving::failedWriteKeepsTableOpen() {
    TClientDataSet table;
    fill(table);
    table.SetFileName(path("no-such-folder/table.cds"));
    table.Edit();
    table.FieldByName(S("TITLE")).SetAsString(S("pending"));
    const Record before = table.CurrentRecord();

    // The folder does not exist, so the write fails. The table stays open in Edit with the pending
    // edit, all 7 records and its change flag.
    QVERIFY_THROWS_EXCEPTION(DataFileError, table.Close());
    QVERIFY(table.Active());
    QCOMPARE(table.State(), DataSetState::Edit);
    QCOMPARE(table.CurrentRecord(), before);
    QCOMPARE(table.RecordCount(), 7);
    QVERIFY(table.ChangedSinceWrite());

    table.SetFileName(path("table.cds"));
    table.Close();
    // Once the path is valid, Close writes. The unposted "pending" title is dropped, so the file
    // holds exactly the seven sample records.
    QCOMPARE(datafile::read(path("table.cds")), sample());
}

void TestTableSaving::saveChanges() {
    const QString file = path("save.cds");
    datafile::write(file, sample());
    TClientDataSet table;
    table.SetFileName(file);
    table.Open();
    table.Edit();
    table.FieldByName(S("TITLE")).SetAsString(S("saved"));
    table.Post();
    table.Edit();
    table.FieldByName(S("TITLE")).SetAsString(S("pending"));

    // SaveChanges writes only posted changes: "saved" reaches the file, while the unposted
    // "pending" stays in the edit buffer. The table is still reported as unchanged since the
    // write.
    table.SaveChanges();
    QVERIFY(!table.ChangedSinceWrite());
    QCOMPARE(table.State(), DataSetState::Edit);
    QCOMPARE(table.FieldByName(S("TITLE")).AsString(), S("pending"));
    const std::vector<Record> written = datafile::read(file);
    QCOMPARE(written.size(), sample().size());
    QCOMPARE(std::get<QString>(written[0][TITLE]), S("saved"));
}

void TestTableSaving::createdTableWithoutFileWritesNothing() {
    TClientDataSet table;
    EventLog log;
    log.attach(table);
    fill(table);
    // fill opens the table, so BeforeOpen and AfterOpen are the first two events, and its records
    // count as not yet written.
    QCOMPARE(log.events.mid(0, 2), (QStringList{"BeforeOpen", "AfterOpen"}));
    QVERIFY(table.ChangedSinceWrite());
    // CreateDataSet on a table that is already active throws EDatabaseError.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table.CreateDataSet());
    // With no file name set, Close writes nothing and empties the table.
    table.Close();
    QVERIFY(!table.Active());
    QCOMPARE(table.RecordCount(), 0);
}

void TestTableSaving::recordsFittedToFields() {
    const QString file = path("fit.cds");
    datafile::write(file, sample());

    TClientDataSet narrow(
        {{S("NUMBER"), FieldType::SmallInt}, {S("TITLE"), FieldType::String, 50}});
    narrow.SetFileName(file);
    narrow.Open();
    // Fields are matched by name. The two-field table keeps r1's NUMBER 5 and TITLE "B" and drops
    // the rest.
    QCOMPARE(narrow.CurrentRecord(), (Record{5, S("B")}));

    std::vector<FieldDef> wideFields = messageFields();
    wideFields.push_back({S("EXTRA"), FieldType::Memo});
    TClientDataSet wide(wideFields);
    wide.SetFileName(file);
    wide.Open();
    Record expected = sample()[0];
    // A field that the file does not have reads as null at the end of the record.
    expected.push_back(FieldValue{});
    QCOMPARE(wide.CurrentRecord(), expected);
}

namespace {
// An unreadable or missing file gives an empty array.
QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

void TestTableSaving::storedValuesAreNotMended() {
    const QString file = path("long.cds");
    const QString longTitle(80, u'T');
    datafile::write(file, {message(1, longTitle, {}, {}, "x")});
    // An 80-character title written straight to the file must be shown in full after opening.
    // Closing without changes leaves the file's bytes identical.
    const QByteArray before = bytesOf(file);
    TClientDataSet table;
    table.SetFileName(file);
    table.Open();
    QCOMPARE(table.FieldByName(S("TITLE")).AsString(), longTitle);
    QVERIFY(!table.ChangedSinceWrite());
    table.Close();
    QCOMPARE(bytesOf(file), before);
}

void TestTableSaving::outsideChangeIsNeverOverwritten() {
    const QString file = path("shared.cds");
    datafile::write(file, sample());
    TClientDataSet table;
    table.SetFileName(file);
    table.Open();
    QVERIFY(!table.ChangedOnDisk());

    // Another machine's version arrives (a sync tool), then a change is made here.
    const std::vector<Record> theirs = {message(1, S("theirs"), {}, {}, "t1")};
    datafile::write(file, theirs);
    // The table notices that the file was rewritten after it opened.
    QVERIFY(table.ChangedOnDisk());
    table.Edit();
    table.FieldByName(S("TITLE")).SetAsString(S("ours"));
    table.Post();

    // SaveChanges, Close and KeepUnsaved each throw DataFileChanged and leave the other program's
    // records in the file; the table stays open.
    QVERIFY_THROWS_EXCEPTION(DataFileChanged, table.SaveChanges());
    QVERIFY_THROWS_EXCEPTION(DataFileChanged, table.Close());
    QVERIFY(table.Active());
    QCOMPARE(datafile::read(file), theirs);
    QVERIFY_THROWS_EXCEPTION(DataFileChanged, table.KeepUnsaved(S("edit"), table.CurrentRecord()));
    QCOMPARE(datafile::read(file), theirs);

    // What is ours can still go elsewhere, and the table can let go of the file.
    const QString copy = path("ours.cds");
    datafile::write(copy, table.PostedRecords());
    QCOMPARE(datafile::read(copy).size(), sample().size());
    // Abandon closes the table without writing, so the outside version stays in place.
    table.Abandon();
    QVERIFY(!table.Active());
    QCOMPARE(datafile::read(file), theirs);
}

void TestTableSaving::reloadReadsBeforeLettingGo() {
    const QString file = path("reloaded.cds");
    datafile::write(file, sample());
    TClientDataSet table;
    table.SetFileName(file);
    table.Open();
    table.SetFilter(S("(NUMBER <> 2)"));
    table.Edit();
    table.FieldByName(S("TITLE")).SetAsString(S("typed"));

    // Another program leaves bytes that are no data file: a change, which cannot be read.
    {
        QFile half(file);
        QVERIFY(half.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file now holds bytes that are not a data file, which counts as a change on disk yet
        // cannot be reloaded.
        half.write("SQLite format 3");
    }
    QVERIFY(table.ChangedOnDisk());
    QVERIFY_THROWS_EXCEPTION(DataFileChanged, table.KeepUnsaved(S("edit"), table.CurrentRecord()));
    // A failed Reload keeps the table's records, edit buffer, file name and NUMBER <> 2 filter, so
    // 6 of the 7 records stay visible.
    QVERIFY_THROWS_EXCEPTION(DataFileError, table.Reload());
    // Nothing changed here: records, edit, file and filter.
    QVERIFY(table.Active());
    QCOMPARE(table.State(), DataSetState::Edit);
    QCOMPARE(table.FieldByName(S("TITLE")).AsString(), S("typed"));
    QCOMPARE(table.FileName(), file);
    QCOMPARE(table.RecordCount(), int(sample().size()) - 1);

    // A readable file takes the table's place, filter kept.
    const QString other = path("other.cds");
    const std::vector<Record> theirs = {message(1, S("one"), {}, {}, "t1"),
                                        message(2, S("two"), {}, {}, "t2")};
    datafile::write(other, theirs);
    // Reload with another path switches the file, ends the edit and keeps the filter. Of the two
    // new records, only "one" has a number other than 2, so 1 is visible.
    table.Reload(other);
    QCOMPARE(table.FileName(), other);
    QCOMPARE(table.State(), DataSetState::Browse);
    QCOMPARE(table.PostedRecords(), theirs);
    QCOMPARE(table.RecordCount(), 1);
    QVERIFY(!table.ChangedSinceWrite());
}

void TestTableSaving::unsavedEditsTravelWithWrites() {
    const QString file = path("unsaved.cds");
    datafile::write(file, sample());
    TClientDataSet table;
    table.SetFileName(file);
    table.Open();
    table.Edit();
    table.FieldByName(S("TITLE")).SetAsString(S("typed"));
    const Record typed = table.CurrentRecord();

    // Kept without posting: the messages in the file stay as they were.
    table.KeepUnsaved(S("edit"), typed);
    datafile::Contents contents = datafile::load(file);
    QCOMPARE(contents.records, sample());
    QCOMPARE(contents.unsaved.size(), std::size_t(1));
    QCOMPARE(contents.unsaved[0].record, typed);
    // The table's own write does not count as an outside change.
    QVERIFY(!table.ChangedOnDisk());
    QCOMPARE(table.State(), DataSetState::Edit);

    // A save of other changes keeps it; once forgotten, the next write leaves it out.
    table.Post();
    table.SaveChanges();
    QCOMPARE(datafile::load(file).unsaved.size(), std::size_t(1));
    // Forgetting the entry marks the table changed, so Close writes a file without it.
    table.ForgetUnsaved(S("edit"));
    QVERIFY(table.ChangedSinceWrite());
    table.Close();
    QVERIFY(datafile::load(file).unsaved.empty());

    // Opened again after a crash that left one: the table tells it.
    datafile::keepUnsaved(file, S("edit"), typed);
    table.Open();
    QCOMPARE(table.UnsavedOnOpen().size(), std::size_t(1));
    QCOMPARE(table.UnsavedOnOpen()[0].record, typed);
}

void TestTableSaving::savesWriteInPlace() {
    const QString file = path("inplace.cds");
    datafile::write(file, sample());
    // The file's inode number; an unchanged number shows the save rewrote the same file.
    const auto inode = [&] {
        struct stat st {};
        ::stat(QFile::encodeName(file).constData(), &st);
        return st.st_ino;
    };
    const auto before = inode();
    TClientDataSet table;
    table.SetFileName(file);
    table.Open();
    table.Edit();
    table.FieldByName(S("TITLE")).SetAsString(S("changed"));
    table.Post();
    table.Next();
    table.Delete();
    // The new record gives only NUMBER and TITLE.
    table.InsertRecord({42, S("new")});
    table.SaveChanges();
    // The same file, written in place; read back in the table's own order.
    QCOMPARE(inode(), before);
    QVERIFY(!table.ChangedOnDisk());
    std::vector<Record> expected = table.PostedRecords();
    QCOMPARE(datafile::read(file), expected);
    table.Close();
    table.Open();
    QCOMPARE(table.PostedRecords(), expected);
    table.Close();
}

void TestTableSaving::backgroundSave_data() {
    QTest::addColumn<QString>("trouble");
    QTest::newRow("written") << "";
    QTest::newRow("disk full") << "full";
    QTest::newRow("changed by another program") << "outside";
}

void TestTableSaving::backgroundSave() {
    QFETCH(QString, trouble);
    const QString file = path("background.cds");
    datafile::write(file, sample());
    TClientDataSet table;
    table.SetFileName(file);
    table.Open();
    QSignalSpy saved(&table, &TClientDataSet::saved);
    QSignalSpy failed(&table, &TClientDataSet::saveFailed);
    if (trouble == QLatin1String("full")) {
        // The hook returns an error text that makes every write fail until it is reset.
        datafile::setWriteFailureForTesting([](const QString&) { return S("the disk is full"); });
    } else if (trouble == QLatin1String("outside")) {
        // The file is rewritten after the table opened, so the table sees it as changed by another
        // program.
        datafile::write(file, {message(1, S("theirs"), {}, {}, "t")});
    }
    const QByteArray before = bytesOf(file);

    table.Edit();
    table.FieldByName(S("TITLE")).SetAsString(S("ours"));
    table.Post();
    // The save runs in the background. The Next that follows shows the table keeps working while
    // the file is written.
    table.SaveChangesInBackground();
    // The table goes on while the file is written.
    table.Next();
    // Waits until exactly one of saved or saveFailed has been emitted.
    QTRY_COMPARE(saved.count() + failed.count(), 1);
    // The hook is reset at once, so later rows and tests write normally.
    datafile::setWriteFailureForTesting({});

    if (trouble.isEmpty()) {
        QVERIFY(!table.ChangedSinceWrite());
        QCOMPARE(std::get<QString>(datafile::read(file)[0][TITLE]), S("ours"));
        return;
    }
    // Nothing was written; the change is due again.
    QCOMPARE(bytesOf(file), before);
    QVERIFY(table.ChangedSinceWrite());
    // The first argument of saveFailed is a message naming the file. The second is true only when
    // another program changed the file, and false when the disk was full.
    QCOMPARE(failed.at(0).at(1).toBool(), trouble == QLatin1String("outside"));
    QVERIFY2(failed.at(0).at(0).toString().contains(S("background.cds")),
             qPrintable(failed.at(0).at(0).toString()));
    if (trouble == QLatin1String("full")) {
        // After a disk-full failure the change is still pending, so a plain SaveChanges writes
        // "ours".
        table.SaveChanges();
        QCOMPARE(std::get<QString>(datafile::read(file)[0][TITLE]), S("ours"));
    }
}

void TestTableSaving::unsavedKeptInTheBackground_data() {
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("kept") << false;
    QTest::newRow("disk full") << true;
}

void TestTableSaving::unsavedKeptInTheBackground() {
    QFETCH(bool, diskFull);
    const QString file = path("keep.cds");
    datafile::write(file, sample());
    TClientDataSet table;
    table.SetFileName(file);
    table.Open();
    QSignalSpy saved(&table, &TClientDataSet::saved);
    QSignalSpy failed(&table, &TClientDataSet::saveFailed);
    Record typed = sample()[0];
    typed[MESSAGE] = S("typed in a note");
    QThread* writer = nullptr;
    // Besides choosing failure, the hook records which thread did the write. An empty text lets
    // the write go through.
    datafile::setWriteFailureForTesting([&](const QString&) {
        writer = QThread::currentThread();
        return diskFull ? S("the disk is full") : QString();
    });

    table.KeepUnsavedInBackground(S("note 1"), typed);
    // The table goes on while the file is written.
    table.Next();
    QTRY_COMPARE(saved.count() + failed.count(), 1);
    datafile::setWriteFailureForTesting({});
    // The write ran on a thread other than the test's.
    QVERIFY(writer && writer != QThread::currentThread());
    // Keeping the note in the background never touches the posted records, and the table's own
    // write is not seen as an outside change.
    QCOMPARE(datafile::read(file), sample());
    QVERIFY(!table.ChangedOnDisk());
    if (diskFull) {
        QVERIFY(datafile::load(file).unsaved.empty());
        QCOMPARE(failed.count(), 1);
        QVERIFY(!failed.at(0).at(1).toBool());
        // Not lost: the next write carries it.
        table.Edit();
        table.FieldByName(S("TITLE")).SetAsString(S("posted"));
        table.Post();
        table.SaveChanges();
    }
    const std::vector<datafile::UnsavedRecord> kept = datafile::load(file).unsaved;
    QCOMPARE(kept.size(), std::size_t(1));
    // In both rows the file ends up with exactly one kept note, under owner "note 1", holding the
    // typed record.
    QCOMPARE(kept[0].owner, S("note 1"));
    QCOMPARE(kept[0].record, typed);
}

void TestTableSaving::stampsTravelWithRecords_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("in place") << S("in place");
    QTest::newRow("in the background") << S("background");
    QTest::newRow("background after a failure") << S("failure");
    QTest::newRow("whole file") << S("whole");
}

void TestTableSaving::stampsTravelWithRecords() {
    QFETCH(QString, how);
    const QString file = path("stamps.cds");
    // The directory is shared across data rows, so the file from an earlier row is removed first.
    QFile::remove(file);
    qint64 now = 1000;
    TClientDataSet table;
    table.SetInstallationId(S("desk"));
    // The clock returns milliseconds from now. At 1000 the first id reads 00:00:01.000 and ends
    // with the installation id "desk".
    table.SetClockForTesting([&] { return now; });
    fill(table, {sample()[0], sample()[1], sample()[2]});
    table.SaveAs(file);
    const std::vector<datafile::MessageStamp> made = table.PostedStamps();
    QCOMPARE(made[0].id, S("1970-01-01T00:00:01.000Z/desk"));
    QCOMPARE(made[1].id, S("1970-01-01T00:00:01.001Z/desk"));  // one ms on: ids never clash
    QCOMPARE(made[0].versions, (datafile::Versions{{S("desk"), 1}}));

    // At 5000 ms, record 0 is changed, record 1 is edited without any change, and the last record
    // is deleted.
    now = 5000;
    table.First();
    table.Edit();
    table.FieldByName(S("TITLE")).SetAsString(S("changed"));
    table.Post();
    table.Next();
    table.Edit();  // a post that changes nothing raises nothing
    table.Post();
    table.Last();
    table.Delete();
    if (how == S("whole")) {
        table.SaveAs(file);
    } else if (how == S("in place")) {
        table.SaveChanges();
    } else {
        QSignalSpy done(&table, &TClientDataSet::saved);
        QSignalSpy failed(&table, &TClientDataSet::saveFailed);
        if (how == S("failure")) {
            datafile::setWriteFailureForTesting(
                [](const QString&) { return S("the disk is full"); });
            table.SaveChangesInBackground();
            // The failed background save must leave the stamps and the deletion due, so the next
            // save writes them all.
            QTRY_COMPARE(failed.count(), 1);
            datafile::setWriteFailureForTesting({});
        }
        table.SaveChangesInBackground();
        QTRY_COMPARE(done.count(), 1);
    }

    const std::vector<datafile::MessageStamp> stamps = table.PostedStamps();
    QCOMPARE(stamps.size(), std::size_t(2));
    QCOMPARE(stamps[0].id, made[0].id);
    // The changed record keeps its id, takes the edit time 5000 and moves to version 2 for "desk".
    QCOMPARE(stamps[0].changed, qint64(5000));
    QCOMPARE(stamps[0].versions, (datafile::Versions{{S("desk"), 2}}));
    // The empty post left record 1's stamp exactly as it was made.
    QCOMPARE(stamps[1], made[1]);
    // The deleted record leaves a deletion entry with its id, the time 5000 and the versions it
    // had when made.
    const std::vector<datafile::DeletionRecord> gone{{made[2].id, 5000, made[2].versions}};
    QCOMPARE(table.Deletions(), gone);

    TClientDataSet reread;
    reread.SetFileName(file);
    reread.Open();
    // A fresh table reading the file sees the same stamps and deletions, whichever way the file
    // was written.
    QCOMPARE(reread.PostedStamps(), stamps);
    QCOMPARE(reread.Deletions(), gone);
}

QTEST_GUILESS_MAIN(TestTableSaving)
#include "tst_tablesaving.moc"
