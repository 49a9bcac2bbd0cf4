// The data-file location prompts: their texts, and the three ways they are reached (a data
// file missing at the first showing, a data file gone at exit, and "Open...").

#include "FreshUser.h"
#include "MessageFiles.h"
#include "ModalHelpers.h"
#include "RecordingSound.h"

#include "BrowseU.h"
#include "ConfirmU.h"
#include "DataFile.h"
#include "DataFileSession.h"
#include "Dialogs.h"
#include "EditingController.h"
#include "ErrorReport.h"
#include "ErrorU.h"
#include "FrameController.h"
#include "MainU.h"
#include "MainWindow.h"
#include "MessageCommands.h"
#include "OpenU.h"
#include "Program.h"
#include "PromptTexts.h"
#include "Resources.h"
#include "Screen.h"
#include "Settings.h"
#include "Skin.h"
#include "TrayController.h"
#include "TriggerAction.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace pinleaf;
using namespace pinleaf::test;

namespace {

// Full key of the program's section in the current user's settings file, its parts joined by a
// backslash as in a registry path.
const QString kMain = settings::kCompanyKey + QStringLiteral("\\Pinleaf");

// A new store is made over the current user's file on each call, so the location is read as it
// stands when the test asks, such as after the window closed.
QString rememberedFile() {
    return RegistryStore(RegistryStore::currentUserFile())
        .value(kMain, settings::kFileLocation.name);
}

// Types `path` into the prompt's edit box and lets go of Enter there.
void enterPath(TBrowseForm* prompt, const QString& path) {
    // Selecting first makes the typed path replace the suggested one rather than join it.
    prompt->LocationEdit->selectAll();
    QTest::keyClicks(prompt->LocationEdit, path);
    // Return is the prompt's accept key: it either closes the prompt or leaves it open with a
    // failure text.
    QTest::keyClick(prompt->LocationEdit, Qt::Key_Return);
}

}  // namespace

// Each test builds a whole Program through makeForms, answers its modal prompts from whenShown
// callbacks, and then checks the data files, the remembered location and the reported errors.
class TestPrompts : public QObject {
    Q_OBJECT

  private slots:
    // Set once for the whole run, before any window is made.
    void initTestCase() { setScreenSizeForTesting(QSize(1024, 768)); }

    void init() {
        // A new user for every test: fresh settings and current folder.
        QVERIFY(user_.start());
        // Reported errors are collected instead of shown; several tests require the list to be
        // empty or to hold exactly one entry.
        errors_.clear();
        // The sound record is cleared too, since tests compare the whole list of sounds played.
        sound_.played.clear();
        setErrorHandler([this](const QString& text) { errors_ << text; });
    }

    void cleanup() {
        // The raw pointers below point into the program, so it is destroyed first and the pointers
        // are cleared after it.
        program_.reset();
        window_ = nullptr;
        form_ = nullptr;
        // The handler's lambda captures this, so it is dropped at the end of each test.
        setErrorHandler({});
        BrowseForm = nullptr;
        OpenForm = nullptr;
    }

    // --- Texts ---

    void shortPath_data() {
        // Absolute paths show /.../ and the last part; relative ones show only the file name; a
        // trailing slash leaves an empty name after /.../.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");

        QTest::newRow("absolute") << "/home/ann/Notes/Pinleaf.cds"
                                  << "/.../Pinleaf.cds";
        QTest::newRow("absolute, no folder") << "/Pinleaf.cds"
                                             << "/.../Pinleaf.cds";
        QTest::newRow("absolute, deep") << "/a/b/c/d/e/f/notes.cds"
                                        << "/.../notes.cds";
        QTest::newRow("relative") << "Pinleaf.cds"
                                  << "Pinleaf.cds";
        QTest::newRow("relative with folders") << "Notes/2026/Pinleaf.cds"
                                               << "Pinleaf.cds";
        QTest::newRow("dot folders") << "../x/./Pinleaf.cds"
                                     << "Pinleaf.cds";
        // A leading ~ is not expanded, so this path counts as relative.
        QTest::newRow("tilde is a folder name") << "~/Pinleaf.cds"
                                                << "Pinleaf.cds";
        QTest::newRow("spaces and accents") << "/home/zoë/My Notes/Zoë's notes.cds"
                                            << "/.../Zoë's notes.cds";
        QTest::newRow("folder only") << "/home/ann/"
                                     << "/.../";
        QTest::newRow("empty") << ""
                               << "";
    }

    void shortPath() {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QCOMPARE(pinleaf::shortPath(path), shown);
    }

    // Each prompt text puts \r between its two sentences and quotes the path with U+2018 and
    // U+2019, after shortening it through shortPath.
    void texts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString abs = QStringLiteral("/home/ann/Notes/Pinleaf.cds");
        const QString rel = QStringLiteral("Pinleaf.cds");

        QTest::newRow("opening prompt, absolute")
            << openingPromptText(abs)
            << QStringLiteral(
                   "Cannot open the file \u2018/.../Pinleaf.cds\u2019!\rEnter the right location "
                   "below, please.");
        QTest::newRow("opening prompt, relative")
            << openingPromptText(rel)
            << QStringLiteral(
                   "Cannot open the file \u2018Pinleaf.cds\u2019!\rEnter the right location below, "
                   "please.");
        QTest::newRow("saving prompt, absolute")
            << savingPromptText(abs)
            << QStringLiteral(
                   "Cannot save to the file \u2018/.../Pinleaf.cds\u2019!\rIf you would save your "
                   "notes, "
                   "enter the file below.");
        QTest::newRow("saving prompt, relative")
            << savingPromptText(rel)
            << QStringLiteral(
                   "Cannot save to the file \u2018Pinleaf.cds\u2019!\rIf you would save your "
                   "notes, enter "
                   "the file below.");
        QTest::newRow("opening failure")
            << openFailureText(abs)
            << QStringLiteral(
                   "Cannot open the file \u2018/.../Pinleaf.cds\u2019!\rTry again, please.");
        QTest::newRow("saving failure")
            << saveFailureText(rel)
            << QStringLiteral(
                   "Cannot save to the file \u2018Pinleaf.cds\u2019!\rTry again, please.");
        // The open prompt has no first sentence, so its text begins with the \r.
        QTest::newRow("open prompt")
            << openOtherPromptText()
            << QStringLiteral("\rEnter the location of the file below, please.");
        QTest::newRow("dock question") << dockAllQuestion()
                                       << QStringLiteral(
                                              "Cannot open a file when you have undocked messages. "
                                              "Do you want to dock all messages?");
    }

    void texts() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // A path is accepted when it names an existing file or a new one in an existing folder; a
    // folder, a missing folder or an empty path is refused.
    void canSaveTo_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("existing file") << "existing.cds" << true;
        QTest::newRow("new file in an existing folder") << "new.cds" << true;
        QTest::newRow("new file, absolute path") << "ABS/new.cds" << true;
        QTest::newRow("folder missing") << "missing/new.cds" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("empty") << "" << false;
    }

    // init gives each row a fresh current folder, so the existing file and folder are made again
    // per row; ABS then becomes the current folder, giving an absolute path.
    void canSaveTo() {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        datafile::write(QStringLiteral("existing.cds"), {});
        QDir().mkdir(QStringLiteral("folder"));
        path.replace(QLatin1String("ABS"), QDir::currentPath());
        QCOMPARE(pinleaf::canSaveTo(path), accepted);
    }

    // --- Opening mode: the data file is missing at the first showing ---

    void openingModeOpensTheFileEntered() {
        // Absolute, so the remembered location can be compared with it exactly after closing.
        const QString good = QDir::current().absoluteFilePath(QStringLiteral("found.cds"));
        datafile::write(good, {message(1, "found")});
        const QString missing =
            QDir::current().absoluteFilePath(QStringLiteral("gone/Pinleaf.cds"));
        // The remembered location lies in a folder that does not exist, so the first showing
        // cannot open it and brings up the location prompt.
        TRegIniFile(settings::kCompanyKey)
            .WriteString(settings::kSection, settings::kFileLocation.name, missing);
        makeForms();
        // Making the forms shows nothing; the tray click below is the first showing.
        QVERIFY(!form_->isVisible());

        QString promptText;
        QString promptPath;
        // The prompt is modal, so it is answered from this callback while the tray click is still
        // running; results are copied out for the checks after it returns.
        whenShown(BrowseForm, [&] {
            promptText = BrowseForm->ConfirmText->text();
            promptPath = BrowseForm->LocationEdit->text();
            enterPath(BrowseForm, good);
        });
        window_->tray().Open1Click();
        QCOMPARE(promptText, openingPromptText(missing));
        // The prompt offers the full missing path, while its text shows the short form.
        QCOMPARE(promptPath, missing);
        QVERIFY(!BrowseForm->isVisible());
        // BrowseOpened together with a cleared DataFilePending marks a successful open.
        QVERIFY(BrowseForm->BrowseOpened);
        QVERIFY(form_->ui().ClientDataSet1->Active());
        QVERIFY(!window_->session().DataFilePending());
        QCOMPARE(form_->ui().TitleEdit->text(), QStringLiteral("found"));

        // Closing saves and writes the opened file back as the remembered location.
        form_->close();
        QCOMPARE(rememberedFile(), good);
    }

    // The missing path is relative here, and the wrong answer lies in a folder that does not
    // exist.
    void openingModeWrongPathThenCancelEndsTheProgram() {
        const QString missing = QStringLiteral("Pinleaf.cds");
        TRegIniFile(settings::kCompanyKey)
            .WriteString(settings::kSection, settings::kFileLocation.name, missing);
        makeForms();
        QSignalSpy closed(form_, &TMainForm::closed);

        QString failure;
        bool stillOpen = false;
        whenShown(BrowseForm, [&] {
            enterPath(BrowseForm, QStringLiteral("/nowhere/notes.cds"));
            failure = BrowseForm->ConfirmText->text();
            stillOpen = BrowseForm->isVisible();
            // Escape gives up after the failure, which in opening mode ends the program.
            QTest::keyClick(BrowseForm->LocationEdit, Qt::Key_Escape);
        });
        window_->tray().Open1Click();
        QCOMPARE(
            failure,
            QStringLiteral("Cannot open the file \u2018/.../notes.cds\u2019!\rTry again, please."));
        QVERIFY(stillOpen);
        // The path entered last is the data file's path, whatever followed.
        QCOMPARE(window_->session().DataFilePath(), QStringLiteral("/nowhere/notes.cds"));
        QVERIFY(!BrowseForm->BrowseOpened);
        QVERIFY(window_->session().DataFilePending());

        // closed may come later through the event loop, so the count is polled until it reaches 1.
        QTRY_COMPARE(closed.count(), 1);
        // The exit counts as saved although no file was written.
        QVERIFY(window_->ExitSaved());
        // No data file was written, and the remembered one stays.
        QCOMPARE(QDir::current().entryList(QDir::Files), QStringList());
        QVERIFY(!QFile::exists(QStringLiteral("/nowhere/notes.cds")));
        QCOMPARE(rememberedFile(), missing);
        QVERIFY(errors_.isEmpty());
    }

    void openingModeFileThatIsNoDataFile() {
        TRegIniFile(settings::kCompanyKey)
            .WriteString(settings::kSection, settings::kFileLocation.name,
                         QStringLiteral("Pinleaf.cds"));
        // A file that exists but holds no data: opening it fails in the reader, not in the path
        // check.
        QFile junk(QStringLiteral("junk.cds"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("these are not messages");
        junk.close();
        makeForms();
        QSignalSpy closed(form_, &TMainForm::closed);

        bool stillOpen = false;
        whenShown(BrowseForm, [&] {
            enterPath(BrowseForm, QStringLiteral("junk.cds"));
            stillOpen = BrowseForm->isVisible();
            // The cancel picture is another way out of the prompt besides Escape.
            QTest::mouseClick(BrowseForm->CancelImage, Qt::LeftButton);
        });
        window_->tray().Open1Click();
        // The reader's own error is reported; the prompt stays for another try.
        QCOMPARE(errors_.size(), 1);
        QVERIFY(stillOpen);
        QVERIFY(!form_->ui().ClientDataSet1->Active());
        // The junk keeps its 22 bytes: nothing was written over it at the exit.
        QCOMPARE(junk.size(), qint64(22));
        QTRY_COMPARE(closed.count(), 1);
    }

    // --- Saving mode: the data file has gone by the exit ---

    void terminationDuringSavingPromptKeepsMessages() {
        // A logout or a signal while the exit save waits for the user: the prompt closes and
        // the messages go to a recovery file instead of being lost.
        const QString original = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
        datafile::write(original, {message(1, "one")});
        TRegIniFile(settings::kCompanyKey)
            .WriteString(settings::kSection, settings::kFileLocation.name, original);
        // Points the user data folder into the fresh user, where the recovery file is then looked
        // for under data/pinleaf.
        qputenv("XDG_DATA_HOME", user_.filePath(QStringLiteral("data")).toUtf8());
        makeForms();
        // An unsaved second message, then the data file is removed, so the exit save finds its
        // file gone and prompts.
        form_->ui().ClientDataSet1->InsertRecord(message(2, "two"));
        QVERIFY(QFile::remove(original));

        bool prompted = false;
        whenShown(BrowseForm, [&] {
            prompted = true;
            // The termination arrives while the prompt is up, from inside its callback.
            window_->TerminationRequested();
        });
        form_->close();
        QVERIFY(prompted);
        QVERIFY(!BrowseForm->isVisible());
        QVERIFY(window_->ExitSaved());
        QVERIFY(!QFile::exists(original));
        // The recovery name has a part that varies, hence the wildcard; exactly one such file must
        // exist.
        const QStringList recovered = QDir(user_.filePath(QStringLiteral("data/pinleaf")))
                                          .entryList({QStringLiteral("Pinleaf-recovered-*.cds")});
        QCOMPARE(recovered.size(), 1);
        const auto records =
            datafile::read(user_.filePath(QStringLiteral("data/pinleaf/")) + recovered[0]);
        // Both the saved message and the unsaved one are recovered, the unsaved one second.
        QCOMPARE(records.size(), std::size_t(2));
        QCOMPARE(std::get<QString>(records[1][TITLE]), QStringLiteral("two"));
        qunsetenv("XDG_DATA_HOME");
    }

    // targetExists puts an old file with other messages at the target first; saved tells whether
    // the exit save should end up in the target.
    void savingMode_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<bool>("saved");

        // The old messages seven and eight do not survive: the target ends with one and two only.
        QTest::newRow("existing file: its content is replaced") << "other.cds" << true << true;
        QTest::newRow("new file in an existing folder") << "new.cds" << false << true;
        QTest::newRow("folder missing: refused, then Cancel")
            << "missing/new.cds" << false << false;
    }

    void savingMode() {
        QFETCH(QString, target);
        QFETCH(bool, targetExists);
        QFETCH(bool, saved);
        const QString original = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
        // Made absolute so it can be compared exactly with the remembered location.
        target = QDir::current().absoluteFilePath(target);
        datafile::write(original, {message(1, "one")});
        if (targetExists) {
            datafile::write(target, {message(7, "old seven"), message(8, "old eight")});
        }
        TRegIniFile(settings::kCompanyKey)
            .WriteString(settings::kSection, settings::kFileLocation.name, original);
        makeForms();
        form_->ui().ClientDataSet1->InsertRecord(message(2, "two"));
        QVERIFY(QFile::remove(original));

        QString promptText;
        QString promptPath;
        QString failure;
        whenShown(BrowseForm, [&] {
            promptText = BrowseForm->ConfirmText->text();
            promptPath = BrowseForm->LocationEdit->text();
            enterPath(BrowseForm, target);
            // A prompt still open after Enter means the target was refused; its failure text is
            // kept and Escape gives up the save.
            if (BrowseForm->isVisible()) {
                failure = BrowseForm->ConfirmText->text();
                QTest::keyClick(BrowseForm->LocationEdit, Qt::Key_Escape);
            }
        });
        form_->close();
        QCOMPARE(promptText, savingPromptText(original));
        QCOMPARE(promptPath, original);
        QVERIFY(!BrowseForm->isVisible());
        // The vanished data file is not created again at its old place, whichever way the prompt
        // ends.
        QVERIFY(!QFile::exists(original));

        if (saved) {
            QVERIFY(failure.isEmpty());
            QCOMPARE(titlesIn(target), QStringList({"one", "two"}));
            QCOMPARE(rememberedFile(), target);
        } else {
            QCOMPARE(failure, saveFailureText(target));
            QVERIFY(!QFile::exists(target));
            // A cancelled save leaves the old location remembered.
            QCOMPARE(rememberedFile(), original);
        }
        QVERIFY(errors_.isEmpty());
    }

    // --- "Open...": switching to another data file ---

    void openPromptSwitchesFiles() {
        const QString first = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
        const QString second = QDir::current().absoluteFilePath(QStringLiteral("second.cds"));
        datafile::write(first, {message(1, "one")});
        datafile::write(second, {message(5, "five"), message(3, "three")});
        TRegIniFile key(settings::kCompanyKey);
        key.WriteString(settings::kSection, settings::kFileLocation.name, first);
        key.WriteInteger(settings::kSection, settings::kRecordNumber.name, 3);
        makeForms();
        // An edit in progress goes into the old file.
        QTest::keyClicks(form_->ui().TitleEdit, QStringLiteral("!"));
        // Waits until the form is the active window so the Ctrl+O shortcut below reaches it.
        QVERIFY(QTest::qWaitForWindowActive(form_));

        QString promptText;
        QString promptPath;
        whenShown(OpenForm, [&] {
            promptText = OpenForm->ConfirmText->text();
            promptPath = OpenForm->LocationEdit->text();
            OpenForm->LocationEdit->setText(second);
            QTest::mouseClick(OpenForm->OkImage, Qt::LeftButton);
        });
        // Ctrl+O on the form brings up the open prompt.
        QTest::keyClick(form_, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(promptText, openOtherPromptText());
        // The offered answer is the bare file name, not the full path of the open file.
        QCOMPARE(promptPath, QStringLiteral("Pinleaf.cds"));
        QVERIFY(!OpenForm->isVisible());

        QCOMPARE(window_->session().DataFilePath(), second);
        // The session and the dataset both name the new file.
        QCOMPARE(form_->ui().ClientDataSet1->FileName(), second);
        // The first message of the file is current, whatever "RecordNumber" says, in the
        // order chosen.
        QCOMPARE(form_->ui().TitleEdit->text(), QStringLiteral("five"));
        QCOMPARE(form_->ui().ClientDataSet1->IndexName(), QStringLiteral("NumberAs"));
        // The typed exclamation mark was saved into the first file before the switch.
        QCOMPARE(titlesIn(first), QStringList({"one!"}));
        QVERIFY(errors_.isEmpty());
        form_->close();
        QCOMPARE(rememberedFile(), second);
    }

    void openPromptDefaultAnswerIsRememberedWhole() {
        const QString first = QDir::current().absoluteFilePath(QStringLiteral("first.cds"));
        datafile::write(first, {message(1, "one")});
        datafile::write(QStringLiteral("Pinleaf.cds"), {message(2, "two")});
        TRegIniFile(settings::kCompanyKey)
            .WriteString(settings::kSection, settings::kFileLocation.name, first);
        makeForms();
        // The prompt offers "Pinleaf.cds"; OK takes it as it stands.
        whenShown(OpenForm, [&] { QTest::mouseClick(OpenForm->OkImage, Qt::LeftButton); });
        // Open2Click is called directly here instead of being reached through a shortcut.
        window_->session().Open2Click();
        const QString whole = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
        // The bare name is resolved against the current folder and kept as an absolute path.
        QCOMPARE(window_->session().DataFilePath(), whole);
        QCOMPARE(form_->ui().TitleEdit->text(), QStringLiteral("two"));
        form_->close();
        QCOMPARE(rememberedFile(), whole);
    }

    void openPromptWrongPathChangesNothing() {
        const QString first = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
        datafile::write(first, {message(1, "one")});
        TRegIniFile(settings::kCompanyKey)
            .WriteString(settings::kSection, settings::kFileLocation.name, first);
        makeForms();

        QString failure;
        whenShown(OpenForm, [&] {
            enterPath(OpenForm, QStringLiteral("missing.cds"));
            failure = OpenForm->ConfirmText->text();
            // The close button cancels the prompt.
            QTest::mouseClick(OpenForm->CloseBtn, Qt::LeftButton);
        });
        // The command is reached through its action this time.
        test::triggerAction(form_->ui().Open2);
        // A relative name is shown as it stands in the failure text.
        QCOMPARE(failure, QStringLiteral(
                              "Cannot open the file \u2018missing.cds\u2019!\rTry again, please."));
        QVERIFY(!OpenForm->isVisible());
        // The session, the dataset and the current message are all as before the prompt.
        QCOMPARE(window_->session().DataFilePath(), first);
        QVERIFY(form_->ui().ClientDataSet1->Active());
        QCOMPARE(form_->ui().TitleEdit->text(), QStringLiteral("one"));
        // Cancel of the open prompt never closes the program.
        QVERIFY(!window_->ExitSaved());
        QVERIFY(form_->isVisible());
        form_->close();
    }

    void openPromptFileThatIsNoDataFileKeepsThePrevious() {
        const QString first = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
        datafile::write(first, {message(1, "one")});
        QFile junk(QStringLiteral("junk.cds"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("these are not messages");
        junk.close();
        TRegIniFile(settings::kCompanyKey)
            .WriteString(settings::kSection, settings::kFileLocation.name, first);
        makeForms();
        // An unsaved message, made current before the attempt.
        form_->ui().ClientDataSet1->InsertRecord(message(2, "two"));

        bool stillOpen = false;
        whenShown(OpenForm, [&] {
            enterPath(OpenForm, QStringLiteral("junk.cds"));
            stillOpen = OpenForm->isVisible();
            QTest::keyClick(OpenForm->LocationEdit, Qt::Key_Escape);
        });
        window_->session().Open2Click();
        QVERIFY(stillOpen);
        QCOMPARE(errors_.size(), 1);
        // Back on the previous file, with the message added before, which is still current.
        QCOMPARE(form_->ui().TitleEdit->text(), QStringLiteral("two"));
        QCOMPARE(window_->session().DataFilePath(), first);
        QVERIFY(form_->ui().ClientDataSet1->Active());
        QCOMPARE(form_->ui().ClientDataSet1->FileName(), first);
        QCOMPARE(form_->ui().ClientDataSet1->RecordCount(), 2);
        // The first file holds the new message before the window closes, so it was saved when the
        // junk was tried.
        QCOMPARE(titlesIn(first), QStringList({"one", "two"}));
        form_->close();
        // The failed open leaves the remembered location unchanged.
        QCOMPARE(rememberedFile(), first);
    }

    void openWithUndockedNotesAsksToDock_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("declined") << false;
    }

    void openWithUndockedNotesAsksToDock() {
        QFETCH(bool, confirm);
        const QString first = QDir::current().absoluteFilePath(QStringLiteral("Pinleaf.cds"));
        datafile::write(first, {message(1, "one"), message(2, "two")});
        TRegIniFile(settings::kCompanyKey)
            .WriteString(settings::kSection, settings::kFileLocation.name, first);
        makeForms();
        // Marks message 2 as undocked, which makes the open command ask first.
        window_->session().UndockedNumbers().insert(2);

        QString question;
        // Read only after makeForms, once the program has set it up.
        TConfirmForm* confirmForm = dialogs_.confirm;
        whenShown(confirmForm, [&] {
            question = confirmForm->ConfirmText->text();
            // Return confirms and Escape declines, which Confirmed then records.
            QTest::keyClick(confirmForm, confirm ? Qt::Key_Return : Qt::Key_Escape);
        });
        whenShown(OpenForm, [&] { QTest::keyClick(OpenForm->LocationEdit, Qt::Key_Escape); });
        window_->session().Open2Click();
        QCOMPARE(question, dockAllQuestion());
        QCOMPARE(confirmForm->Confirmed, confirm);
        // The open prompt waits for the command to be given again.
        QCOMPARE(sound_.played, QStringList{QStringLiteral("play dialog-warning")});
        // Whichever answer was given, the data file stays the same.
        QCOMPARE(window_->session().DataFilePath(), first);
        form_->close();
    }

    // --- The prompts' own parts ---

    void promptsLookAndSelectAll() {
        // An empty data file named Pinleaf.cds in the fresh folder; the open prompt offers that
        // name as its answer.
        datafile::write(QStringLiteral("Pinleaf.cds"), {});
        makeForms();
        QCOMPARE(BrowseForm->size(), QSize(385, 135));
        QCOMPARE(BrowseForm->windowTitle(), QStringLiteral("Browse"));
        QCOMPARE(OpenForm->windowTitle(), QStringLiteral("Open"));
        QCOMPARE(BrowseForm->LocationEdit->geometry(), QRect(64, 60, 305, 19));
        QCOMPARE(BrowseForm->TitleImage->pictureName(), QStringLiteral("BROWSETITLE"));
        QCOMPARE(BrowseForm->TitleImage->size(), QSize(368, 8));
        QCOMPARE(OpenForm->TitleImage->pictureName(), QStringLiteral("OPENTITLE"));
        // The two title pictures differ in height: 8 for Browse and 10 for Open.
        QCOMPARE(OpenForm->TitleImage->size(), QSize(368, 10));
        // The open prompt shows the program's icon, the location prompt the warning sign.
        QCOMPARE(OpenForm->WarningImage->pixmap().toImage(),
                 LoadIcon(QStringLiteral("MAINICON")).pixmap(32, 32).toImage());
        QCOMPARE(BrowseForm->WarningImage->pixmap().toImage(),
                 LoadBitmap(QStringLiteral("WARNING")).toImage());
        // The default and cancel buttons lie below the visible area.
        QVERIFY(BrowseForm->OkBtn->y() >= BrowseForm->height());
        QVERIFY(BrowseForm->CancelBtn->y() >= BrowseForm->height());

        QString selected;
        QStringList sounds;
        whenShown(OpenForm, [&] {
            // The selection is cleared first, so only the Select All action can account for the
            // whole text being selected.
            OpenForm->LocationEdit->deselect();
            test::triggerAction(OpenForm->SelectAll1);
            selected = OpenForm->LocationEdit->selectedText();
            // By the time the open prompt is up, exactly one warning sound has played.
            sounds = sound_.played;
            QTest::keyClick(OpenForm->LocationEdit, Qt::Key_Escape);
        });
        window_->session().Open2Click();
        QCOMPARE(selected, QStringLiteral("Pinleaf.cds"));
        QCOMPARE(sounds, QStringList{QStringLiteral("play dialog-warning")});
        form_->close();
    }

  private:
    // The main window and its dialogs, made as the program makes them.
    void makeForms() {
        // Only the program name is passed, so no data file comes from the command line; dialogs_
        // is filled in on the way.
        program_ = std::make_unique<Program>(QStringList{QStringLiteral("pinleaf")}, dialogs_);
        window_ = &program_->mainWindow();
        form_ = &window_->form();
        // Non-owning pointers into program_, cleared in cleanup after it is gone.
        BrowseForm = program_->browseForm();
        OpenForm = program_->openForm();
    }

    // Records sounds as "play <name>" entries for the tests to compare.
    RecordingSound sound_;
    // Gives each test its own settings and current folder; started in init.
    test::FreshUser user_;
    // Filled in by the program.
    Dialogs dialogs_;
    std::unique_ptr<Program> program_;
    MainWindow* window_ = nullptr;
    TMainForm* form_ = nullptr;
    TBrowseForm* BrowseForm = nullptr;
    TOpenForm* OpenForm = nullptr;
    // Texts passed to the error handler set in init.
    QStringList errors_;
};

QTEST_MAIN(TestPrompts)
#include "tst_prompts.moc"
