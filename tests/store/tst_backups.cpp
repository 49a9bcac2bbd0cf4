// Daily backups of the data files: one a day, the newest seven kept per data file, private to
// the user, and a backup put back in the place of a damaged data file.

#include "Backups.h"
#include "DataFile.h"
#include "MessageFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace pinleaf;
using namespace pinleaf::test;

namespace {

// The day's backup of messages at hand.
QString keepBackup(const QString& dataFile, const std::vector<Record>& records,
                   const std::vector<datafile::UnsavedRecord>& unsaved, const QDate& day,
                   const QString& folder) {
    // keepDailyBackup takes a function that gathers the records rather than the records
    // themselves; this wrapper captures them by reference, which holds only for the duration of
    // the call.
    return backups::keepDailyBackup(
        dataFile, [&records] { return records; }, unsaved, day, folder);
}

// Turns backup paths into ISO dates, so the expected lists read like "2026-05-02", in the order
// backupsOf returns them.
QStringList days(const QStringList& backups) {
    QStringList out;
    for (const QString& b : backups) {
        out << backups::backupDay(b).toString(Qt::ISODate);
    }
    return out;
}

}  // namespace

class TestBackups : public QObject {
    Q_OBJECT

  private slots:
    // Runs before each test, so every test starts with its own empty directory; the backup folder
    // is only a path here and is created by the code under test, except where a test makes it
    // itself.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        folder_ = dir_->filePath(QStringLiteral("data/pinleaf/backups"));
        file_ = dir_->filePath(QStringLiteral("Pinleaf.cds"));
    }

    // An absolute XDG_DATA_HOME gets "pinleaf/backups" appended; when it is empty or relative, the
    // folder falls back to .local/share under the home directory.
    void defaultFolderFollowsXdgDataHome_data() {
        QTest::addColumn<QByteArray>("dataHome");
        QTest::addColumn<QString>("folder");
        QTest::newRow("set") << QByteArray("/srv/ann/data") << "/srv/ann/data/pinleaf/backups";
        QTest::newRow("unset") << QByteArray()
                               << QDir::homePath() + "/.local/share/pinleaf/backups";
        QTest::newRow("relative is ignored")
            << QByteArray("rel/data") << QDir::homePath() + "/.local/share/pinleaf/backups";
    }

    void defaultFolderFollowsXdgDataHome() {
        QFETCH(QByteArray, dataHome);
        QFETCH(QString, folder);
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome);
        const QString found = backups::defaultFolder();
        // Restored before the comparison, since a failing QCOMPARE returns at once and would leave
        // the changed variable to later tests.
        qputenv("XDG_DATA_HOME", saved);
        QCOMPARE(found, folder);
    }

    void oneBackupADay() {
        const QDate day(2026, 5, 1);
        const QString first = keepBackup(file_, {message(1, "one")}, {}, day, folder_);
        QVERIFY(!first.isEmpty());
        // Backup names come from the data file's name and the day: Pinleaf.cds on 2026-05-01 gives
        // a name starting "Pinleaf." and ending ".2026-05-01.cds".
        QCOMPARE(QFileInfo(first).fileName(), backups::backupName(file_, day));
        QVERIFY(QFileInfo(first).fileName().startsWith(QStringLiteral("Pinleaf.")));
        QVERIFY(QFileInfo(first).fileName().endsWith(QStringLiteral(".2026-05-01.cds")));
        // Private to the user, and so is the folder that holds every note.
        QCOMPARE(modeOf(first), 0600);
        QCOMPARE(modeOf(folder_), 0700);
        QCOMPARE(datafile::read(first).size(), std::size_t(1));

        // A second opening the same day keeps the morning's copy as it was.
        QCOMPARE(keepBackup(file_, {message(1, "one"), message(2, "two")}, {}, day, folder_),
                 QString());
        // An empty return from the second call means no backup was written, and the first copy
        // still holds one record rather than two.
        QCOMPARE(datafile::read(first).size(), std::size_t(1));
        // Nor are the messages gathered for it.
        bool gathered = false;
        QCOMPARE(backups::keepDailyBackup(
                     file_,
                     [&gathered] {
                         gathered = true;
                         return std::vector<Record>{};
                     },
                     {}, day, folder_),
                 QString());
        // The gathering function runs only when a backup is to be written, so a later opening on
        // the same day costs nothing.
        QVERIFY(!gathered);
        // The next day makes a new one.
        QVERIFY(!keepBackup(file_, {}, {}, day.addDays(1), folder_).isEmpty());
        // backupsOf lists the newest first.
        QCOMPARE(days(backups::backupsOf(file_, folder_)),
                 QStringList({"2026-05-02", "2026-05-01"}));
    }

    void sevenKeptPerDataFile() {
        // This data file shares the name Pinleaf.cds but lies in another folder, so backups are
        // told apart by more than the file name.
        const QString other = dir_->filePath(QStringLiteral("elsewhere/Pinleaf.cds"));
        const QDate start(2026, 12, 25);
        keepBackup(other, {}, {}, start, folder_);
        // Ten days over the turn of the year, one skipped.
        for (int d = 0; d < 11; ++d) {
            // Days 0 to 10 without day 4 give ten backups from 2026-12-25 to 2027-01-04, missing
            // 2026-12-29; keeping seven drops 12-25, 12-26 and 12-27.
            if (d != 4) {
                keepBackup(file_, {message(d, "day")}, {}, start.addDays(d), folder_);
            }
        }
        QCOMPARE(days(backups::backupsOf(file_, folder_)),
                 QStringList({"2027-01-04", "2027-01-03", "2027-01-02", "2027-01-01", "2026-12-31",
                              "2026-12-30", "2026-12-28"}));
        // The data file of the same name in another folder keeps its own.
        QCOMPARE(days(backups::backupsOf(other, folder_)), QStringList({"2026-12-25"}));
        // Files that only look like backups are left alone.
        QFile stray(QDir(folder_).filePath(QStringLiteral("Pinleaf.notes.cds")));
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();
        keepBackup(file_, {}, {}, start.addDays(20), folder_);
        // The stray name has the data file's prefix and extension but no date, and pruning leaves
        // it.
        QVERIFY(stray.exists());
        QCOMPARE(backups::backupsOf(file_, folder_).size(), qsizetype(backups::kKeptBackups));
    }

    void failedBackupRemovesNothing() {
        // Filling to the limit first means a successful backup would have to remove one; the
        // injected failure makes the write throw DataFileError, and the count of seven shows
        // nothing was removed.
        for (int d = 0; d < backups::kKeptBackups; ++d) {
            keepBackup(file_, {}, {}, QDate(2026, 5, 1).addDays(d), folder_);
        }
        datafile::setWriteFailureForTesting(
            [](const QString&) { return QStringLiteral("the disk is full"); });
        QVERIFY_THROWS_EXCEPTION(DataFileError,
                                 keepBackup(file_, {}, {}, QDate(2026, 6, 1), folder_));
        // Clearing the hook lets later tests write normally.
        datafile::setWriteFailureForTesting({});
        QCOMPARE(backups::backupsOf(file_, folder_).size(), qsizetype(backups::kKeptBackups));
    }

    void restoreKeepsTheDamagedFile() {
        const QString backup =
            keepBackup(file_, {message(7, "kept")}, {}, QDate(2026, 5, 1), folder_);
        QFile damaged(file_);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // The length is passed because the literal holds a NUL byte; without it the write would
        // stop at the NUL.
        damaged.write("SQLite format 3\0garbage", 23);
        damaged.close();
        // A .damaged of an earlier accident is not written over.
        QFile earlier(file_ + QStringLiteral(".damaged"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();

        const QString kept = backups::restoreBackup(backup, file_);
        // With .damaged already taken, the damaged file is kept under the next free name,
        // .damaged-2, and the earlier one is left as it was.
        QCOMPARE(kept, file_ + QStringLiteral(".damaged-2"));
        QFile keptFile(kept);
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), QByteArray("SQLite format 3\0garbage", 23));
        QCOMPARE(datafile::read(file_).size(), std::size_t(1));
        QCOMPARE(datafile::read(file_)[0][TITLE], FieldValue(QStringLiteral("kept")));
        // The restored file is private to the user, like the backup.
        QCOMPARE(modeOf(file_), 0600);
    }

    void restoreKeepsStampsAndDeletions() {
        QVERIFY(QDir().mkpath(folder_));
        const QString backup =
            QDir(folder_).filePath(backups::backupName(file_, QDate(2026, 5, 1)));
        const datafile::MessageStamp stamp{
            QStringLiteral("id-7"), 10, 20, QStringLiteral("a"), {{QStringLiteral("a"), 2}}};
        const std::vector<datafile::DeletionRecord> deletions{
            {QStringLiteral("id-8"), 30, {{QStringLiteral("b"), 1}}}};
        // Written straight into the backup's place so that restoring must carry stamps and
        // deletions along with the records.
        datafile::write(backup, {message(7, "kept")}, 1, {}, {5}, {{5, stamp}}, deletions);
        backups::restoreBackup(backup, file_);
        const datafile::Contents restored = datafile::load(file_);
        QCOMPARE(restored.stamps.size(), std::size_t(1));
        QCOMPARE(restored.stamps.begin()->second, stamp);
        QCOMPARE(restored.deletions, deletions);
    }

    void restoreOfABadBackupPutsTheFileBack() {
        QVERIFY(QDir().mkpath(folder_));
        const QString backup =
            QDir(folder_).filePath(backups::backupName(file_, QDate(2026, 5, 1)));
        QFile bad(backup);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a database");
        bad.close();
        QFile data(file_);
        QVERIFY(data.open(QIODevice::WriteOnly));
        data.write("mine");
        data.close();
        // The backup is not a database, so restoring throws; the data file keeps its bytes and no
        // .damaged copy is left behind.
        QVERIFY_THROWS_EXCEPTION(DataFileError, backups::restoreBackup(backup, file_));
        QVERIFY(data.open(QIODevice::ReadOnly));
        QCOMPARE(data.readAll(), QByteArray("mine"));
        QVERIFY(!QFile::exists(file_ + QStringLiteral(".damaged")));
    }

  private:
    // Held by pointer so init can replace it; assigning a new one deletes the previous directory.
    std::unique_ptr<QTemporaryDir> dir_;
    QString folder_;
    QString file_;
};

// Runs the tests with a core application, without a GUI.
QTEST_GUILESS_MAIN(TestBackups)
#include "tst_backups.moc"
