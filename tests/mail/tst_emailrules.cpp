// The e-mail window's rules without a window.
#include "EmailRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace pinleaf::mail;

// Data-driven Qt Test cases for the e-mail rules in pinleaf::mail, run without any window. Each
// *_data slot fills a table of named rows, and its partner slot runs once per row: it fetches the
// columns and compares the rule's result with the expected one.
class TestEmailRules : public QObject {
    Q_OBJECT
  private slots:
    void recipients_data();
    void recipients();
    void port_data();
    void port();
    void loginName_data();
    void loginName();
    void hostNames_data();
    void hostNames();
    void htmlBody();
    void plainBody();
    void title_data();
    void title();
    void remembered_data();
    void remembered();
    void shortened_data();
    void shortened();
    void thunderbird_data();
    void thunderbird();
    void thunderbirdFilesThatAreNoFiles();
};

// Both ';' and ',' split the text, and blanks around each address are trimmed. Runs of separators
// or a trailing one leave no empty entries, so a text made only of separators and blanks yields an
// empty list.
void TestEmailRules::recipients_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");
    QTest::newRow("three") << "ann; bob,cy" << QStringList{"ann", "bob", "cy"};
    QTest::newRow("double separators") << "ann;;bob,,;cy;" << QStringList{"ann", "bob", "cy"};
    QTest::newRow("only separators") << " ,; ;, " << QStringList{};
    QTest::newRow("blanks around") << "  a@x.org  ,  b@y.org " << QStringList{"a@x.org", "b@y.org"};
    QTest::newRow("empty") << "" << QStringList{};
}
void TestEmailRules::recipients() {
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    QCOMPARE(ParseRecipients(text), addresses);
}

void TestEmailRules::loginName_data() {
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("accountAddress");
    QTest::addColumn<QString>("accountUser");
    QTest::addColumn<QString>("login");
    QTest::newRow("no mail client") << " Ann@X.org "
                                    << ""
                                    << ""
                                    << "ann@x.org";
    QTest::newRow("the account's address") << "ANN@x.org"
                                           << "ann@x.org"
                                           << "ann.k"
                                           << "ann.k";
    QTest::newRow("another address") << "bob@x.org"
                                     << "ann@x.org"
                                     << "ann.k"
                                     << "bob@x.org";
    QTest::newRow("account without a user name") << "ann@x.org"
                                                 << "ann@x.org"
                                                 << ""
                                                 << "ann@x.org";
}
void TestEmailRules::loginName() {
    QFETCH(QString, sender);
    QFETCH(QString, accountAddress);
    QFETCH(QString, accountUser);
    QFETCH(QString, login);
    QCOMPARE(LoginName(sender, accountAddress, accountUser), login);
}

// Names, IPv4, bracketed IPv6 and non-ASCII letters pass, and blanks around them are ignored. A
// line break, an inner blank, a '/', an '@' or a blank-only text makes the host not plain.
void TestEmailRules::hostNames_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("plain");
    QTest::newRow("name") << "mail.example.org" << true;
    QTest::newRow("blanks around") << " smtp_1.example.org " << true;
    QTest::newRow("IPv4") << "127.0.0.1" << true;
    QTest::newRow("IPv6") << "[::1]" << true;
    QTest::newRow("other letters") << QStringLiteral("bücher.example") << true;
    QTest::newRow("line break") << "mail.x.org\r\nQUIT" << false;
    QTest::newRow("blank inside") << "mail x.org" << false;
    QTest::newRow("path") << "mail.x.org/evil" << false;
    QTest::newRow("user part") << "ann@mail.x.org" << false;
    QTest::newRow("empty") << "  " << false;
}
void TestEmailRules::hostNames() {
    QFETCH(QString, host);
    QFETCH(bool, plain);
    QCOMPARE(PlainHostName(host), plain);
}

// The mask is four characters wide and padded with blanks on the right. Digits count from the
// start up to the first blank, so "5 87" gives 5 and not 587. A leading blank, an all-blank mask
// or an empty one gives no port.
void TestEmailRules::port_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("port");  // -1: refused
    QTest::newRow("initial") << "25  " << 25;
    QTest::newRow("587") << "587 " << 587;
    QTest::newRow("four digits") << "2525" << 2525;
    QTest::newRow("one digit") << "7   " << 7;
    QTest::newRow("first blank") << " 25 " << -1;
    QTest::newRow("all blank") << "    " << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("gap") << "5 87" << 5;
}
void TestEmailRules::port() {
    QFETCH(QString, mask);
    QFETCH(int, port);
    // value_or(-1) turns a refused mask's empty optional into -1, so refused and accepted rows
    // share the int column.
    QCOMPARE(PortFromMask(mask).value_or(-1), port);
}

// The lines sit between fixed header and footer markup. In each line '<', '>' and '&' become
// entities and <BR> is appended, and the footer link carries kHomePage.
void TestEmailRules::htmlBody() {
    const QStringList body = HtmlBody({"Grüße <b>", "a & b", "<script>x</script>"});
    QCOMPARE(
        body,
        (QStringList{
            "<FONT FACE=\"Verdana, Arial\" SIZE=\"2\">", "<FONT SIZE=\"4\">", "<B>Pinleaf</B><BR>",
            "</FONT>", "<P>", "<B>Message:</B><BR>", "Grüße &lt;b&gt;<BR>", "a &amp; b<BR>",
            "&lt;script&gt;x&lt;/script&gt;<BR>", "<P>", "<HR>", "<FONT SIZE=\"1\">",
            "This message had been sent with <A HREF=\"" + kHomePage + "\">Pinleaf</A>.<BR>",
            "</FONT>", "</FONT>"}));
}

// The plain body keeps each line verbatim, a leading dot and tags included, between a fixed header
// and a footer rule.
void TestEmailRules::plainBody() {
    QCOMPARE(PlainBody({"one", ".two <b>"}),
             (QStringList{"Pinleaf", "", "Message:", "one", ".two <b>",
                          "_______________________________________________",
                          "This message has been sent with Pinleaf."}));
    // The attachment's file name stands between typographic single quotes.
    QCOMPARE(AsFileText("Pinleaf.cds"),
             QStringLiteral("This message contains the file \u2018Pinleaf.cds\u2019. Click on "
                            "Open... in Pinleaf to open this file."));
}

// A subject of up to 65 characters is the title unchanged. At 66 the first 65 are kept and "..."
// is appended, and an empty subject gives "Untitled".
void TestEmailRules::title_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("title");
    QTest::newRow("empty") << ""
                           << "Untitled";
    QTest::newRow("short") << "Shopping"
                           << "Shopping";
    QTest::newRow("65") << QString(65, 'a') << QString(65, 'a');
    QTest::newRow("66") << QString(65, 'a') + "b" << QString(65, 'a') + "...";
}
void TestEmailRules::title() {
    QFETCH(QString, subject);
    QFETCH(QString, title);
    QCOMPARE(TitleOf(subject), title);
}

// Sent addresses go in front of the recent list, each new one ahead of the last, so {"a","b"}
// before {"x"} gives {"b","a","x"}. The walk stops at the first address already known, which keeps
// its place: with recent {"x"} and sent {"a","x","b"}, "a" is added, "x" stops the walk and "b" is
// dropped. Matching is case-sensitive.
void TestEmailRules::remembered_data() {
    QTest::addColumn<QStringList>("recent");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("new to empty") << QStringList{} << QStringList{"a"} << QStringList{"a"};
    QTest::newRow("last new first")
        << QStringList{"x"} << QStringList{"a", "b"} << QStringList{"b", "a", "x"};
    QTest::newRow("known stops the rest")
        << QStringList{"x"} << QStringList{"a", "x", "b"} << QStringList{"a", "x"};
    QTest::newRow("case counts") << QStringList{"Ann"} << QStringList{"ann"}
                                 << QStringList{"ann", "Ann"};
    QTest::newRow("known first") << QStringList{"x", "y"} << QStringList{"y", "a"}
                                 << QStringList{"x", "y"};
}
void TestEmailRules::remembered() {
    QFETCH(QStringList, recent);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, after);
    QCOMPARE(RememberRecipients(recent, sent), after);
}

// The two paths are 30 and 31 characters long, so the limit lies between them. A longer path keeps
// only "/.../" and its file name.
void TestEmailRules::shortened_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("label");
    QTest::newRow("30") << "/home/annie/notes/Pinleaf1.cds"
                        << "/home/annie/notes/Pinleaf1.cds";
    QTest::newRow("31") << "/home/annie/notes/Pinleaf12.cds"
                        << "/.../Pinleaf12.cds";
}
void TestEmailRules::shortened() {
    QFETCH(QString, path);
    QFETCH(QString, label);
    // Guards the table itself: a row's label equals its path exactly when the path has at most 30
    // characters.
    QCOMPARE(path.size() <= 30, path == label);
    QCOMPARE(ShortenedPath(path), label);
}

// The default profile is listed second, so taking the first section would point at a folder
// without prefs.js. In prefs.js the default account leads to its identity list, the first identity
// to its SMTP server, and the second identity is never used. Escaped quotes in a value come back
// unescaped, and the unquoted 587 becomes the port.
void TestEmailRules::thunderbird_data() {
    QTest::addColumn<QString>("profiles");
    QTest::addColumn<QString>("prefs");
    QTest::addColumn<QStringList>("found");  // name, address, host, user, port
    const QString ini =
        "[Profile1]\nName=other\nIsRelative=1\nPath=other\n\n"
        "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n";
    const QString prefs =
        "// Mozilla User Preferences\n"
        "user_pref(\"mail.accountmanager.defaultaccount\", \"account2\");\n"
        "user_pref(\"mail.account.account2.identities\", \"id2,id3\");\n"
        "user_pref(\"mail.identity.id2.fullName\", \"J\\\"o\\\" Grün\");\n"
        "user_pref(\"mail.identity.id2.useremail\", \"jo@example.org\");\n"
        "user_pref(\"mail.identity.id2.smtpServer\", \"smtp1\");\n"
        "user_pref(\"mail.identity.id3.fullName\", \"Not me\");\n"
        "user_pref(\"mail.smtpserver.smtp1.hostname\", \"smtp.example.org\");\n"
        "user_pref(\"mail.smtpserver.smtp1.port\", 587);\n"
        "user_pref(\"mail.smtpserver.smtp1.username\", \"jo\");\n";
    QTest::newRow("default account")
        << ini << prefs
        << QStringList{"J\"o\" Grün", "jo@example.org", "smtp.example.org", "jo", "587"};
    // A missing profiles.ini or prefs.js gives empty strings and port 0.
    QTest::newRow("no profiles.ini") << "" << prefs << QStringList{"", "", "", "", "0"};
    QTest::newRow("no prefs.js") << ini << "" << QStringList{"", "", "", "", "0"};
    // Each would reach a header or a command of the mail unseen in its field.
    QTest::newRow("control characters in values")
        << ini
        << QString(prefs)
               .replace("J\\\"o\\\" Grün", "Jo\rBcc: all@example.org")
               .replace("smtp.example.org", "smtp.example.org\x1b[2J")
        << QStringList{"", "jo@example.org", "", "jo", "587"};
    // Text that parses as neither file format still gives the empty result.
    QTest::newRow("garbage") << "\x01\x02[[["
                             << "user_pref(((" << QStringList{"", "", "", "", "0"};
}
void TestEmailRules::thunderbird() {
    QFETCH(QString, profiles);
    QFETCH(QString, prefs);
    QFETCH(QStringList, found);
    // Each row runs in a fresh temporary home, so no row sees another's files. The profile folder
    // is always made, but only non-empty texts are written, so an empty column means an absent
    // file.
    QTemporaryDir home;
    QDir(home.path()).mkpath(".thunderbird/abc.default");
    auto write = [](const QString& path, const QString& text) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Text is written as UTF-8, so "Grün" reaches the reader as UTF-8 bytes.
        f.write(text.toUtf8());
    };
    if (!profiles.isEmpty())
        write(home.path() + "/.thunderbird/profiles.ini", profiles);
    if (!prefs.isEmpty())
        write(home.path() + "/.thunderbird/abc.default/prefs.js", prefs);
    const MailClientAccount a = ReadThunderbirdAccount(home.path());
    // The port is compared as text so the whole account fits one QStringList column.
    QCOMPARE((QStringList{a.name, a.address, a.host, a.userName, QString::number(a.port)}), found);
}

// A pipe where a file should be would keep the reading waiting for a writer that never comes.
void TestEmailRules::thunderbirdFilesThatAreNoFiles() {
    QTemporaryDir home;
    const QString base = home.path() + "/.thunderbird";
    // A valid profiles.ini comes first, so the reader gets as far as prefs.js.
    QVERIFY(QDir().mkpath(base + "/abc.default"));
    QFile ini(base + "/profiles.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n");
    ini.close();
    // A FIFO with mode 0600 takes prefs.js's place. Opening it for reading would wait for a
    // writer, so the read must come back with an empty address instead of hanging.
    QCOMPARE(::mkfifo(QFile::encodeName(base + "/abc.default/prefs.js").constData(), 0600), 0);
    QCOMPARE(ReadThunderbirdAccount(home.path()).address, QString());
    // The second case swaps profiles.ini itself for a FIFO, so the wait would come at the very
    // first file.
    QVERIFY(QFile::remove(base + "/profiles.ini"));
    QCOMPARE(::mkfifo(QFile::encodeName(base + "/profiles.ini").constData(), 0600), 0);
    QCOMPARE(ReadThunderbirdAccount(home.path()).address, QString());
}

// Runs the slots under a QCoreApplication, since none of these rules needs a GUI.
QTEST_GUILESS_MAIN(TestEmailRules)
#include "tst_emailrules.moc"
