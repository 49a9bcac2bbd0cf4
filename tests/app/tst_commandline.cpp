// The command line: what each form of it asks the program to do, and the real program
// answering --help, --version and a wrong option without a display.

#include "CommandLine.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

using namespace pinleaf;

// Registers Action with the meta-type system so it can serve as a QTest data column and be fetched
// with QFETCH.
Q_DECLARE_METATYPE(pinleaf::CommandLine::Action)

class TestCommandLine : public QObject {
    Q_OBJECT

  private slots:
    // Each row gives the arguments after the program name, then the expected action, data file and
    // error text; in the rows shown, only Run rows name a data file.
    void parse_data() {
        using A = CommandLine::Action;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<A>("action");
        QTest::addColumn<QString>("dataFile");
        QTest::addColumn<QString>("error");

        QTest::newRow("nothing") << QStringList{} << A::Run << QString() << QString();
        QTest::newRow("data file")
            << QStringList{"notes.cds"} << A::Run << "notes.cds" << QString();
        // An empty argument counts as no data file at all.
        QTest::newRow("empty argument") << QStringList{""} << A::Run << QString() << QString();
        QTest::newRow("help") << QStringList{"--help"} << A::Help << QString() << QString();
        QTest::newRow("-h") << QStringList{"-h"} << A::Help << QString() << QString();
        // The first of help or a mistake decides: --help ahead of an unknown option wins, and the
        // reverse order gives the error.
        QTest::newRow("help before a mistake")
            << QStringList{"--help", "--bogus"} << A::Help << QString() << QString();
        QTest::newRow("mistake before help") << QStringList{"--bogus", "--help"} << A::Error
                                             << QString() << "unknown option '--bogus'";
        QTest::newRow("version") << QStringList{"--version"} << A::Version << QString()
                                 << QString();
        // Version outranks the data file, which is then left empty.
        QTest::newRow("-v with a file")
            << QStringList{"-v", "a.cds"} << A::Version << QString() << QString();
        QTest::newRow("unknown long option")
            << QStringList{"--bogus"} << A::Error << QString() << "unknown option '--bogus'";
        QTest::newRow("unknown short option")
            << QStringList{"a.cds", "-x"} << A::Error << QString() << "unknown option '-x'";
        // Flags take no value; the whole argument, value included, is named in the error.
        QTest::newRow("value given to a flag")
            << QStringList{"--help=yes"} << A::Error << QString() << "unknown option '--help=yes'";
        // The number of files given appears in the message.
        QTest::newRow("two files") << QStringList{"a.cds", "b.cds"} << A::Error << QString()
                                   << "only one data file can be given, not 2";
        // The window system's options are Qt's: they and their values are no data file.
        QTest::newRow("-display and its value")
            << QStringList{"-display", ":1", "a.cds"} << A::Run << "a.cds" << QString();
        QTest::newRow("--platform=")
            << QStringList{"--platform=offscreen"} << A::Run << QString() << QString();
        // -session takes the next argument as its value and -reverse is a Qt flag taking none, so
        // neither ends up as a data file.
        QTest::newRow("-session of the session manager")
            << QStringList{"-session", "10abc", "-reverse"} << A::Run << QString() << QString();
        QTest::newRow("Qt option without its value")
            << QStringList{"-style"} << A::Error << QString() << "option '-style' needs a value";
        // After -- each argument is a data file, even one that starts with a dash or spells an
        // option.
        QTest::newRow("dash file after --")
            << QStringList{"--", "-notes.cds"} << A::Run << "-notes.cds" << QString();
        QTest::newRow("--help after --")
            << QStringList{"--", "--help"} << A::Run << "--help" << QString();
        // A file URL becomes a local path with its percent escapes decoded.
        QTest::newRow("file address") << QStringList{"file:///home/ann/My%20Notes.cds"} << A::Run
                                      << "/home/ann/My Notes.cds" << QString();
        QTest::newRow("unicode name")
            << QStringList{"Zettel-Ü™.cds"} << A::Run << "Zettel-Ü™.cds" << QString();
    }

    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Action, action);
        QFETCH(QString, dataFile);
        QFETCH(QString, error);
        // The rows omit the program name; it is put in front as the first argument of a real
        // command line.
        arguments.prepend(QStringLiteral("pinleaf"));
        const CommandLine line = parseCommandLine(arguments);
        QCOMPARE(line.action, action);
        QCOMPARE(line.dataFile, dataFile);
        QCOMPARE(line.error, error);
    }

    // These rows add the import paths and export file; the data file stays a separate column.
    void parseImportAndExport_data() {
        using A = CommandLine::Action;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<A>("action");
        QTest::addColumn<QStringList>("importPaths");
        QTest::addColumn<QString>("exportFile");
        QTest::addColumn<QString>("dataFile");
        QTest::addColumn<QString>("error");
        // --import collects the following arguments as paths, files and folders alike.
        QTest::newRow("import several")
            << QStringList{"--import", "a.note", "/home/ann/.config/xpad"} << A::Run
            << QStringList{"a.note", "/home/ann/.config/xpad"} << QString() << QString()
            << QString();
        // The paths stop at a Qt option, whose value fusion is not taken as a path.
        QTest::newRow("import, then Qt's option")
            << QStringList{"--import", "x.txt", "-style", "fusion"} << A::Run
            << QStringList{"x.txt"} << QString() << QString() << QString();
        QTest::newRow("import without a path")
            << QStringList{"--import"} << A::Error << QStringList{} << QString() << QString()
            << "option '--import' needs a file or folder";
        QTest::newRow("export") << QStringList{"--export", "out.md"} << A::Export << QStringList{}
                                << "out.md" << QString() << QString();
        // The extension test ignores case, so .JSON is accepted, and a data file may follow the
        // export target.
        QTest::newRow("export of a data file") << QStringList{"--export", "out.JSON", "notes.cds"}
                                               << A::Export << QStringList{} << "out.JSON"
                                               << "notes.cds" << QString();
        QTest::newRow("export to another kind")
            << QStringList{"--export", "out.txt"} << A::Error << QStringList{} << QString()
            << QString() << "the file of '--export' must end in .md or .json";
        QTest::newRow("export without a file")
            << QStringList{"--export"} << A::Error << QStringList{} << QString() << QString()
            << "option '--export' needs a file";
        // Both options together are refused even though each has its argument.
        QTest::newRow("both") << QStringList{"--import", "a.txt", "--export", "b.md"} << A::Error
                              << QStringList{} << QString() << QString()
                              << "'--import' and '--export' cannot be given together";
    }

    void parseImportAndExport() {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Action, action);
        QFETCH(QStringList, importPaths);
        QFETCH(QString, exportFile);
        QFETCH(QString, dataFile);
        QFETCH(QString, error);
        arguments.prepend(QStringLiteral("pinleaf"));
        const CommandLine line = parseCommandLine(arguments);
        QCOMPARE(line.action, action);
        QCOMPARE(line.error, error);
        // Error rows leave the paths unspecified, so only the action and message are checked for
        // them.
        if (action != CommandLine::Action::Error) {
            QCOMPARE(line.importPaths, importPaths);
            QCOMPARE(line.exportFile, exportFile);
            QCOMPARE(line.dataFile, dataFile);
        }
    }

    // Runs the built program as a child; each row gives its exit status, the start of standard
    // output and the exact standard error.
    void programAnswersWithoutDisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--help") << QStringList{"--help"} << 0
                                << "Usage: pinleaf [OPTION]... [DATAFILE]" << QString();
        // PINLEAF_VERSION is a string macro joined to the literals at compile time; the whole
        // line, newline included, must begin the output.
        QTest::newRow("--version")
            << QStringList{"--version"} << 0 << "Pinleaf " PINLEAF_VERSION "\n"
            << QString();
        // An unknown option exits with status 2, prints nothing on standard output and a two-line
        // hint on standard error.
        QTest::newRow("unknown option")
            << QStringList{"--frobnicate"} << 2 << QString()
            << "pinleaf: unknown option '--frobnicate'\nTry 'pinleaf --help' for more "
               "information.\n";
    }

    void programAnswersWithoutDisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // The X platform without a display: the application object would end the program.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both display variables are removed so the child finds neither an X nor a Wayland server.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess pinleaf;
        pinleaf.setProcessEnvironment(environment);
        // PINLEAF_BINARY is the program's path, given as a macro at build time.
        pinleaf.start(QStringLiteral(PINLEAF_BINARY), arguments);
        // Fifteen seconds allows for a slow start; a hang fails here instead of blocking the run.
        QVERIFY(pinleaf.waitForFinished(15000));
        QCOMPARE(pinleaf.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pinleaf.exitCode(), status);
        const QString stdOut = QString::fromUtf8(pinleaf.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(pinleaf.readAllStandardError());
        // An empty expectation demands empty output; otherwise only the start is checked, since
        // the help text goes on past its usage line; the output is shown on failure.
        QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
        QCOMPARE(stdErr, err);
    }
};

// The test itself makes no GUI application; only the child process is checked for running without
// a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
