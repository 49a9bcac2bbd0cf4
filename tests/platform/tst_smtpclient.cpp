// The libcurl SMTP client against real mail servers on 127.0.0.1 (smtp_server.py, aiosmtpd).
#include "SmtpClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>

using namespace pinleaf;

namespace {

// Records each event as a short string, so a test can compare the whole sequence with one
// QCOMPARE. When abortOn is set, it also calls Abort on that client as soon as an event whose text
// starts with abortAt is noted, which is how cancelling from inside a handler is tested.
class Recorder : public SmtpEvents {
  public:
    QStringList log;
    // Null means never abort. The tests set it to the client under test, and reset it to null
    // before reusing the client.
    SmtpClient* abortOn = nullptr;
    // Compared with startsWith, so it is a prefix: "connect" would also match "connection failed",
    // and "packet" matches the one collapsed progress entry.
    QString abortAt;
    // Logs first and aborts second, so the event that triggers the abort is itself in the log:
    // abortFromAHandlerRaisesNothingMore expects exactly {"connect"}.
    void note(const QString& e) {
        log << e;
        if (abortOn && e.startsWith(abortAt))
            abortOn->Abort();
    }
    void OnConnect() override { note("connect"); }
    void OnDisconnect() override { note("disconnect"); }
    // Progress may be reported many times per mail. A run of such calls logs a single "packet"
    // entry, so the expected logs do not depend on how many chunks were sent. lastSent and total
    // still take every call's figures. For example, five calls in a row add one "packet" entry and
    // leave the last call's numbers. Because note runs only for the first call of a run, an abort
    // at "packet" fires on the first progress report.
    void OnPacketSent(qint64 s, qint64 t) override {
        if (log.isEmpty() || !log.last().startsWith("packet"))
            note("packet");
        lastSent = s;
        total = t;
    }
    void OnSuccess() override { note("success"); }
    void OnInvalidHost() override { note("invalid host"); }
    void OnConnectionFailed() override { note("connection failed"); }
    void OnAuthenticationFailed() override { note("authentication failed"); }
    void OnHeaderIncomplete() override { note("header incomplete"); }
    void OnRecipientNotFound(const QString& a) override { note("recipient not found " + a); }
    void OnFailure() override { note("failure"); }
    void OnError(const QString& t) override { note("error " + t); }
    // Bytes sent so far and the total, both from the most recent progress call. lastSent == total
    // means the whole mail went out; lastSent < total means the transfer stopped part way.
    qint64 lastSent = 0, total = 0;
};

// The client aimed at a server of the test on 127.0.0.1, its events recorded by `rec`.
void aimAt(CurlSmtpClient& client, Recorder& rec, int port) {
    client.setEvents(&rec);
    client.Host = "127.0.0.1";
    client.Port = port;
}

// The server script handed to python3; its path comes in at build time through the
// PINLEAF_SMTP_SERVER macro.
const QString kServer = QStringLiteral(PINLEAF_SMTP_SERVER);

// A server of the given mode, stopped when the object goes.
struct Server {
    // The server runs as a child process with the script, the mode, the output directory and any
    // extra arguments (for TLS modes, the certificate and key paths).
    QProcess process;
    // Where the server writes each received message as n.eml and its envelope as n.env, numbered
    // from 1; removed with the object.
    QTemporaryDir out;
    int port = 0;
    // If the process does not start within 5 s, port stays 0. sendsTheMailByteForByte checks this
    // with QVERIFY(server.port > 0).
    explicit Server(const QString& mode, const QStringList& extra = {}) {
        process.start(QStringLiteral("/usr/bin/python3"),
                      QStringList{kServer, mode, out.path()} + extra);
        if (!process.waitForStarted(5000))
            return;
        // Waits up to 100 rounds of 100 ms, about 10 s, for the script's first full line.
        for (int i = 0; i < 100 && !process.canReadLine(); ++i) process.waitForReadyRead(100);
        // That first line is taken as the listening port. A missing or non-numeric line gives
        // toInt's 0.
        port = process.readLine().trimmed().toInt();
    }
    // The body runs before the members are destroyed, so waiting up to 3 s here lets the process
    // end before the out directory is removed.
    ~Server() {
        process.kill();
        process.waitForFinished(3000);
    }
    // The n-th received message as the server stored it. An empty array when the file is absent,
    // which the tests read as "nothing delivered".
    QByteArray mail(int n = 1) const {
        QFile f(out.path() + QStringLiteral("/%1.eml").arg(n));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The n-th envelope. The tests expect the sender and then each recipient, one per line, each
    // ending in LF.
    QByteArray envelope(int n = 1) const {
        QFile f(out.path() + QStringLiteral("/%1.env").arg(n));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The mail most tests send. The display name has non-ASCII letters and a trailing blank, the
// subject has HTML-like text and an ampersand, and there are two recipients. The body uses bare LF
// line ends and has a line starting with a dot; sendsTheMailByteForByte expects CRLF line ends and
// the dot line unchanged after decoding.
MailMessage sampleMail() {
    MailMessage m;
    m.FromName = QStringLiteral("Jürgen Åberg ");
    m.FromAddress = QStringLiteral("jurgen@example.org");
    m.Subject = QStringLiteral("Grüße <b> & more");
    m.ToAddress = {QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org")};
    m.Body = QStringLiteral("Grüße <b>\n.a line with a dot\nlast");
    m.Html = true;
    return m;
}

// The parts of a multipart mail: each part's headers and its decoded body.
struct Part {
    QByteArray headers;
    QByteArray body;
};
// Finds the boundary, then walks from each "--boundary" line. A part starts after the CRLF that
// ends that line and runs up to the next boundary. Its headers are split from its body at the
// first blank line, and the body is base64-decoded. The walk ends at the closing "--boundary--" or
// when no further boundary follows. An HTML-only mail yields one part; a mail with an attachment
// yields two.
QList<Part> parts(const QByteArray& mail) {
    // Captures up to a quote, semicolon or line end, so both boundary="x" and boundary=x work. The
    // match runs over the whole mail, so the first boundary parameter wins.
    const QRegularExpression re(QStringLiteral("boundary=\"?([^\";\\r\\n]+)"));
    const auto m = re.match(QString::fromLatin1(mail));
    QList<Part> result;
    if (!m.hasMatch())
        return result;
    const QByteArray boundary = "--" + m.captured(1).toLatin1();
    const QList<QByteArray> pieces = mail.split('\n');
    QByteArray joined = mail;
    qsizetype at = joined.indexOf(boundary);
    while (at >= 0) {
        // Adding 2 skips the CRLF that ends the boundary line.
        const qsizetype start = joined.indexOf("\r\n", at) + 2;
        const qsizetype next = joined.indexOf(boundary, start);
        // A closing delimiter has "--" right after the boundary, so reaching it ends the walk, as
        // does a boundary with none after it.
        if (next < 0 || joined.mid(at + boundary.size(), 2) == "--")
            break;
        const QByteArray chunk = joined.mid(start, next - start);
        const qsizetype split = chunk.indexOf("\r\n\r\n");
        Part p;
        p.headers = chunk.left(split);
        // Every body is decoded as base64 whatever its headers say. fromBase64's default mode
        // skips characters outside the alphabet, so the CRLFs inside and after the encoded text do
        // no harm.
        p.body = QByteArray::fromBase64(chunk.mid(split + 4));
        result << p;
        at = next;
    }
    return result;
}

// Returns the first line above the first blank line whose name matches regardless of case, without
// any folded continuation lines and trimmed. Requiring ": " right after the name keeps "To" from
// matching a longer header name. Returns empty when the header is absent.
QByteArray header(const QByteArray& mail, const QByteArray& name) {
    const QByteArray head = mail.left(mail.indexOf("\r\n\r\n"));
    for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ": "))
            return line.mid(name.size() + 2).trimmed();
    return {};
}

// The header's lines as they travelled, the first one with its name.
QList<QByteArray> headerLines(const QByteArray& mail, const QByteArray& name) {
    const QByteArray head = mail.left(mail.indexOf("\r\n\r\n"));
    QList<QByteArray> lines;
    bool in = false;
    for (const QByteArray& line : head.split('\n')) {
        // Splitting on LF leaves each line's CR, which would otherwise end up inside the joined
        // value.
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        if (l.startsWith(' ') || l.startsWith('\t')) {
            if (in)
                lines << l;
        } else {
            in = l.toLower().startsWith(name.toLower() + ": ");
            if (in)
                lines << l;
        }
    }
    return lines;
}

// The header's text as a reader shows it: unfolded, its encoded words decoded.
QString readHeader(const QByteArray& mail, const QByteArray& name) {
    // Joining with nothing between keeps each continuation line's leading blank, which restores
    // the blank a fold was made at. mid drops the first line's "Name: ". An absent header gives an
    // empty value.
    QByteArray value = headerLines(mail, name).join().mid(name.size() + 2);
    QString out;
    // The optional trailing group swallows whitespace only when another encoded word follows,
    // which the lookahead checks. So two adjacent encoded words decode with nothing between them,
    // while blanks before plain text are kept.
    const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([^?]*)\\?=(\\s+(?==\\?))?"));
    qsizetype at = 0;
    const QString text = QString::fromLatin1(value);
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // Text between encoded words, or before the first one, is copied unchanged.
        out += text.mid(at, m.capturedStart() - at);
        out += QString::fromUtf8(QByteArray::fromBase64(m.captured(1).toLatin1()));
        at = m.capturedEnd();
    }
    return out + text.mid(at);
}

}  // namespace

// Runs CurlSmtpClient, EncodeHeaderWord and PlainMailAddress against server processes started per
// test. certs_ holds the one self-signed certificate shared by the TLS tests for the whole run.
class TestSmtpClient : public QObject {
    Q_OBJECT
  private slots:
    void encodedWords_data();
    void encodedWords();
    void sendsTheMailByteForByte();
    void plainAddresses_data();
    void plainAddresses();
    void addressesThatAreNotPlainNeverReachTheServer_data();
    void addressesThatAreNotPlainNeverReachTheServer();
    void longHeadersAreFolded_data();
    void longHeadersAreFolded();
    void senderNamesAreQuoted_data();
    void senderNamesAreQuoted();
    void sendsAnAttachmentEqualToTheFile();
    void outcomes_data();
    void outcomes();
    void connectionRefused();
    void serverThatStopsAnsweringTimesOut();
    void startTlsWithTheServersCertificate();
    void startTlsWithAnUntrustedCertificateIsReported();
    void authAcceptedAndRefused_data();
    void authAcceptedAndRefused();
    void noPasswordGoesOnWithoutALogin_data();
    void noPasswordGoesOnWithoutALogin();
    void certificateForAnotherHostIsReported();
    void abortFromAHandlerRaisesNothingMore();
    void cancelWhileTheServerKeepsSilent();
    void cancelDuringTheMailsData();
    void nothingOnStandardOutput();
    void invalidHost();

  private:
    QString certDir() {
        if (!certs_.isValid())
            return {};
        if (!QFile::exists(certs_.path() + "/cert.pem")) {
            QProcess p;
            p.start("openssl",
                    {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                     "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                     "-keyout", certs_.path() + "/key.pem", "-out", certs_.path() + "/cert.pem"});
            // Waits up to 30 s, and the result is not checked here.
            // startTlsWithTheServersCertificate checks afterwards that cert.pem exists.
            p.waitForFinished(30000);
        }
        return certs_.path();
    }
    // Lives as long as the test object, that is, the whole run.
    QTemporaryDir certs_;
};

void TestSmtpClient::encodedWords_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("plain") << "Hello there"
                           << "Hello there";
    // Plain ASCII stays as it is. Non-ASCII text becomes one B-encoded UTF-8 word.
    QTest::newRow("umlaut") << QStringLiteral("Grüße") << "=?UTF-8?B?R3LDvMOfZQ==?=";
    // 30 two-byte letters: 60 bytes, split after 21 letters (42 bytes), never inside one.
    QTest::newRow("long") << QString(30, QChar(0xe9))
                          << "=?UTF-8?B?" +
                                 QString::fromLatin1(QString(21, QChar(0xe9)).toUtf8().toBase64()) +
                                 "?= =?UTF-8?B?" +
                                 QString::fromLatin1(QString(9, QChar(0xe9)).toUtf8().toBase64()) +
                                 "?=";
    // A line break is never sent as it is.
    QTest::newRow("line break") << "a\r\nBcc: x"
                                << "=?UTF-8?B?" +
                                       QString::fromLatin1(QByteArray("a\r\nBcc: x").toBase64()) +
                                       "?=";
}

void TestSmtpClient::encodedWords() {
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(EncodeHeaderWord(text), encoded);
    // Each blank-separated word must be at most 68 characters. In the long row, 21 letters make 42
    // bytes, which is 56 Base64 characters plus 12 for "=?UTF-8?B?" and "?=", exactly 68. A 22nd
    // letter would give 44 bytes, 60 characters and 72 in all, so the split falls there.
    for (const QString& w : EncodeHeaderWord(text).split(' ')) QVERIFY(w.size() <= 68);
}

// One whole session. The log shows a single "packet" entry thanks to Recorder's collapsing, and
// the progress ends at the total.
void TestSmtpClient::sendsTheMailByteForByte() {
    Server server("accept");
    QVERIFY(server.port > 0);
    CurlSmtpClient client;
    Recorder rec;
    aimAt(client, rec, server.port);
    QVERIFY(!client.Connected());
    client.Connect();
    QVERIFY(client.Connected());
    client.SendMail(sampleMail());
    client.Disconnect();
    QVERIFY(!client.Connected());
    QCOMPARE(rec.log, (QStringList{"connect", "packet", "success", "disconnect"}));
    QCOMPARE(rec.lastSent, rec.total);
    QVERIFY(rec.total > 0);

    // The envelope holds the sender and both To addresses, in order.
    QCOMPARE(server.envelope(),
             QByteArray("jurgen@example.org\nann@example.org\nbob@example.org\n"));
    const QByteArray mail = server.mail();
    // The non-ASCII display name travels as an encoded word without quotes, followed by the
    // address in angle brackets.
    QCOMPARE(header(mail, "From"),
             QByteArray("=?UTF-8?B?SsO8cmdlbiDDhWJlcmc=?= <jurgen@example.org>"));
    // Only the addresses, each in angle brackets and joined by ", ", with no names.
    QCOMPARE(header(mail, "To"), QByteArray("<ann@example.org>, <bob@example.org>"));
    QCOMPARE(
        header(mail, "Subject"),
        QByteArray("=?UTF-8?B?") + QStringLiteral("Grüße <b> & more").toUtf8().toBase64() + "?=");
    QCOMPARE(header(mail, "X-Mailer"), QByteArray("Pinleaf"));
    // 36 hex digits and hyphens at the sender's domain.
    QVERIFY(QRegularExpression("^<[0-9a-f-]{36}@example\\.org>$")
                .match(QString(header(mail, "Message-ID")))
                .hasMatch());
    // Weekday, two-digit day, month, four-digit year, time and numeric zone offset. On failure the
    // header itself is shown.
    QVERIFY2(QRegularExpression(
                 "^[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$")
                 .match(QString(header(mail, "Date")))
                 .hasMatch(),
             header(mail, "Date"));
    // Even with no attachment, the HTML body arrives as a multipart mail with exactly one base64
    // part. After decoding it has CRLF line ends and the dot line intact.
    const QList<Part> p = parts(mail);
    QCOMPARE(p.size(), 1);
    QVERIFY(p[0].headers.contains("Content-Type: text/html; charset=UTF-8"));
    QVERIFY(p[0].headers.contains("Content-Transfer-Encoding: base64"));
    QCOMPARE(p[0].body, QStringLiteral("Grüße <b>\r\n.a line with a dot\r\nlast").toUtf8());
}

void TestSmtpClient::plainAddresses_data() {
    QTest::addColumn<QString>("address");
    // An empty expected value means PlainMailAddress refuses the address.
    QTest::addColumn<QString>("plain");  // empty: refused
    QTest::newRow("plain") << "ann@example.org"
                           << "ann@example.org";
    QTest::newRow("blanks around") << "  ann@example.org "
                                   << "ann@example.org";
    QTest::newRow("one label") << "root@localhost"
                               << "root@localhost";
    QTest::newRow("atext") << "a.b+c!#$%&'*/=?^_`{|}~-@x-y.example"
                           << "a.b+c!#$%&'*/=?^_`{|}~-@x-y.example";
    // The domain's non-ASCII label is converted to its ASCII xn-- form; the local part has no such
    // conversion and is refused.
    QTest::newRow("other letters in the domain")
        << QStringLiteral("ann@bücher.example") << "ann@xn--bcher-kva.example";
    // Rows from here down are refused: any CR, LF, NUL, tab or inner blank, brackets or display
    // names, a missing or doubled @, leading or doubled dots, quoted or commented local parts,
    // empty or hyphen-led labels, and non-ASCII in the local part.
    QTest::newRow("line break") << "ann@example.org\r\nBcc: eve@example.org"
                                << "";
    QTest::newRow("bare LF") << "ann@example.org\nRCPT TO:<eve@example.org>"
                             << "";
    QTest::newRow("injection") << "root@localhost>\r\nRCPT TO:<postmaster@localhost>\r\nDATA"
                               << "";
    QTest::newRow("NUL") << QStringLiteral("ann@example.org") + QChar(0) << "";
    QTest::newRow("tab") << "ann\t@example.org"
                         << "";
    QTest::newRow("blank inside") << "ann smith@example.org"
                                  << "";
    QTest::newRow("angle brackets") << "<ann@example.org>"
                                    << "";
    QTest::newRow("display name") << "Ann <ann@example.org>"
                                  << "";
    QTest::newRow("two @") << "ann@b@example.org"
                           << "";
    QTest::newRow("no domain") << "ann@"
                               << "";
    QTest::newRow("no local part") << "@example.org"
                                   << "";
    QTest::newRow("no @") << "ann"
                          << "";
    QTest::newRow("leading dot") << ".ann@example.org"
                                 << "";
    QTest::newRow("two dots") << "a..nn@example.org"
                              << "";
    QTest::newRow("quoted local part") << "\"a b\"@example.org"
                                       << "";
    QTest::newRow("comment") << "ann(x)@example.org"
                             << "";
    QTest::newRow("empty label") << "ann@example..org"
                                 << "";
    QTest::newRow("hyphen label") << "ann@-example.org"
                                  << "";
    QTest::newRow("letters in the local part") << QStringLiteral("jürgen@example.org") << "";
    // 65 characters, one over the 64 that RFC 5321 allows for a local part.
    QTest::newRow("too long") << QString(65, u'a') + "@example.org"
                              << "";
}

void TestSmtpClient::plainAddresses() {
    QFETCH(QString, address);
    QFETCH(QString, plain);
    // value_or turns a refusal into an empty string, so it can be compared with the column.
    QCOMPARE(PlainMailAddress(address).value_or(QString()), plain);
}

void TestSmtpClient::addressesThatAreNotPlainNeverReachTheServer_data() {
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("refused");
    // The refused address is reported back whole, CRLFs included, through OnRecipientNotFound.
    QTest::newRow("Bcc in To") << QStringList{"ann@example.org\r\nBcc: eve@example.org"}
                               << "me@example.org"
                               << "ann@example.org\r\nBcc: eve@example.org";
    QTest::newRow("commands in To")
        << QStringList{"bob@example.org",
                       "root@localhost>\r\nRCPT TO:<postmaster@localhost>\r\nDATA\r\nFrom: "
                       "<boss@example.org>\r\nSubject: injected\r\n.\r\nNOOP <x"}
        << "me@example.org"
        << "root@localhost>\r\nRCPT TO:<postmaster@localhost>\r\nDATA\r\nFrom: "
           "<boss@example.org>\r\nSubject: injected\r\n.\r\nNOOP <x";
    // A bad sender is reported through the same recipient-not-found event, with the sender's text.
    QTest::newRow("commands in the sender")
        << QStringList{"ann@example.org"} << "me@example.org>\r\nRCPT TO:<eve@example.org"
        << "me@example.org>\r\nRCPT TO:<eve@example.org";
}

// Whoever calls the client: nothing but plain addresses reaches the server's commands.
void TestSmtpClient::addressesThatAreNotPlainNeverReachTheServer() {
    QFETCH(QStringList, to);
    QFETCH(QString, from);
    QFETCH(QString, refused);
    Server server("accept");
    CurlSmtpClient client;
    Recorder rec;
    aimAt(client, rec, server.port);
    client.Connect();
    MailMessage m = sampleMail();
    m.ToAddress = to;
    m.FromAddress = from;
    client.SendMail(m);
    // No "packet" entry, so none of the mail's data was sent before the refusal.
    QCOMPARE(rec.log, (QStringList{"connect", "recipient not found " + refused}));
    // The connection stays usable, and nothing of the refused mail arrived.
    client.SendMail(sampleMail());
    client.Disconnect();
    // Envelope 1 belongs to this second mail, so the refused mail left no record at the server.
    QCOMPARE(server.envelope(1),
             QByteArray("jurgen@example.org\nann@example.org\nbob@example.org\n"));
    QVERIFY(server.mail(2).isEmpty());
}

void TestSmtpClient::longHeadersAreFolded_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("name");
    QString words;
    // "word0 word1 …" grows until it reaches at least 2,000 characters, giving many fold points.
    for (int i = 0; words.size() < 2000; ++i) words += QStringLiteral("word%1 ").arg(i);
    QTest::newRow("long ASCII subject") << words.trimmed() << "Ann";
    // 2,000 two-byte letters, 4,000 bytes, so only encoded words can carry the subject.
    QTest::newRow("long non-ASCII subject") << QString(2000, QChar(0x00e9)) << "Ann";
    // No blank anywhere, so the subject cannot be folded at an existing blank.
    QTest::newRow("long word") << QString(2000, u'x') << "Ann";
    QTest::newRow("long sender name")
        << "Hello" << QString(300, u'n') + " " + QString(200, QChar(0x4e2d));
    QTest::newRow("long plain sender name") << "Hello" << words.left(500).trimmed();
}

// A 2,000-character subject or a long name reaches the server in lines of at most 78
// characters (aiosmtpd refuses lines of over 1,000), each encoded word on a line of its own,
// and reads back as it was typed.
void TestSmtpClient::longHeadersAreFolded() {
    QFETCH(QString, subject);
    QFETCH(QString, name);
    Server server("accept");
    CurlSmtpClient client;
    Recorder rec;
    aimAt(client, rec, server.port);
    client.Connect();
    MailMessage m = sampleMail();
    m.Subject = subject;
    m.FromName = name;
    m.ToAddress.clear();
    // Thirty recipients make the To header too long for one line as well.
    for (int i = 0; i < 30; ++i) m.ToAddress << QStringLiteral("someone%1@example.org").arg(i);
    client.SendMail(m);
    client.Disconnect();
    QVERIFY2(rec.log.contains("success"), qPrintable(rec.log.join(" | ")));
    const QByteArray mail = server.mail();
    // Adding 2 keeps the last header line's CRLF. Below, chopped(1) drops the final LF so the
    // split gives no empty last piece, and each line's CR is dropped before measuring against 78.
    const QByteArray head = mail.left(mail.indexOf("\r\n\r\n") + 2);
    for (const QByteArray& line : head.chopped(1).split('\n')) {
        QVERIFY2(line.chopped(1).size() <= 78, line.constData());
        QVERIFY(line.endsWith('\r'));
        // A header of its own, or the folded rest of the one before.
        QVERIFY2(QRegularExpression("^([A-Za-z-]+: |[ \t]+\\S)").match(QString(line)).hasMatch(),
                 line.constData());
        // At most one encoded word per line.
        QVERIFY(line.count("=?UTF-8?") <= 1);
    }
    // readHeader unfolds and decodes the subject, which must come back exactly as typed.
    QCOMPARE(readHeader(mail, "Subject"), subject);
    QVERIFY2(readHeader(mail, "From")
                 .startsWith((name.contains(QChar(0x4e2d)) ? name : u'"' + name + u'"') + " <"),
             qPrintable(readHeader(mail, "From")));
    // All 30 recipients survive the folding.
    QCOMPARE(readHeader(mail, "To").count(u'@'), 30);
}

void TestSmtpClient::senderNamesAreQuoted_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("from");
    QTest::newRow("plain") << "Ann Example" << QByteArray("\"Ann Example\" <me@example.org>");
    // Each quote and each backslash gets a backslash in front.
    QTest::newRow("quote and backslash")
        << "Ann \"A\" \\ Example" << QByteArray("\"Ann \\\"A\\\" \\\\ Example\" <me@example.org>");
    QTest::newRow("ends in a backslash") << "Ann \\" << QByteArray("\"Ann \\\\\" <me@example.org>");
    // A trailing blank is dropped, so this row expects the same header as the one before. Without
    // the escaping, the final backslash would escape the closing quote.
    QTest::newRow("the window's blank after the name")
        << "Ann \\ " << QByteArray("\"Ann \\\\\" <me@example.org>");
}

// The sender's name goes into the From header as a quoted string: quotes and backslashes
// escaped, so no name ends the string early or swallows its closing quote.
void TestSmtpClient::senderNamesAreQuoted() {
    QFETCH(QString, name);
    QFETCH(QByteArray, from);
    Server server("accept");
    CurlSmtpClient client;
    Recorder rec;
    aimAt(client, rec, server.port);
    client.Connect();
    MailMessage m = sampleMail();
    m.FromName = name;
    m.FromAddress = "me@example.org";
    client.SendMail(m);
    client.Disconnect();
    QCOMPARE(header(server.mail(), "From"), from);
}

void TestSmtpClient::sendsAnAttachmentEqualToTheFile() {
    Server server("accept");
    QTemporaryDir dir;
    const QString path = dir.path() + "/Pinleaf.cds";
    QByteArray data;
    // 70,000 bytes of i*7 mod 256. Because 7 and 256 have no common factor, every 256 consecutive
    // bytes hold all byte values.
    for (int i = 0; i < 70000; ++i) data += char(i * 7 % 256);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    CurlSmtpClient client;
    Recorder rec;
    aimAt(client, rec, server.port);
    client.Connect();
    MailMessage m = sampleMail();
    m.Html = false;
    m.Attachments = {path};
    client.SendMail(m);
    client.Disconnect();
    QVERIFY(rec.log.contains("success"));
    // Base64 grows the file by about a third, plus the headers, so the total must exceed the raw
    // size.
    QVERIFY(rec.total > data.size());
    // The transfer ran to its end.
    QCOMPARE(rec.lastSent, rec.total);
    const QList<Part> p = parts(server.mail());
    QCOMPARE(p.size(), 2);
    QVERIFY(p[0].headers.contains("text/plain; charset=UTF-8"));
    QVERIFY(p[1].headers.contains("filename=\"Pinleaf.cds\""));
    // The decoded attachment equals the file byte for byte.
    QCOMPARE(p[1].body, data);
}

void TestSmtpClient::outcomes_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("recipient refused")
        << "refuse-rcpt" << QStringList{"ann@x.org", "bad@x.org", "cy@x.org"} << "me@x.org"
        << QStringList{"connect", "recipient not found bad@x.org"};
    QTest::newRow("data refused") << "refuse-data" << QStringList{"ann@x.org"} << "me@x.org"
                                  << QStringList{"connect", "packet", "failure"};
    // A refused greeting yields no connect event and is reported as an authentication failure.
    QTest::newRow("greeting refused") << "refuse-greeting" << QStringList{"ann@x.org"} << "me@x.org"
                                      << QStringList{"authentication failed"};
    // Blank or empty recipients count as none, reported after connecting as an incomplete header.
    QTest::newRow("no recipient") << "accept" << QStringList{" ", ""} << "me@x.org"
                                  << QStringList{"connect", "header incomplete"};
    QTest::newRow("no sender") << "accept" << QStringList{"ann@x.org"} << ""
                               << QStringList{"connect", "header incomplete"};
}

void TestSmtpClient::outcomes() {
    QFETCH(QString, mode);
    QFETCH(QStringList, to);
    QFETCH(QString, from);
    QFETCH(QStringList, log);
    Server server(mode);
    CurlSmtpClient client;
    Recorder rec;
    aimAt(client, rec, server.port);
    client.Connect();
    // Sending is tried only when the connect succeeded, which the refused greeting prevents.
    if (client.Connected()) {
        MailMessage m = sampleMail();
        m.ToAddress = to;
        m.FromAddress = from;
        client.SendMail(m);
    }
    QCOMPARE(rec.log, log);
    // Nothing is delivered in any row.
    QVERIFY(server.mail().isEmpty());
}

void TestSmtpClient::connectionRefused() {
    // Binding to port 0 lets the system pick a free port. Closing right away leaves, unless
    // something else takes it meanwhile, a port where nothing listens.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();
    CurlSmtpClient client;
    Recorder rec;
    aimAt(client, rec, port);
    client.Connect();
    QCOMPARE(rec.log, QStringList{"connection failed"});
    QVERIFY(!client.Connected());
}

void TestSmtpClient::serverThatStopsAnsweringTimesOut() {
    Server server("hang");
    CurlSmtpClient client;
    // With a two-second time-out, the 8 s bound leaves room for a slow machine while showing that
    // the wait ends.
    client.TimeoutSeconds = 2;
    Recorder rec;
    aimAt(client, rec, server.port);
    QElapsedTimer t;
    t.start();
    client.Connect();
    QVERIFY2(t.elapsed() < 8000, qPrintable(QString::number(t.elapsed())));
    // The time-out is reported as one error event, not as a connection failure.
    QCOMPARE(rec.log, QStringList{"error The mail server did not answer in time."});
    QVERIFY(!client.Connected());
}

void TestSmtpClient::startTlsWithTheServersCertificate() {
    const QString certs = certDir();
    QVERIFY(QFile::exists(certs + "/cert.pem"));
    Server server("starttls", {certs + "/cert.pem", certs + "/key.pem"});
    CurlSmtpClient client;
    // Trusting the self-signed certificate directly, so the STARTTLS upgrade succeeds and the log
    // matches a plain session's.
    client.CaFile = certs + "/cert.pem";
    Recorder rec;
    aimAt(client, rec, server.port);
    client.Connect();
    client.SendMail(sampleMail());
    client.Disconnect();
    QCOMPARE(rec.log, (QStringList{"connect", "packet", "success", "disconnect"}));
    QVERIFY(!server.mail().isEmpty());
}

void TestSmtpClient::startTlsWithAnUntrustedCertificateIsReported() {
    const QString certs = certDir();
    Server server("starttls", {certs + "/cert.pem", certs + "/key.pem"});
    // The system store is what a client without a CaFile relies on.
    CurlSmtpClient client;  // the system's store does not know the throw-away certificate
    Recorder rec;
    aimAt(client, rec, server.port);
    client.Connect();
    QCOMPARE(rec.log,
             QStringList{QStringLiteral("error The certificate of the mail server \u2018127.0.0.1"
                                        "\u2019 is not trusted by this computer, so the "
                                        "connection was refused.\rNothing has been sent.")});
    QVERIFY(!client.Connected());
    QVERIFY(server.mail().isEmpty());
}

void TestSmtpClient::authAcceptedAndRefused_data() {
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("kept");
    // The answers are handed out in order. "asked" records the user and whether each question was
    // a retry. "kept" is what PasswordAccepted receives.
    QTest::newRow("accepted") << QStringList{"secret"} << QStringList{"ann first"}
                              << QStringList{"connect", "packet", "success", "disconnect"}
                              << "secret";
    QTest::newRow("second try") << QStringList{"wrong", "secret"}
                                << QStringList{"ann first", "ann again"}
                                << QStringList{"connect", "packet", "success", "disconnect"}
                                << "secret";
    // After a second refusal no third question comes, the log has no connect event, and
    // PasswordAccepted is never called.
    QTest::newRow("refused twice")
        << QStringList{"wrong", "worse"} << QStringList{"ann first", "ann again"}
        << QStringList{"authentication failed"} << "";
}

void TestSmtpClient::authAcceptedAndRefused() {
    QFETCH(QStringList, answers);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, log);
    QFETCH(QString, kept);
    const QString certs = certDir();
    Server server("auth", {certs + "/cert.pem", certs + "/key.pem"});
    CurlSmtpClient client;
    client.CaFile = certs + "/cert.pem";
    Recorder rec;
    aimAt(client, rec, server.port);
    client.UserID = "ann";
    QStringList questions;
    // Called with again false for the first question and true after a refused password. Returning
    // nullopt gives no password.
    client.PasswordSource = [&](const QString& user, bool again) -> std::optional<QString> {
        questions << user + (again ? " again" : " first");
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    };
    QString keptPassword;
    // Receives the password the server accepted. In the second-try row that is the second answer
    // only.
    client.PasswordAccepted = [&](const QString&, const QString& p) { keptPassword = p; };
    client.Connect();
    if (client.Connected()) {
        MailMessage m = sampleMail();
        client.SendMail(m);
        client.Disconnect();
    }
    QCOMPARE(questions, asked);
    QCOMPARE(rec.log, log);
    QCOMPARE(keptPassword, kept);
}

void TestSmtpClient::noPasswordGoesOnWithoutALogin_data() {
    QTest::addColumn<QString>("mode");
    // "-" in the answers makes the source return nullopt.
    QTest::addColumn<QStringList>("answers");  // "-": no password given
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("login offered, not required")
        << "auth-optional" << QStringList{"-"} << QStringList{"ann first"}
        << QStringList{"connect", "packet", "success", "disconnect"} << true;
    // The server requires a login. Without a password, the connect is followed by an
    // authentication failure, and nothing is delivered.
    QTest::newRow("login required") << "auth-plain" << QStringList{"-"} << QStringList{"ann first"}
                                    << QStringList{"connect", "authentication failed"} << false;
    // A wrong password, then none: the client still goes on without a login and the server
    // accepts.
    QTest::newRow("refused, then none given")
        << "auth-optional" << QStringList{"wrong", "-"} << QStringList{"ann first", "ann again"}
        << QStringList{"connect", "packet", "success", "disconnect"} << true;
}

// No password at the prompt: the client goes on without a login, asks no more, and the
// server decides.
void TestSmtpClient::noPasswordGoesOnWithoutALogin() {
    QFETCH(QString, mode);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, log);
    QFETCH(bool, delivered);
    Server server(mode);
    CurlSmtpClient client;
    Recorder rec;
    aimAt(client, rec, server.port);
    client.UserID = "ann";
    QStringList questions;
    client.PasswordSource = [&](const QString& user, bool again) -> std::optional<QString> {
        questions << user + (again ? " again" : " first");
        const QString a = answers.isEmpty() ? "-" : answers.takeFirst();
        if (a == "-")
            return std::nullopt;
        return a;
    };
    client.Connect();
    // The client is not connected after a failed login, so neither SendMail nor Disconnect is
    // called then.
    if (client.Connected())
        client.SendMail(sampleMail());
    if (client.Connected())
        client.Disconnect();
    QCOMPARE(questions, asked);
    QCOMPARE(rec.log, log);
    QCOMPARE(!server.mail().isEmpty(), delivered);
}

// A trusted certificate made out for another name: said in plain words, and nothing sent.
void TestSmtpClient::certificateForAnotherHostIsReported() {
    QTemporaryDir dir;
    QProcess p;
    // The certificate is made out only for mail.elsewhere.invalid. With CaFile trusting it, the
    // name mismatch is the one thing left to fail.
    p.start("openssl",
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
             "/CN=mail.elsewhere.invalid", "-addext", "subjectAltName=DNS:mail.elsewhere.invalid",
             "-keyout", dir.path() + "/key.pem", "-out", dir.path() + "/cert.pem"});
    QVERIFY(p.waitForFinished(30000));
    Server server("starttls", {dir.path() + "/cert.pem", dir.path() + "/key.pem"});
    CurlSmtpClient client;
    client.CaFile = dir.path() + "/cert.pem";
    Recorder rec;
    aimAt(client, rec, server.port);
    client.Connect();
    QCOMPARE(rec.log,
             QStringList{QStringLiteral("error The certificate of the mail server is not made out "
                                        "for \u2018127.0.0.1\u2019, so the connection was "
                                        "refused.\rNothing has been sent.")});
    QVERIFY(!client.Connected());
    QVERIFY(server.mail().isEmpty());
}

void TestSmtpClient::abortFromAHandlerRaisesNothingMore() {
    Server server("accept");
    CurlSmtpClient client;
    Recorder rec;
    // Abort is called from inside OnConnect.
    rec.abortOn = &client;
    rec.abortAt = "connect";
    aimAt(client, rec, server.port);
    client.Connect();
    // After the abort nothing more is raised, not even a disconnect.
    QCOMPARE(rec.log, QStringList{"connect"});
    QVERIFY(!client.Connected());
}

// The Cancel of the sending panel: clicked while the connect waits for a server that never
// answers, it ends the wait at once (the time-out is far away) and raises nothing.
void TestSmtpClient::cancelWhileTheServerKeepsSilent() {
    Server server("hang");
    CurlSmtpClient client;
    // Far above the 10 s bound below, so only the Abort can end the wait in time.
    client.TimeoutSeconds = 25;
    Recorder rec;
    aimAt(client, rec, server.port);
    QElapsedTimer elapsed;
    elapsed.start();
    // Runs from the events the client handles while it waits, as a click on Cancel does.
    QTimer::singleShot(0, [&] { client.Abort(); });
    client.Connect();
    QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
    // An abort reports nothing: no error and no connection failure.
    QCOMPARE(rec.log, QStringList{});
    QVERIFY(!client.Connected());
}

// Cancelled while a large attachment travels: no success, no mail at the server, and the
// next sending on a new connection goes through.
void TestSmtpClient::cancelDuringTheMailsData() {
    Server server("accept");
    QTemporaryDir dir;
    QFile big(dir.filePath("big.cds"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // 8 MiB, so the transfer spans many progress reports and the first one comes long before the
    // end.
    big.write(QByteArray(8 * 1024 * 1024, 'x'));
    big.close();
    CurlSmtpClient client;
    Recorder rec;
    rec.abortOn = &client;
    rec.abortAt = "packet";
    aimAt(client, rec, server.port);
    client.Connect();
    MailMessage m = sampleMail();
    m.Attachments = {big.fileName()};
    client.SendMail(m);
    QCOMPARE(rec.log, (QStringList{"connect", "packet"}));
    // The abort at the first progress report stopped the data part way.
    QVERIFY(rec.lastSent < rec.total);
    QVERIFY(!client.Connected());
    QVERIFY(server.mail().isEmpty());
    // Cleared so the second sending runs to its end.
    rec.abortOn = nullptr;
    rec.log.clear();
    client.Connect();
    client.SendMail(sampleMail());
    client.Disconnect();
    QCOMPARE(rec.log, (QStringList{"connect", "packet", "success", "disconnect"}));
}

// The server's replies (the one to the connect's NOOP among them) stay inside the client.
void TestSmtpClient::nothingOnStandardOutput() {
    Server server("accept");
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("stdout").toLocal8Bit();
    // Flushed before the swap, so output already buffered goes to the real stdout and not to the
    // file.
    std::fflush(stdout);
    // Keeps the original descriptor 1 so it can be restored after the session.
    const int saved = ::dup(1);
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 1);
    {
        CurlSmtpClient client;
        Recorder rec;
        aimAt(client, rec, server.port);
        client.Connect();
        client.SendMail(sampleMail());
        client.Disconnect();
    }
    // Flushed again so anything written during the session lands in the file before descriptor 1
    // is switched back.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(file);
    QFile out(dir.filePath("stdout"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    // libcurl's default write callback writes received data to stdout. The empty file shows the
    // client keeps the server's replies from reaching it.
    QCOMPARE(out.readAll(), QByteArray());
    QVERIFY(!server.mail().isEmpty());
}

// Names under .invalid never resolve. The failed lookup must be reported as an invalid host, with
// no connect event.
void TestSmtpClient::invalidHost() {
    // Run only in a network namespace of its own (see CMakeLists.txt): no query leaves.
    if (qEnvironmentVariable("PINLEAF_OWN_NETNS") != "1")
        QSKIP("needs a network namespace of its own");
    CurlSmtpClient client;
    Recorder rec;
    client.setEvents(&rec);
    client.Host = "mail.pinleaf-test.invalid";
    client.Port = 25;
    client.Connect();
    QCOMPARE(rec.log, QStringList{"invalid host"});
}

// A QCoreApplication runs the tests, so the timers and event handling the tests rely on work
// without a display.
QTEST_GUILESS_MAIN(TestSmtpClient)
#include "tst_smtpclient.moc"
