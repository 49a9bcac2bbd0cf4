// The program's own files: beside the program in the build folder, in ../share/pinleaf/ when
// installed; and the data file's MIME type as the desktop sees it.

#include "DataFile.h"
#include "InstalledFiles.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>

using namespace pinleaf;

namespace {

// Creates an empty file at path, making any missing parent folders first.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

}  // namespace

class TestInstalledFiles : public QObject {
    Q_OBJECT

  private slots:
    // Each row lists the files made under a temporary prefix and the path, relative to that
    // prefix, that installedFile must return when given prefix/bin as the program's folder.
    void installedFile_data() {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("found");
        QTest::newRow("build folder") << QStringList{"bin/Pinleaf.html"} << "bin/Pinleaf.html";
        QTest::newRow("installed")
            << QStringList{"share/pinleaf/Pinleaf.html"} << "share/pinleaf/Pinleaf.html";
        QTest::newRow("beside wins")
            << QStringList{"bin/Pinleaf.html", "share/pinleaf/Pinleaf.html"} << "bin/Pinleaf.html";
        // With neither file present, the path beside the program is still returned, so a message
        // can name it.
        QTest::newRow("missing: beside, for the message") << QStringList{} << "bin/Pinleaf.html";
        // A folder called Pinleaf.html in bin does not count as the file, so the copy under
        // share/pinleaf is found instead.
        QTest::newRow("a folder of the name is no file")
            << QStringList{"bin/Pinleaf.html/x", "share/pinleaf/Pinleaf.html"}
            << "share/pinleaf/Pinleaf.html";
    }

    void installedFile() {
        QFETCH(QStringList, present);
        QFETCH(QString, found);
        QTemporaryDir prefix;
        // bin is created for every row, even when no file goes in it, because it is passed as the
        // program's folder.
        QDir().mkpath(prefix.filePath("bin"));
        for (const QString& file : present) {
            touch(prefix.filePath(file));
        }
        QCOMPARE(pinleaf::installedFile("Pinleaf.html", prefix.filePath("bin")),
                 prefix.filePath(found));
    }

    // The MIME type installed with the program: Pinleaf's data files by their content, whatever
    // their name; another program's SQLite file stays SQLite.
    void dataFileMimeType() {
        QTemporaryDir share;
        // Builds a private MIME share holding only the program's package XML and the
        // freedesktop.org base definitions.
        QVERIFY(QDir().mkpath(share.filePath("mime/packages")));
        QVERIFY(QFile::copy(QStringLiteral(PINLEAF_MIME_XML),
                            share.filePath("mime/packages/io.github.corvane.Pinleaf.xml")));
        QVERIFY(QFile::copy("/usr/share/mime/packages/freedesktop.org.xml",
                            share.filePath("mime/packages/freedesktop.org.xml")));
        // Read before the database is first used.
        qputenv("XDG_DATA_DIRS", share.path().toUtf8());
        // XDG_DATA_HOME points at a folder that is never created, so no per-user MIME definitions
        // are read either.
        qputenv("XDG_DATA_HOME", share.filePath("none").toUtf8());
        QMimeDatabase mime;

        QTemporaryDir dir;
        const QString ours = dir.filePath("notes");
        // The data file is written with no entries and a name without an extension, so its type
        // can only come from its content.
        datafile::write(ours, {});
        QCOMPARE(mime.mimeTypeForFile(ours).name(), QStringLiteral("application/x-pinleaf-data"));
        QCOMPARE(mime.mimeTypeForFile(ours).comment(), QStringLiteral("Pinleaf data file"));
        // MatchExtension checks that the .cds suffix alone maps to the same type.
        QCOMPARE(mime.mimeTypeForFile("x.cds", QMimeDatabase::MatchExtension).name(),
                 QStringLiteral("application/x-pinleaf-data"));
        const QString foreign = dir.filePath("other.sqlite");
        QFile file(foreign);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A 16-byte header padded with zeros to 100 bytes; with MatchContent only these bytes
        // decide, and the result must stay application/vnd.sqlite3 rather than Pinleaf's type.
        QByteArray header("SQLite format 3\0", 16);
        header.append(QByteArray(84, '\0'));
        file.write(header);
        file.close();
        QCOMPARE(mime.mimeTypeForFile(foreign, QMimeDatabase::MatchContent).name(),
                 QStringLiteral("application/vnd.sqlite3"));
    }
};

QTEST_GUILESS_MAIN(TestInstalledFiles)
#include "tst_installedfiles.moc"
