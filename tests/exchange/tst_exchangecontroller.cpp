// "Import..." and "Export..." in the program's Extra menu: the prompt, the reading off the
// interface thread, the notes a source showed coming up where they stood, the report, the
// time limit, and the export with the open notes' texts.

#include "AnsweringDialogs.h"
#include "ClientDataSet.h"
#include "DataFileSession.h"
#include "ExchangeController.h"
#include "ExchangeForm.h"
#include "FreshUser.h"
#include "JsonFormat.h"
#include "MainU.h"
#include "MessageFiles.h"
#include "ModalHelpers.h"
#include "NoteU.h"
#include "NotesController.h"
#include "Program.h"
#include "Skin.h"

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace pinleaf;
using namespace pinleaf::exchange;

// Each test gets a new program from init(): a private user area, a data file holding messages 1
// "alpha" and 2 "beta", and dialog forms that answer at once and keep what they were asked or
// shown. Tests check the program's questions and reports through confirm_ and error_.
class TestExchangeController : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        // The user area must start before anything else, because XDG_DATA_HOME is then pointed
        // into it so the program's data goes there and not into the tester's own data folder.
        QVERIFY(user_.start());
        qputenv("XDG_DATA_HOME", user_.filePath(QStringLiteral("data")).toUtf8());
        // The data file goes into the current directory and its path is the program's one argument
        // after its name.
        const QString data = QDir::current().filePath("Pinleaf.cds");
        datafile::write(data, {test::message(1, "alpha"), test::message(2, "beta")});
        // The answering forms are put into dialogs_ only after the program is made, but before any
        // test step can ask a question.
        program_ =
            std::make_unique<Program>(QStringList{QStringLiteral("pinleaf"), data}, dialogs_);
        // The program's dialogs answer at once.
        confirm_ = new test::AnsweringConfirmForm;
        error_ = new test::DismissingErrorForm;
        dialogs_.confirm = confirm_;
        dialogs_.error = error_;
        // An active table means the data file given on the command line was read.
        QVERIFY(table().Active());
    }

    void cleanup() {
        // The main form is closed while the program still exists, and the dialog forms are deleted
        // only after the program that was given dialogs_ is gone.
        program_->mainWindow().form().close();
        program_.reset();
        delete confirm_;
        delete error_;
    }

    void entriesFollowOpen() {
        QStringList names;
        for (QAction* entry : ui().Extra1->actions()) {
            names << entry->objectName();
        }
        // indexOf gives the place of "Open2" among the Extra menu's entries, and the next three
        // names must be exactly Open2, Import1, Export1, so the two new entries come straight
        // after it.
        const qsizetype open = names.indexOf("Open2");
        QCOMPARE(names.mid(open, 3), (QStringList{"Open2", "Import1", "Export1"}));
        QCOMPARE(exchange().Import1()->text(), QStringLiteral("&Import..."));
        QCOMPARE(exchange().Export1()->text(), QStringLiteral("E&xport..."));
    }

    // Through the prompt, an xpad folder comes in: three messages after the two there, the
    // shown pads as notes at their places (kept on the screen), the hidden one in the view.
    void importThroughThePrompt() {
        // The fixtures are copied into a temporary folder so that one of them can be edited
        // without touching the originals.
        QTemporaryDir source;
        for (const QFileInfo& file :
             QDir(QStringLiteral(FIXTURES "/xpad")).entryInfoList(QDir::Files)) {
            QVERIFY(QFile::copy(file.filePath(), source.filePath(file.fileName())));
        }
        // The German pad stood far off to the right.
        QFile info(source.filePath("info-Z9U2Z3"));
        QVERIFY(info.open(QIODevice::ReadWrite));
        // The whole file is read, "x 490" becomes "x 5000" in its bytes, and the file is emptied
        // and written again, so this pad's stored position lies far to the right.
        QByteArray bytes = info.readAll().replace("x 490", "x 5000");
        info.resize(0);
        info.write(bytes);
        info.close();

        // The spy is made before the import starts so that it cannot miss the signal.
        QSignalSpy finished(&exchange(), &ExchangeController::importFinished);
        QString asked;
        // The handler is set before Import1 is triggered, because triggering is what shows the
        // prompt; it keeps the prompt's text, enters the folder and presses OK.
        whenShown(exchange().Prompt(), [&] {
            asked = exchange().Prompt()->ConfirmText->text();
            exchange().Prompt()->LocationEdit->setText(source.path());
            exchange().Prompt()->OkImageClick();
        });
        exchange().Import1()->trigger();
        // The reading runs off the interface thread, so the test waits up to 20000 ms for
        // importFinished.
        QVERIFY(finished.wait(20000));

        QCOMPARE(asked, importPromptText());
        // The report shortens the source to "/.../" plus its last name, so a folder /tmp/abc-XYZ
        // shows as "/.../abc-XYZ".
        QCOMPARE(error_->shown.last(), QStringLiteral("3 notes came in from xpad (/.../%1).")
                                           .arg(QFileInfo(source.path()).fileName()));
        QStringList titles;
        // The new messages are numbered after the two already there, 3 to 5, in the order this
        // list expects.
        for (const Record& r : table().PostedRecords()) {
            titles << QStringLiteral("%1 %2")
                          .arg(std::get<int>(r[NUMBER]))
                          .arg(std::get<QString>(r[TITLE]));
        }
        QCOMPARE(titles,
                 (QStringList{"1 alpha", "2 beta", "3 Shopping", "4 Call the dentist before Friday",
                              "5 Grüße an Jürgen – €5 für den Kaffee"}));
        TNoteForm* shopping = program_->notes().NoteOf(3);
        QVERIFY(shopping);
        // The shown pad keeps its stored position; the hidden pad, message 4, gets no note.
        QCOMPARE(shopping->pos(), QPoint(100, 120));
        QVERIFY(!program_->notes().NoteOf(4));
        TNoteForm* far = program_->notes().NoteOf(5);
        QVERIFY(far);
        // The pad moved to x 5000 is pulled back so that its right edge is at most the screen's
        // right edge ("< right + 1").
        QVERIFY(far->frameGeometry().right() < far->screen()->geometry().right() + 1);

        // Again: nothing new.
        exchange().StartImport({source.path()});
        QVERIFY(finished.wait(20000));
        // importFinished carries lines joined by '\n' (see the next test), but the text shown in
        // the error form has '\r' in their place.
        QCOMPARE(error_->shown.last(),
                 QStringLiteral("0 notes came in from xpad (/.../%1).\n3 notes were already there.")
                     .arg(QFileInfo(source.path()).fileName())
                     .replace('\n', '\r'));
        QCOMPARE(table().PostedRecords().size(), 5u);
    }

    // A file that cannot be read is named; the others come in.
    void unreadableFileIsNamed() {
        QTemporaryDir source;
        QFile good(source.filePath("good.md"));
        // good.md starts with a "# Good" heading, which becomes the title; broken.note stops
        // inside an element.
        QVERIFY(good.open(QIODevice::WriteOnly) && good.write("# Good\n\ncame in") > 0);
        good.close();
        QFile broken(source.filePath("broken.note"));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("<note><title>") > 0);
        broken.close();
        QSignalSpy finished(&exchange(), &ExchangeController::importFinished);

        exchange().StartImport({source.filePath("good.md"), source.filePath("broken.note")});
        QVERIFY(finished.wait(20000));

        // The first emission's first argument is the report: the count for the file that came in,
        // then the reason for the one that did not.
        QCOMPARE(finished.first().first().toString(),
                 QStringLiteral("1 note came in from text files (/.../good.md).\n"
                                "Cannot read ‘/.../broken.note’: it is not valid XML (line 1: "
                                "Premature end of document.)."));
        QCOMPARE(table().PostedRecords().back()[TITLE], FieldValue(QStringLiteral("Good")));
    }

    // A source that does not answer does not hold the window: after the time limit the
    // import is given up and nothing comes in, even when the reading ends later.
    void slowSourceIsGivenUp() {
        // The three semaphores hand control between the test thread and the reading thread:
        // started says the reader has begun, release lets it go on, done says it has passed its
        // wait.
        QSemaphore started;
        QSemaphore release;
        QSemaphore done;
        exchange().setReaderForTesting(
            [&started, &release, &done](const QString& path, const std::atomic_bool*) {
                started.release();
                release.acquire();
                done.release();
                SourceContents contents;
                contents.program = QStringLiteral("text files");
                SourceNote late;
                late.title = QStringLiteral("late");
                late.text = path;
                contents.notes.push_back(late);
                return contents;
            });
        QSignalSpy finished(&exchange(), &ExchangeController::importFinished);
        exchange().StartImport({QStringLiteral("/net/slow/notes.txt")});
        QVERIFY(exchange().Importing());
        // The reading has begun, and hangs.
        started.acquire();

        // The timer's slot is called directly instead of waiting the 60 seconds the message names.
        exchange().ImportTimerTimer();

        // Giving up emits importFinished within that call and ends Importing(), while the reader
        // is still blocked.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toString(),
                 QStringLiteral("Reading ‘/.../notes.txt’ took longer than 60 seconds and was "
                                "given up; nothing was imported."));
        QVERIFY(!exchange().Importing());
        release.release();
        // The reading ends; its notes do not come in.
        done.acquire();
        // The reader is let go and has passed done; processEvents gives any result it sends a
        // chance to arrive, and still no second report comes and no record is added.
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(table().PostedRecords().size(), 2u);
    }

    // The export takes the messages in the chosen order, with what the notes hold.
    void exportThroughThePrompt() {
        // With the number index, FindKey(2) makes message 2 current, and Undock1Click opens a note
        // for it.
        table().SetIndexName(kNumberAs);
        QVERIFY(table().FindKey(2));
        program_->notes().Undock1Click();
        TNoteForm* note = program_->notes().NoteOf(2);
        QVERIFY(note);
        // The text is only typed into the note, not posted, yet the export must carry it.
        note->MessageMemo->setPlainText(QStringLiteral("typed in the note"));
        QTemporaryDir dir;
        const QString target = dir.filePath("out.json");

        whenShown(exchange().Prompt(), [&] {
            exchange().Prompt()->LocationEdit->setText(target);
            exchange().Prompt()->OkImageClick();
        });
        exchange().Export1()->trigger();

        QCOMPARE(error_->shown.last(),
                 QStringLiteral("2 messages were exported to ‘/.../out.json’."));
        // 0600 means only the owner may read and write the file.
        QCOMPARE(test::modeOf(target), 0600);
        std::vector<SourceNote> notes;
        QString reason;
        QVERIFY(readMessagesJson(test::bytesOf(target), &notes, &reason));
        QCOMPARE(notes.size(), 2u);
        // notes[1] is message 2, the second one in the chosen order.
        QCOMPARE(notes[1].text, QStringLiteral("typed in the note"));

        // An existing file is replaced only when the user agrees.
        confirm_->answers = {false};
        QVERIFY(!exchange().ExportTo(target));
        QCOMPARE(confirm_->asked.last(),
                 QStringLiteral("‘/.../out.json’ exists. Do you want to replace it?"));
        // A target ending in neither .md nor .json is refused with a message and no question.
        QVERIFY(!exchange().ExportTo(dir.filePath("out.txt")));
        QCOMPARE(
            error_->shown.last(),
            QStringLiteral("Cannot export to ‘/.../out.txt’: the name must end in .md or .json."));
    }

  private:
    // These helpers reach through program_, so they work only between init() and cleanup().
    ExchangeController& exchange() const { return program_->exchange(); }
    TClientDataSet& table() const { return program_->mainWindow().session().table(); }
    const MainFormUi& ui() const { return program_->mainWindow().form().ui(); }

    test::FreshUser user_;
    Dialogs dialogs_;
    std::unique_ptr<Program> program_;
    test::AnsweringConfirmForm* confirm_ = nullptr;
    test::DismissingErrorForm* error_ = nullptr;
};

QTEST_MAIN(TestExchangeController)
#include "tst_exchangecontroller.moc"
