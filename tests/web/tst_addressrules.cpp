// The rules of the web address field without the window: which addresses are opened and
// how, the go button's and Enter's thresholds, Ctrl+Enter's host name, and the completion of
// a field from a list (caret, selection, first match, letter case).

#include "AddressRules.h"
#include "Completion.h"
#include "FreshUser.h"
#include "RegIniFile.h"
#include "Settings.h"

#include <QLineEdit>
#include <QTest>

using namespace pinleaf;

// Each private slot is one Qt Test case. A slot named X_data supplies the rows, and X runs once
// for each row, fetching the row's values by column name with QFETCH.
class TestAddressRules : public QObject {
    Q_OBJECT

  private slots:
    // --- Which addresses are opened ---

    void openable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened");   // the address handed on; "" for none
        QTest::addColumn<QString>("refused");  // the scheme refused; "" for none

        // The first rows are accepted addresses: each is handed on exactly as it was typed, for
        // the http, https, ftp and mailto schemes.
        QTest::newRow("http") << "http://example.org/a?b=c#d"
                              << "http://example.org/a?b=c#d"
                              << "";
        QTest::newRow("https") << "https://example.org/"
                               << "https://example.org/"
                               << "";
        QTest::newRow("ftp") << "ftp://ftp.example.org/pub"
                             << "ftp://ftp.example.org/pub"
                             << "";
        QTest::newRow("mailto") << "mailto:ann@example.org"
                                << "mailto:ann@example.org"
                                << "";
        // The scheme is expected to come back in lower case, while the rest of the address is kept
        // as typed.
        QTest::newRow("scheme in capitals") << "HTTPS://example.org/"
                                            << "https://example.org/"
                                            << "";
        QTest::newRow("no scheme: http") << "www.example.com"
                                         << "http://www.example.com"
                                         << "";
        // "localhost:8080/x" could be read as having the scheme "localhost". The expected result
        // shows that a host followed by a port counts as an address with no scheme.
        QTest::newRow("host with a port is no scheme") << "localhost:8080/x"
                                                       << "http://localhost:8080/x"
                                                       << "";
        // Spaces and tabs around the text are expected to be dropped before the address is read.
        QTest::newRow("white space around") << "  example.org/a \t"
                                            << "http://example.org/a"
                                            << "";
        // From here on, rows are refused: nothing is opened, and refusedScheme names the scheme in
        // lower case, even when it was typed in capitals.
        QTest::newRow("file") << "file:///home/ann/Desktop/evil.desktop"
                              << ""
                              << "file";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << ""
                                    << "javascript";
        QTest::newRow("javascript in capitals") << "JavaScript:alert(1)"
                                                << ""
                                                << "javascript";
        QTest::newRow("a program's own scheme") << "steam://run/123"
                                                << ""
                                                << "steam";
        QTest::newRow("data") << "data:text/html,<b>x</b>"
                              << ""
                              << "data";
        QTest::newRow("smb") << "smb://server/share"
                             << ""
                             << "smb";
        // A drive letter reads as a one-letter scheme, so it is refused as "c".
        QTest::newRow("a drive letter") << "C:\\Windows\\notepad.exe"
                                        << ""
                                        << "c";
        // The last rows neither open nor refuse anything, so both columns are empty: a scheme with
        // no host, an empty text, only spaces, or a mailto with no address.
        QTest::newRow("the default, no host") << "http://"
                                              << ""
                                              << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("only spaces") << "   "
                                     << ""
                                     << "";
        QTest::newRow("mailto without an address") << "mailto:"
                                                   << ""
                                                   << "";
    }

    void openable() {
        QFETCH(QString, text);
        QFETCH(QString, opened);
        QFETCH(QString, refused);
        const AddressToOpen address = OpenableAddress(text);
        // An invalid url compares as the empty string, so a row with "" in the opened column
        // demands that nothing valid came out.
        QCOMPARE(address.url.isValid() ? address.url.toString() : QString(), opened);
        QCOMPARE(address.refusedScheme, refused);
        // The two outcomes exclude each other: a valid url never comes together with a refused
        // scheme.
        QVERIFY(!(address.url.isValid() && !address.refusedScheme.isEmpty()));
    }

    void refusedTextNamesTheScheme() {
        const QString text = RefusedSchemeText(QStringLiteral("javascript"));
        // The message must quote the scheme, colon included, between typographic single quotes,
        // and it must contain a carriage return.
        QVERIFY2(text.contains(QStringLiteral("\u2018javascript:\u2019")), qPrintable(text));
        QVERIFY(text.contains(QLatin1Char('\r')));
    }

    void anAddressOfExactly100CharactersIsOpenedWhole() {
        QString address = QStringLiteral("http://example.org/");
        // The prefix has 19 characters and 81 'a's are added, making 100. The test checks that an
        // address of exactly 100 characters is not cut.
        address += QString(100 - address.size(), QLatin1Char('a'));
        QCOMPARE(address.size(), 100);
        QCOMPARE(OpenableAddress(address).url.toString(), address);
    }

    // --- Thresholds and Ctrl+Enter ---

    void thresholds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");

        // The threshold is three characters: two keep the go button and Enter off, and three turn
        // them on. GoToEnabled and EnterOpens must agree on every row.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("2 characters") << "ab" << false;
        QTest::newRow("3 characters") << "abc" << true;
        QTest::newRow("the default") << "http://" << true;
    }

    void thresholds() {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QCOMPARE(GoToEnabled(text), enabled);
        QCOMPARE(EnterOpens(text), enabled);
    }

    void wrapHostName() {
        QCOMPARE(WrapHostName(QStringLiteral("example")), QStringLiteral("www.example.com"));
    }

    // --- Completion ---

    void complete_data() {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("caret");
        // The columns are the list, the typed text and the caret, followed by the expected text,
        // caret and selection after completion.
        QTest::addColumn<QString>("text");  // after completion
        QTest::addColumn<int>("caretAfter");
        QTest::addColumn<QString>("selected");

        const QStringList list{QStringLiteral("http://www.example.org/"),
                               QStringLiteral("http://www.example.com/"),
                               QStringLiteral("http://Example.net/"), QStringLiteral("http://ex")};
        QTest::newRow("first match wins")
            << list << "http://www.ex" << 13 << "http://www.example.org/" << 13 << "ample.org/";
        QTest::newRow("letter case counts")
            << list << "http://Ex" << 9 << "http://Example.net/" << 9 << "ample.net/";
        // Matching counts letter case in both directions: "Ex" matches only the entry with a
        // capital E, and "EX" matches no entry in small letters.
        QTest::newRow("small letters do not match capitals")
            << QStringList{QStringLiteral("http://example.net/")} << "http://EX" << 9 << "http://EX"
            << 9 << "";
        // With the caret at 4, the whole text is still completed. The caret stays at 4 and
        // everything after it is selected, so the selection covers part of what was typed.
        QTest::newRow("caret stays where it stood")
            << list << "http://www.ex" << 4 << "http://www.example.org/" << 4
            << "://www.example.org/";
        // An entry equal to the text adds nothing and selects nothing; only a longer entry counts.
        QTest::newRow("an entry equal to the text")
            << list << "http://ex" << 9 << "http://ex" << 9 << "";
        QTest::newRow("an entry shorter than the text does not match")
            << QStringList{QStringLiteral("http://")} << "http://x" << 8 << "http://x" << 8 << "";
        QTest::newRow("no match") << list << "ftp://" << 6 << "ftp://" << 6 << "";
        QTest::newRow("empty text") << list << "" << 0 << "" << 0 << "";
        QTest::newRow("empty list") << QStringList{} << "http" << 4 << "http" << 4 << "";
    }

    void complete() {
        QFETCH(QStringList, list);
        QFETCH(QString, typed);
        QFETCH(int, caret);
        QFETCH(QString, text);
        QFETCH(int, caretAfter);
        QFETCH(QString, selected);
        // A QLineEdit that is never shown carries the text, caret and selection into
        // CompleteFromList. The argument false chooses the path that does not go through the
        // table.
        QLineEdit edit;
        edit.setText(typed);
        edit.setCursorPosition(caret);
        CompleteFromList(&edit, list, false);
        QCOMPARE(edit.text(), text);
        QCOMPARE(edit.cursorPosition(), caretAfter);
        QCOMPARE(edit.selectedText(), selected);
        if (!selected.isEmpty()) {
            // When something is selected, the selection starts at the caret, so the added rest
            // always sits after the caret.
            QCOMPARE(edit.selectionStart(), caretAfter);
        }
    }

    void theSelectedRestCountsAsTyped() {
        // What an earlier completion selected is part of the text the next one looks for.
        QLineEdit edit;
        const QStringList list{QStringLiteral("http://www.a.org/one"),
                               QStringLiteral("http://www.a.org/two")};
        edit.setText(QStringLiteral("http://www.a"));
        edit.setCursorPosition(12);
        CompleteFromList(&edit, list, false);
        QCOMPARE(edit.selectedText(), QStringLiteral(".org/one"));
        CompleteFromList(&edit, list, false);
        QCOMPARE(edit.text(), QStringLiteral("http://www.a.org/one"));
        QCOMPARE(edit.selectedText(), QStringLiteral(".org/one"));
    }

    void selectsAtMost100CharactersAfterTheCaret() {
        // The entry has 9 prefix characters and 150 x's, 159 characters in all. The whole entry is
        // written into the field, but only 100 characters after the caret at 9 are selected.
        const QString entry = QStringLiteral("http://a/") + QString(150, QLatin1Char('x'));
        QLineEdit edit;
        edit.setText(QStringLiteral("http://a/"));
        edit.setCursorPosition(9);
        CompleteFromList(&edit, {entry}, false);
        QCOMPARE(edit.text(), entry);
        QCOMPARE(edit.selectedText().size(), 100);
        QCOMPARE(edit.selectionStart(), 9);
    }

    void throughTheTableNeedsALiveTable() {
        // Through the table but without one that can be edited: nothing changes.
        QLineEdit edit;
        edit.setText(QStringLiteral("http://e"));
        // The argument true chooses the path through the table, and the empty fourth argument
        // gives it no table, so the field's text must stay as it was.
        CompleteFromList(&edit, {QStringLiteral("http://example.org")}, true, {});
        QCOMPARE(edit.text(), QStringLiteral("http://e"));
    }

    // --- Reading a list from the settings store ---

    void readRegistryList() {
        // The test needs start() to succeed before it touches the settings store.
        test::FreshUser user;
        QVERIFY(user.start());
        // The key name includes the test function's name, so it does not collide with keys written
        // by other tests.
        const QString key =
            QStringLiteral("Software\\Test\\List%1").arg(QTest::currentTestFunction());
        QStringList list{QStringLiteral("kept")};
        // Reading a key that does not exist adds nothing, and the entries already in the list are
        // kept.
        ReadRegistryList(key, list);
        QCOMPARE(list, QStringList{QStringLiteral("kept")});
        // The missing key was made, empty.
        QVERIFY(RegistryStore::currentUser()->keyExists(key));

        TRegIniFile writer(key);
        writer.WriteString(QString(), QStringLiteral("url1"), QStringLiteral("http://b/"));
        writer.WriteString(QString(), QStringLiteral("url2"), QStringLiteral("http://a/"));
        ReadRegistryList(key, list);
        QCOMPARE(list, (QStringList{QStringLiteral("kept"), QStringLiteral("http://b/"),
                                    QStringLiteral("http://a/")}));
    }
};

QTEST_MAIN(TestAddressRules)
#include "tst_addressrules.moc"
