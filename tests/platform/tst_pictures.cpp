// Drawn pictures kept in the user's cache folder: read back at the next start, drawn anew when
// the kept copy is damaged, and drawn all the same when the cache cannot be written.

#include "Resources.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace pinleaf;

namespace {

QImage pixelsOf(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QStringList keptFiles() {
    return QDir(PictureCacheFolder()).entryList(QDir::Files);
}

}  // namespace

class TestPictures : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        QVERIFY(cache_.isValid());
        qputenv("XDG_CACHE_HOME", cache_.path().toUtf8());
        QDir(PictureCacheFolder()).removeRecursively();
        ForgetDrawnPicturesForTesting();
    }

    void keptPictureIsReadAtTheNextStart() {
        const QImage drawn = pixelsOf(LoadBitmap(QStringLiteral("WARNING")));
        QVERIFY(!drawn.isNull());
        QCOMPARE(keptFiles().size(), 1);
        const QString kept = PictureCacheFolder() + QLatin1Char('/') + keptFiles().first();

        // The next start reads the kept pixels: the same picture, to the last bit.
        ForgetDrawnPicturesForTesting();
        QCOMPARE(pixelsOf(LoadBitmap(QStringLiteral("WARNING"))), drawn);

        // It does not draw: pixels put in the kept copy come back as they are.
        QFile file(kept);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        bytes[bytes.size() - 1] = char(0x7f);
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        ForgetDrawnPicturesForTesting();
        QVERIFY(pixelsOf(LoadBitmap(QStringLiteral("WARNING"))) != drawn);

        // Another size is another picture.
        LoadBitmap(QStringLiteral("WARNING"), QSize(16, 16));
        QCOMPARE(keptFiles().size(), 2);
    }

    void damagedCopyIsDrawnAgain_data() {
        QTest::addColumn<int>("keep");
        QTest::newRow("empty") << 0;
        QTest::newRow("header only") << 16;
        QTest::newRow("cut short") << 100;
    }

    void damagedCopyIsDrawnAgain() {
        QFETCH(int, keep);
        const QImage drawn = pixelsOf(LoadBitmap(QStringLiteral("ERROR")));
        const QString kept = PictureCacheFolder() + QLatin1Char('/') + keptFiles().first();
        QVERIFY(QFile::resize(kept, keep));
        ForgetDrawnPicturesForTesting();
        QCOMPARE(pixelsOf(LoadBitmap(QStringLiteral("ERROR"))), drawn);
        // And kept whole again.
        QVERIFY(QFileInfo(kept).size() > 100);
    }

    void unwritableCacheStillDraws() {
        // The cache folder's place is taken by a file: nothing can be kept.
        QDir(cache_.filePath(QStringLiteral("pinleaf"))).removeRecursively();
        QFile blocker(cache_.filePath(QStringLiteral("pinleaf")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QPixmap drawn = LoadBitmap(QStringLiteral("WARNING"));
        QVERIFY(!drawn.isNull());
        QVERIFY(keptFiles().isEmpty());
        QFile::remove(blocker.fileName());
    }

  private:
    QTemporaryDir cache_;
};

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
