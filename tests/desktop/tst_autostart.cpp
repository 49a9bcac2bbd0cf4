// "Start with the Desktop": the autostart entry's text, whether an entry starts the program,
// and the check item that writes and removes it.

#include "Autostart.h"
#include "AutostartController.h"
#include "ErrorReport.h"
#include "MainU.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "Screen.h"
#include "TriggerAction.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace pinleaf;

namespace {

// Gives an empty string when the file cannot be opened, so a missing entry reads as no text
// instead of stopping the case here.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Writes the text as UTF-8 over any earlier content; a QVERIFY inside this helper returns only
// from the helper, so a failed open is recorded while the calling case keeps running.
void writeAll(const QString& path, const QString& text) {
    // Makes every missing folder up to the file's own, since the autostart folder under the test
    // user's config folder need not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

}  // namespace

// The fixture supplies user_, whose config folder holds the entry, and errors_, the error texts
// the program reports, which the cases read after acting.
class TestAutostart : public test::MainWindowFixture {
    Q_OBJECT

  private slots:
    // Runs once before all cases, so every window here is laid out for a 1024 by 768 screen.
    void initTestCase() { setScreenSizeForTesting(QSize(1024, 768)); }

    void entryPathFollowsXdgConfigHome() {
        QCOMPARE(autostart::entryPath(),
                 user_.configDir() + "/autostart/io.github.corvane.Pinleaf.desktop");
    }

    // Each row gives a program path, the second argument of entryText, and the expected Exec
    // value; onPath is empty in every row here, so each Exec keeps the full path.
    void execLine_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("onPath");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain path") << "/opt/pinleaf/bin/pinleaf"
                                    << ""
                                    << "/opt/pinleaf/bin/pinleaf";
        QTest::newRow("space") << "/home/ann/My Programs/pinleaf"
                               << ""
                               << "\"/home/ann/My Programs/pinleaf\"";
        // Inside quotes a quote and a dollar each get a backslash, and writing the value as a
        // string doubles that backslash, so a"b$c becomes a\\"b\\$c; a percent is doubled to %% so
        // it is not read as a field code.
        QTest::newRow("quote, dollar and percent") << "/home/ann/a\"b$c%d/pinleaf"
                                                   << ""
                                                   << "\"/home/ann/a\\\\\"b\\\\$c%%d/pinleaf\"";
        // The same two steps turn one backslash into four: escaping it for the quoted argument
        // gives two, and string escaping doubles both.
        QTest::newRow("backslash") << "/home/ann/a\\b/pinleaf"
                                   << ""
                                   << "\"/home/ann/a\\\\\\\\b/pinleaf\"";
    }

    // Splitting on newlines and matching whole lines means Exec and Icon must each stand on a line
    // of their own, with the group header as the very first line.
    void execLine() {
        QFETCH(QString, program);
        QFETCH(QString, onPath);
        QFETCH(QString, exec);
        const QStringList lines = autostart::entryText(program, onPath).split('\n');
        QVERIFY(lines.contains("Exec=" + exec));
        QVERIFY(lines.contains("Icon=io.github.corvane.Pinleaf"));
        QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
    }

    // A file is made at the program's path first; entryText writes just the program's file name
    // when its second argument is the program itself, and the full path when that argument names
    // another file, here /usr/bin/pinleaf.
    void programOnPathIsWrittenByName() {
        const QString program = QDir::current().absoluteFilePath("pinleaf");
        writeAll(program, "#!/bin/sh\n");
        QVERIFY(autostart::entryText(program, program).split('\n').contains("Exec=pinleaf"));
        QVERIFY(autostart::entryText(program, "/usr/bin/pinleaf")
                    .split('\n')
                    .contains("Exec=" + program));
    }

    // Only the [Desktop Entry] group counts: Hidden=true or X-GNOME-Autostart-enabled=false there
    // turns the entry off, keys are read with spaces around the equals sign, and the same key in
    // an action group is ignored.
    void entryStarts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("starts");
        QTest::newRow("ours") << autostart::entryText("/usr/bin/pinleaf") << true;
        QTest::newRow("hidden") << "[Desktop Entry]\nExec=pinleaf\nHidden=true\n" << false;
        QTest::newRow("hidden false") << "[Desktop Entry]\nExec=pinleaf\nHidden=false\n" << true;
        QTest::newRow("switched off in GNOME")
            << "[Desktop Entry]\nExec=pinleaf\nX-GNOME-Autostart-enabled=false\n"
            << false;
        QTest::newRow("spaces around =") << "[Desktop Entry]\nHidden = true\n" << false;
        QTest::newRow("hidden in another group")
            << "[Desktop Entry]\nExec=pinleaf\n[Desktop Action x]\nHidden=true\n"
            << true;
    }

    void entryStarts() {
        QFETCH(QString, text);
        QFETCH(bool, starts);
        QCOMPARE(autostart::entryStarts(text), starts);
    }

    // Runs desktop-file-validate on an entry for a path with a space, so the quoted Exec form is
    // checked too; the case is skipped where the tool is missing.
    void entryIsValidForTheDesktop() {
        const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
        if (validate.isEmpty()) {
            QSKIP("desktop-file-validate is not installed");
        }
        const QString path = QDir::current().absoluteFilePath("io.github.corvane.Pinleaf.desktop");
        writeAll(path, autostart::entryText("/home/ann/My Programs/pinleaf"));
        QProcess run;
        run.start(validate, {path});
        QVERIFY(run.waitForFinished(15000));
        // The tool's standard output becomes the failure message, naming what it rejected.
        QVERIFY2(run.exitCode() == 0, run.readAllStandardOutput().constData());
    }

    void checkItemWritesAndRemovesTheEntry() {
        MainWindow window({QStringLiteral("pinleaf")});
        // The controller is given the window as its parent, so Qt deletes it along with the
        // window.
        new AutostartController(window.form().ui().Extra1, window.form().ui().StartwiththeDesktop1,
                                &window);
        QAction* item = window.form().ui().StartwiththeDesktop1;
        QVERIFY(item->isCheckable());
        QCOMPARE(item->text(), QStringLiteral("Start with the &Desktop"));
        QVERIFY(window.form().ui().Extra1->actions().contains(item));
        QVERIFY(!item->isChecked());

        test::triggerAction(item);
        QVERIFY(item->isChecked());
        const QString entry = readAll(autostart::entryPath());
        QVERIFY(autostart::entryStarts(entry));
        QVERIFY(entry.contains("Exec="));

        // Turning it off removes the file rather than writing Hidden=true into it.
        test::triggerAction(item);
        QVERIFY(!item->isChecked());
        QVERIFY(!QFile::exists(autostart::entryPath()));

        // Changed by the desktop's own settings: the check follows the file when the menu opens.
        writeAll(autostart::entryPath(), autostart::entryText("/usr/bin/pinleaf"));
        // Emitting the menu's aboutToShow by hand acts as opening the menu, when the check is set
        // again from the entry on disk.
        emit window.form().ui().Extra1->aboutToShow();
        QVERIFY(item->isChecked());
        writeAll(autostart::entryPath(), "[Desktop Entry]\nExec=pinleaf\nHidden=true\n");
        emit window.form().ui().Extra1->aboutToShow();
        QVERIFY(!item->isChecked());
        // Choosing it then makes the entry start the program again.
        test::triggerAction(item);
        QVERIFY(item->isChecked());
        QVERIFY(autostart::isOn());
        QVERIFY(errors_.isEmpty());
        window.SaveOnExit();
    }

    void failureIsReported() {
        // The autostart folder cannot be made: a file stands in its place.
        writeAll(user_.configDir() + "/autostart", "not a folder");
        MainWindow window({QStringLiteral("pinleaf")});
        new AutostartController(window.form().ui().Extra1, window.form().ui().StartwiththeDesktop1,
                                &window);
        // With a file in place of the folder the write must fail: the check stays off and exactly
        // one report is shown, starting with the text below.
        test::triggerAction(window.form().ui().StartwiththeDesktop1);
        QVERIFY(!window.form().ui().StartwiththeDesktop1->isChecked());
        QCOMPARE(errors_.size(), 1);
        QVERIFY(errors_[0].startsWith("Pinleaf cannot join the desktop's start list"));
        window.SaveOnExit();
    }

  private:
};

QTEST_MAIN(TestAutostart)
#include "tst_autostart.moc"
