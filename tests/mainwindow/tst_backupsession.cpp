// Daily backups as the data-file session keeps them: a copy at the first opening of a day,
// seven days kept, and the newest backup offered when the data file is refused as damaged.

#include "Backups.h"
#include "BrowseU.h"
#include "ClientDataSet.h"
#include "Clock.h"
#include "DataFile.h"
#include "DataFileSession.h"
#include "ErrorReport.h"
#include "MainU.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "MessageFiles.h"
#include "ModalHelpers.h"
#include "Screen.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace pinleaf;
using namespace pinleaf::test;

namespace {

// Replaces the whole file with 4096 bytes: the 16-byte SQLite header string, then 4080 bytes of
// one repeated value. If the open fails, QVERIFY records the failure and returns only from this
// helper, so the calling test goes on.
void damage(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\x7f'));
}

}  // namespace

class TestBackupSession : public test::MainWindowFixture {
    Q_OBJECT

  private slots:
    // A fixed screen size keeps the window's placement the same on every host.
    void initTestCase() { setScreenSizeForTesting(QSize(1024, 768)); }

    void init() {
        MainWindowFixture::init();
        // This is the path the window opens, as DataFilePath() confirms in the damaged-file test;
        // it is rebuilt before each test.
        file_ = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
    }

    void firstOpeningOfEachDay() {
        datafile::write(file_, {message(1, "one")});
        const QDateTime morning(QDate(2026, 5, 1), QTime(8, 0));
        // Nine days, opened twice each. Every day's first opening should add one backup, and the
        // second opening on the same day should add none.
        for (int d = 0; d < 9; ++d) {
            setNowForTesting(morning.addDays(d));
            for (int run = 0; run < 2; ++run) {
                // Each run builds and destroys its own window, so every run is a separate opening
                // of the data file.
                MainWindow window({QStringLiteral("pinleaf")});
                QVERIFY(window.session().table().Active());
                if (d == 0 && run == 1) {
                    // A change on the first day: the backup keeps the morning's file.
                    window.session().table().Edit();
                    window.session()
                        .table()
                        .FieldByName(QStringLiteral("TITLE"))
                        .SetAsString(QStringLiteral("changed"));
                    window.session().table().Post();
                }
                // Writes the table back, so the next opening, and the next day's backup, sees the
                // edit.
                window.SaveOnExit();
            }
        }
        const QStringList kept = backups::backupsOf(file_);
        // Nine daily backups were made, and only kKeptBackups remain. The list runs newest first:
        // from May 9 back to May 3, seven days.
        QCOMPARE(kept.size(), qsizetype(backups::kKeptBackups));
        QCOMPARE(backups::backupDay(kept.first()), QDate(2026, 5, 9));
        QCOMPARE(backups::backupDay(kept.last()), QDate(2026, 5, 3));
        // The oldest kept backup, from May 3, already holds the first day's edit. This shows that
        // each later backup copies the file as it was last saved.
        QCOMPARE(datafile::read(kept.last())[0][TITLE], FieldValue(QStringLiteral("changed")));
        QVERIFY(errors_.isEmpty());
    }

    void damagedFileOffersItsNewestBackup() {
        datafile::write(file_, {message(1, "monday")});
        setNowForTesting(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
        {
            MainWindow window({QStringLiteral("pinleaf")});
            window.SaveOnExit();
        }
        datafile::write(file_, {message(1, "monday"), message(2, "tuesday")});
        setNowForTesting(QDateTime(QDate(2026, 5, 5), QTime(9, 0)));
        {
            MainWindow window({QStringLiteral("pinleaf")});
            window.SaveOnExit();
        }
        // Backups of May 4 (one message) and May 5 (two messages) exist. first() is the May 5 one,
        // since the list runs newest first.
        const QString newest = backups::backupsOf(file_).first();
        damage(file_);
        setNowForTesting(QDateTime(QDate(2026, 5, 6), QTime(9, 0)));

        MainWindow window({QStringLiteral("pinleaf")});
        TBrowseForm browse(&window.form());
        // The browse form serves as the session's prompt. whenShown reads what it offers, then
        // presses OK as a user would.
        window.session().setPrompts(&browse, nullptr);
        // Clears what the constructor's own opening of the damaged file reported, so only
        // OpenDataFile's reports are counted.
        errors_.clear();
        QString offered;
        QString text;
        whenShown(&browse, [&] {
            offered = browse.LocationEdit->text();
            text = browse.ConfirmText->text();
            browse.OkImageClick();
        });
        window.session().OpenDataFile();

        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains(QStringLiteral("backups")), qPrintable(errors_[0]));
        QCOMPARE(offered, newest);
        QVERIFY2(text.contains(QStringLiteral("backup of")), qPrintable(text));
        // The backup is the data file now, in its place; the damaged file is kept beside it.
        TClientDataSet& table = window.session().table();
        QVERIFY(table.Active());
        QCOMPARE(window.session().DataFilePath(), file_);
        // Two records, so the offered May 5 backup was used, not the May 4 one.
        QCOMPARE(table.RecordCount(), 2);
        QVERIFY(QFile::exists(file_ + QStringLiteral(".damaged")));
        // The damaged file gave no backup of its own: the good ones stay.
        QCOMPARE(backups::backupsOf(file_).size(), qsizetype(3));
        // The report naming the damaged copy comes later than the first one, so QTRY_COMPARE waits
        // for it.
        QTRY_COMPARE(errors_.size(), 2);
        QVERIFY2(errors_[1].contains(QStringLiteral("Pinleaf.cds.damaged")),
                 qPrintable(errors_[1]));
    }

    void damagedFileWithoutBackupsIsOnlyReported() {
        damage(file_);
        MainWindow window({QStringLiteral("pinleaf")});
        // With no backup to offer, the single report does not mention backups, and nothing is
        // opened.
        QCOMPARE(errors_.size(), 1);
        QVERIFY(!errors_[0].contains(QStringLiteral("backups")));
        QVERIFY(!window.session().table().Active());
        QVERIFY(backups::backupsOf(file_).isEmpty());
    }

  private:
    QString file_;
};

// QTEST_MAIN makes the application object the widgets need and runs each private slot as a test.
QTEST_MAIN(TestBackupSession)
#include "tst_backupsession.moc"
