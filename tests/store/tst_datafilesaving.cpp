// Saving the data file: a save that fails or is cut short leaves the old file in place, the new
// file lands where and as it must, and an update writes only what changed.

#include "DataFileFixtures.h"

// Every test starts from a fresh temporary folder made by init. Cleanup removes the write-progress
// hook, so a hook set by one test never fires during the saves of the next.
class TestDataFileSaving : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void saveKilledPartWayKeepsOldFile_data();
    void saveKilledPartWayKeepsOldFile();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void saveToUnusablePlace_data();
    void saveToUnusablePlace();

    void saveReplacesFileByRenaming();
    void saveFollowsLinks_data();
    void saveFollowsLinks();
    void savePermissions_data();
    void savePermissions();

    void updateWritesOnlyWhatChanged();
    void updateKilledPartWayKeepsOldState();
    void unsavedEditsKeptBesideMessages();
    void saveProblem();

  private:
    // Held by pointer so that init can make a new temporary folder for each test and cleanup can
    // delete it before the next one starts.
    std::unique_ptr<QTemporaryDir> tmp_;
    QString dir_;   // a folder with a non-ASCII name inside tmp_
    QString file_;  // dir_/Pinleaf.cds
};

// The folder's name has a non-ASCII character, so every save and every link goes through a path
// that must be encoded for the file system.
void TestDataFileSaving::init() {
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    dir_ = tmp_->filePath(QStringLiteral("Notizen ü"));
    QVERIFY(QDir().mkpath(dir_));
    file_ = dir_ + QStringLiteral("/Pinleaf.cds");
}

void TestDataFileSaving::cleanup() {
    // The hook is cleared before the folder is deleted. A test that fails part-way therefore
    // cannot leave a hook acting on later tests.
    df::setWriteProgressHookForTesting({});
    tmp_.reset();
}

// ---- Saves that do not finish -------------------------------------------------------------------

void TestDataFileSaving::saveKilledPartWayKeepsOldFile_data() {
    // The row at which the hook stops the save is stopAt. The kill flag chooses between SIGKILL
    // and _exit(42), so the same row is tried both with an abrupt end and with an orderly process
    // exit that skips all cleanup.
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<bool>("kill");

    QTest::newRow("exit part-way") << 10000 << false;
    QTest::newRow("killed part-way") << 10000 << true;
    // The save below writes 32767 records, so stopping at row 32766 interrupts it only once almost
    // every row has already been written.
    QTest::newRow("killed after the last row") << 32766 << true;
}

void TestDataFileSaving::saveKilledPartWayKeepsOldFile() {
    QFETCH(int, stopAt);
    QFETCH(bool, kill);

    const Records old{simple(1, QStringLiteral("old one")), simple(2, QStringLiteral("old two"))};
    df::write(file_, old);

    // All stdio buffers are flushed before forking, so output still buffered in the parent is not
    // written a second time by the child.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only _exit from here on: the child must not run the test framework's shutdown.
        try {
            // The hook is called as each row is written. At stopAt it ends the process, so the
            // save never returns and never gets to tidy up its temporary file.
            df::setWriteProgressHookForTesting([stopAt, kill](std::size_t row) {
                if (row == std::size_t(stopAt)) {
                    if (kill)
                        std::raise(SIGKILL);
                    ::_exit(42);
                }
            });
            df::write(file_, manyRecords(32767));
            ::_exit(0);  // the hook never stopped the save
        } catch (...) {
            ::_exit(3);
        }
    }

    // The parent reaps the child and checks how it ended. An exit code of 0 means the hook never
    // stopped the save, and 3 means the save threw; both fail the checks below.
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    if (kill) {
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the save was not killed");
    } else {
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 42, "the save was not stopped");
    }

    // Nothing the child wrote may be visible: the file still reads back as the two old records.
    COMPARE_RECORDS(df::read(file_), old);

    // The abandoned temporary file does not get in the way of the next save, and once it is
    // older than any running save could be, that save clears it away.
    const QStringList leftovers =
        QDir(dir_).entryList({QStringLiteral(".Pinleaf.cds.saving-*")}, QDir::Files | QDir::Hidden);
    // The abandoned save leaves exactly one hidden temporary file with the .Pinleaf.cds.saving-
    // prefix.
    QCOMPARE(leftovers.size(), 1);
    const Records next{simple(3, QStringLiteral("new"))};
    df::write(file_, next);
    COMPARE_RECORDS(df::read(file_), next);
    // A recent leftover survives a successful save, since it could belong to another save that is
    // still running.
    QVERIFY(QFile::exists(dir_ + QLatin1Char('/') + leftovers[0]));
    // ageFile sets the leftover's modification time far back; failedSaveKeepsOldFile expects
    // 1000000000 seconds after it. The next save then treats the leftover as abandoned and deletes
    // it.
    ageFile(dir_ + QLatin1Char('/') + leftovers[0]);
    df::write(file_, next);
    QVERIFY(!QFile::exists(dir_ + QLatin1Char('/') + leftovers[0]));
}

void TestDataFileSaving::failedSaveKeepsOldFile_data() {
    QTest::addColumn<Records>("records");
    QTest::addColumn<int>("hookThrowsAt");  // -1: no throwing hook
    // An empty reason also means the message is compared with the hook's own text, "stop", instead
    // of the data file's message format.
    QTest::addColumn<QString>("reason");    // part of the message; empty: not a DataFileError

    // Each bad record starts as a valid one with a single field broken. The reason in the message
    // can then only come from that field.
    Record numberTooBig = simple(1, QStringLiteral("x"));
    // 32768 is one above the largest value a signed 16-bit number holds.
    numberTooBig[NUMBER] = 32768;
    Record textAsNumber = simple(1, QStringLiteral("x"));
    textAsNumber[NUMBER] = QStringLiteral("12");
    Record yearTooLate = simple(1, QStringLiteral("x"));
    yearTooLate[DATE] = QDate(10000, 1, 1);

    // The first record is fine and the second is one field short. Records are counted from 1 in
    // the message, so the failure names record 2.
    QTest::newRow("record with too few fields")
        << Records{simple(1, QStringLiteral("fine")), Record(MessageFieldCount - 1)} << -1
        << QStringLiteral("record 2 cannot be stored");
    QTest::newRow("number beyond 16 bits")
        << Records{numberTooBig} << -1 << QStringLiteral("outside -32768 to 32767");
    QTest::newRow("value of the wrong kind")
        << Records{textAsNumber} << -1 << QStringLiteral("wrong kind");
    QTest::newRow("date beyond year 9999")
        << Records{yearTooLate} << -1 << QStringLiteral("outside the years");
    // The hook throws a plain std::runtime_error at row 50 of 100. This checks that an exception
    // the store does not raise itself also leaves the old file and the folder as they were.
    QTest::newRow("interrupted by an exception") << manyRecords(100) << 50 << QString();
}

void TestDataFileSaving::failedSaveKeepsOldFile() {
    QFETCH(Records, records);
    QFETCH(int, hookThrowsAt);
    QFETCH(QString, reason);

    const Records old{simple(1, QStringLiteral("old"))};
    df::write(file_, old);
    // The old file's time is set back first, so any rewrite, even one producing identical bytes,
    // would show as a changed modification time.
    ageFile(file_);
    const QByteArray before = fileBytes(file_);
    // The whole temporary tree is listed before the save so it can be compared afterwards; any
    // temporary file left behind would change the listing.
    const QStringList entries = listing(tmp_->path());

    if (hookThrowsAt >= 0)
        df::setWriteProgressHookForTesting([hookThrowsAt](std::size_t row) {
            if (row == std::size_t(hookThrowsAt))
                throw std::runtime_error("stop");
        });

    QString message;
    bool dataFileError = false;
    try {
        df::write(file_, records);
        QFAIL("the save succeeded");
    } catch (const DataFileError& e) {
        dataFileError = true;
        message = QString::fromUtf8(e.what());
    } catch (const std::runtime_error& e) {
        message = QString::fromUtf8(e.what());
    }
    if (reason.isEmpty()) {
        QCOMPARE(message, QStringLiteral("stop"));
    } else {
        QVERIFY(dataFileError);
        // Only the file name appears in the message; the folders leading to it are shown as /.../.
        QVERIFY2(message.startsWith(QStringLiteral("Cannot save the data file ‘/.../%1’: ")
                                        .arg(QFileInfo(file_).fileName())),
                 qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
    }

    QCOMPARE(fileBytes(file_), before);
    // The modification time must still be the one ageFile set.
    QCOMPARE(statOf(file_).st_mtim.tv_sec, time_t(1000000000));
    QCOMPARE(listing(tmp_->path()), entries);  // the temporary file is gone
}

void TestDataFileSaving::saveToUnusablePlace_data() {
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("reason");
    // Root bypasses permission bits, so the read-only case can only fail as expected for other
    // users and is skipped under root.
    QTest::addColumn<bool>("needsNonRoot");

    QTest::newRow("folder does not exist")
        << QStringLiteral("absent/Pinleaf.cds") << QStringLiteral("does not exist") << false;
    QTest::newRow("folder path through a file")
        << QStringLiteral("note.txt/Pinleaf.cds") << QStringLiteral("not a folder") << false;
    QTest::newRow("path names a folder")
        << QStringLiteral("sub") << QStringLiteral("folder") << false;
    QTest::newRow("read-only file")
        << QStringLiteral("locked.cds") << QStringLiteral("read-only") << true;
}

void TestDataFileSaving::saveToUnusablePlace() {
    QFETCH(QString, relativePath);
    QFETCH(QString, reason);
    QFETCH(bool, needsNonRoot);
    if (needsNonRoot && ::geteuid() == 0)
        QSKIP("permissions do not bind root");

    // These set up one unusable place for each row. note.txt lets a path run through a file, sub
    // is a folder named as the file, and locked.cds is a data file only its owner may read.
    putFile(dir_ + QStringLiteral("/note.txt"), "a note");
    QVERIFY(QDir(dir_).mkdir(QStringLiteral("sub")));
    df::write(dir_ + QStringLiteral("/locked.cds"), {});
    QVERIFY(QFile::setPermissions(dir_ + QStringLiteral("/locked.cds"), QFile::ReadOwner));
    const QStringList entries = listing(tmp_->path());

    // Every path is built inside dir_, so the non-ASCII folder is part of each failing save too.
    const QString path = dir_ + u'/' + relativePath;
    QString message;
    try {
        df::write(path, {simple(1, QStringLiteral("x"))});
        QFAIL("the save succeeded");
    } catch (const DataFileError& e) {
        message = QString::fromUtf8(e.what());
    }
    QVERIFY2(message.startsWith(QStringLiteral("Cannot save the data file ‘/.../%1’: ")
                                    .arg(QFileInfo(path).fileName())),
             qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    // A refused save must not leave a temporary file or any other new entry behind.
    QCOMPARE(listing(tmp_->path()), entries);
}

// ---- Where and how the new file lands -----------------------------------------------------------

void TestDataFileSaving::saveReplacesFileByRenaming() {
    df::write(file_, {simple(1, QStringLiteral("old"))});
    const QByteArray oldBytes = fileBytes(file_);
    // The inode is recorded to tell whether the save rewrote this file or put a different file in
    // its place.
    const ino_t oldInode = statOf(file_).st_ino;

    // A reader that opened the old file before the save keeps the old file whole.
    QFile oldFile(file_);
    // The old file is opened before the save, as a reader would hold it.
    QVERIFY(oldFile.open(QIODevice::ReadOnly));

    const Records next = manyRecords(500);
    df::write(file_, next);

    // A new inode means the new contents were written to another file and renamed over the name.
    QVERIFY(statOf(file_).st_ino != oldInode);
    COMPARE_RECORDS(df::read(file_), next);
    // The handle opened earlier still reads the old bytes in full, which holds because the old
    // file was replaced, not overwritten.
    QCOMPARE(oldFile.readAll(), oldBytes);
    QCOMPARE(listing(dir_), QStringList{QStringLiteral("Pinleaf.cds")});
}

void TestDataFileSaving::saveFollowsLinks_data() {
    // Links are made in dir_; targets are relative to dir_. Each link is "name -> text".
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("targetExists");

    // Each row's target is the file the links lead to, relative to dir_. targetExists says whether
    // that file is written before the save.
    QTest::newRow("link beside its file") << QStringList{QStringLiteral("Pinleaf.cds -> real.cds")}
                                          << QStringLiteral("real.cds") << true;
    QTest::newRow("link into another folder")
        << QStringList{QStringLiteral("Pinleaf.cds -> ../elsewhere/real.cds")}
        << QStringLiteral("../elsewhere/real.cds") << true;
    QTest::newRow("chain of links")
        << QStringList{QStringLiteral("Pinleaf.cds -> hop.cds"),
                       QStringLiteral("hop.cds -> ../elsewhere/real.cds")}
        << QStringLiteral("../elsewhere/real.cds") << true;
    // This link dangles before the save. The save must create the file it points to, not replace
    // the link.
    QTest::newRow("link to a file not made yet")
        << QStringList{QStringLiteral("Pinleaf.cds -> ../elsewhere/real.cds")}
        << QStringLiteral("../elsewhere/real.cds") << false;
}

void TestDataFileSaving::saveFollowsLinks() {
    QFETCH(QStringList, links);
    QFETCH(QString, target);
    QFETCH(bool, targetExists);

    QVERIFY(QDir().mkpath(tmp_->filePath(QStringLiteral("elsewhere"))));
    // cleanPath resolves the "..": dir_ + "/../elsewhere/real.cds" becomes the elsewhere folder
    // directly inside the temporary folder.
    const QString targetPath = QDir::cleanPath(dir_ + u'/' + target);
    if (targetExists)
        df::write(targetPath, {simple(1, QStringLiteral("old"))});
    for (const QString& link : links) {
        // Splitting on " -> " gives the link's name first and the text it holds second.
        const QStringList parts = link.split(QStringLiteral(" -> "));
        // symlink takes the text first and the link's path second, and returns 0 on success.
        QCOMPARE(::symlink(QFile::encodeName(parts[1]).constData(),
                           QFile::encodeName(dir_ + u'/' + parts[0]).constData()),
                 0);
    }
    const QStringList entries = listing(tmp_->path());

    const Records next{simple(2, QStringLiteral("new"))};
    df::write(file_, next);

    for (const QString& link : links) {
        const QStringList parts = link.split(QStringLiteral(" -> "));
        // readlink does not end the text with a NUL, so its returned length n is used to build the
        // string.
        char text[4096];
        const ssize_t n =
            ::readlink(QFile::encodeName(dir_ + u'/' + parts[0]).constData(), text, sizeof text);
        // readlink fails for anything that is not a link, so a positive length shows the save left
        // the link in place.
        QVERIFY2(n > 0, qPrintable(parts[0] + QStringLiteral(" is no longer a link")));
        QCOMPARE(QFile::decodeName(QByteArray(text, n)), parts[1]);
    }
    // The new records must be readable both at the target and through the link.
    COMPARE_RECORDS(df::read(targetPath), next);
    COMPARE_RECORDS(df::read(file_), next);
    QStringList expected = entries;
    // When the target did not exist, the save adds exactly one entry: the new target file. The
    // expected list is sorted to match the order of the listing it is compared with.
    if (!targetExists) {
        expected << QDir(tmp_->path()).relativeFilePath(targetPath);
        expected.sort();
    }
    QCOMPARE(listing(tmp_->path()), expected);
}

void TestDataFileSaving::savePermissions_data() {
    // A mode of -1 means no file exists before the save under test.
    QTest::addColumn<int>("existingMode");  // -1: no file yet
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("expectedMode");

    // Existing files keep their own mode, whatever the umask; only a new file gets a fixed mode.
    QTest::newRow("private file stays private") << 0600 << 022 << 0600;
    QTest::newRow("shared file stays shared") << 0664 << 077 << 0664;
    // Notes are private: a new file is the user's alone, whatever the umask.
    QTest::newRow("new file under umask 022") << -1 << 022 << 0600;
    QTest::newRow("new file under umask 077") << -1 << 077 << 0600;
}

void TestDataFileSaving::savePermissions() {
    QFETCH(int, existingMode);
    QFETCH(int, mask);
    QFETCH(int, expectedMode);

    // The file is made and given its mode before the umask changes, so only the save under test
    // runs with the row's umask.
    if (existingMode >= 0) {
        df::write(file_, {});
        QCOMPARE(::chmod(QFile::encodeName(file_).constData(), mode_t(existingMode)), 0);
    }
    UmaskGuard umaskGuard{mode_t(mask)};
    df::write(file_, {simple(1, QStringLiteral("x"))});
    // Masking with 07777 drops the file-type bits from st_mode and leaves the permission bits.
    QCOMPARE(int(statOf(file_).st_mode & 07777), expectedMode);
}

// ---- Updates and unsaved edits ------------------------------------------------------------------

void TestDataFileSaving::updateWritesOnlyWhatChanged() {
    // The file is written with 2000 records, a change counter of 4 and one unsaved edit owned by
    // "edit".
    df::write(file_, manyRecords(2000), 4,
              {{QStringLiteral("edit"), simple(9, QStringLiteral("e"))}});
    const qint64 before = QFileInfo(file_).size();
    // Sequence 2 is replaced, 2001 is added, and 1 and 3 are deleted.
    df::RowChanges rows;
    rows.upserted = {{2, simple(77, QStringLiteral("changed"))},
                     {2001, simple(88, QStringLiteral("added"))}};
    rows.deleted = {1, 3};
    const df::FileStamp stamp = df::update(file_, rows, 5, {});

    const df::Contents contents = df::load(file_);
    // 2000 records, less the two deleted, plus the one added, gives 1999.
    QCOMPARE(contents.records.size(), std::size_t(1999));
    // With sequence 1 deleted, the replaced sequence 2 comes first.
    QCOMPARE(contents.seqs.front(), 2);
    QCOMPARE(contents.records.front(), simple(77, QStringLiteral("changed")));
    QCOMPARE(contents.seqs.back(), 2001);
    QCOMPARE(contents.records.back(), simple(88, QStringLiteral("added")));
    // update was given no unsaved edits, so the edit stored by the write is gone.
    QVERIFY(contents.unsaved.empty());
    QCOMPARE(contents.stamp, stamp);
    QCOMPARE(stamp.changes, 5);
    // In place, with its journal gone: nothing beside the file, and it did not grow.
    QCOMPARE(listing(dir_), QStringList{QStringLiteral("Pinleaf.cds")});
    // Two rows were removed and one added, so an update written in place should not make the file
    // larger.
    QVERIFY(QFileInfo(file_).size() <= before);
}

void TestDataFileSaving::updateKilledPartWayKeepsOldState() {
    // The child below upserts sequences 1 to 2000 of these 3000 records and kills itself at row
    // 1000, well inside the update.
    const Records old = manyRecords(3000);
    df::write(file_, old);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        try {
            df::setWriteProgressHookForTesting([](std::size_t row) {
                if (row == 1000)
                    std::raise(SIGKILL);
            });
            df::RowChanges rows;
            for (int i = 1; i <= 2000; ++i)
                rows.upserted.emplace_back(i, simple(i, QStringLiteral("new")));
            df::update(file_, rows, 2, {});
            ::_exit(0);
        } catch (...) {
            ::_exit(3);
        }
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the update was not killed");
    // The journal left behind rolls the file back when it is next read.
    COMPARE_RECORDS(df::read(file_), old);
    df::RowChanges one;
    one.upserted = {{1, simple(1, QStringLiteral("after"))}};
    // A later update must still work on the rolled-back file, and its change must take effect.
    df::update(file_, one, 3, {});
    QCOMPARE(df::read(file_).front(), simple(1, QStringLiteral("after")));
}

void TestDataFileSaving::unsavedEditsKeptBesideMessages() {
    const Records messages = {simple(1, QStringLiteral("one")), simple(2, QStringLiteral("two"))};
    // Two messages are written with a change counter of 7.
    df::write(file_, messages, 7);
    const Record typed = simple(2, QStringLiteral("two, being typed"));

    // Kept in place: the messages stay as they are, the counter too.
    const df::FileStamp stamp = df::keepUnsaved(file_, QStringLiteral("edit"), typed);
    df::Contents contents = df::load(file_);
    COMPARE_RECORDS(contents.records, messages);
    QCOMPARE(contents.unsaved, (std::vector<df::UnsavedRecord>{{QStringLiteral("edit"), typed}}));
    QCOMPARE(contents.stamp, stamp);
    // Keeping an unsaved edit leaves the change counter at 7.
    QCOMPARE(stamp.changes, 7);
    // The folder holds only the data file, so keeping an edit leaves no journal or temporary file
    // beside it.
    QVERIFY(listing(dir_) == QStringList{QStringLiteral("Pinleaf.cds")});

    // A write carries what it is given, and nothing else.
    df::write(file_, messages, 8, {{QStringLiteral("note 3"), simple(3, QStringLiteral("n"))}});
    contents = df::load(file_);
    QCOMPARE(contents.unsaved.size(), std::size_t(1));
    QCOMPARE(contents.unsaved[0].owner, QStringLiteral("note 3"));
    // A write given no unsaved edits clears all of them.
    df::write(file_, messages, 9);
    QVERIFY(df::load(file_).unsaved.empty());

    // An empty record takes the owner's edit out again.
    df::keepUnsaved(file_, QStringLiteral("edit"), typed);
    df::keepUnsaved(file_, QStringLiteral("edit"), Record{});
    QVERIFY(df::load(file_).unsaved.empty());
}

void TestDataFileSaving::saveProblem() {
    // An empty string means nothing stands in the way of saving; a file not yet made in an
    // existing folder counts as saveable.
    QCOMPARE(df::saveProblem(file_), QString());  // a new file in an existing folder
    df::write(file_, {});
    QCOMPARE(df::saveProblem(file_), QString());
    QCOMPARE(df::saveProblem(dir_ + QStringLiteral("/missing/x.cds")),
             QStringLiteral("its folder does not exist"));
    // Under root the permission change would not bind, so the read-only check only runs for other
    // users.
    if (::geteuid() != 0) {
        QVERIFY(QFile::setPermissions(file_, QFile::ReadOwner));
        QCOMPARE(df::saveProblem(file_), QStringLiteral("the file is read-only"));
    }
}

QTEST_GUILESS_MAIN(TestDataFileSaving)
#include "tst_datafilesaving.moc"
