#include "SmtpClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <QUuid>

#include <curl/curl.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace pinleaf {

namespace {

QString quotedName(const QString& name) {
    QString out = QStringLiteral("\"");
    for (QChar c : name) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

QByteArray lineEndsCrLf(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return t.toUtf8();
}

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "Tue, 03 Mar 2026 14:05:09 +0100", in English whatever the user's language.
QString rfc2822Now() {
    const QDateTime now = QDateTime::currentDateTime();
    return QLocale::c().dayName(now.date().dayOfWeek(), QLocale::ShortFormat) +
           QStringLiteral(", ") + now.toString(Qt::RFC2822Date);
}

}  // namespace

namespace {

// The bytes of UTF-8 in one encoded word: 42 give 56 characters of base64 and a word of 68,
// which fits a folded line after "Subject: " (RFC 2047 allows 75).
constexpr int kEncodedWordBytes = 42;
// A plain word longer than this would not fit a folded line beside the header's name.
constexpr int kLongestPlainWord = 60;
constexpr int kLineLength = 78;

QString encodedWords(const QString& text) {
    QStringList words;
    QByteArray chunk;
    const QByteArray utf8 = text.toUtf8();
    int i = 0;
    auto flush = [&] {
        words << QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) +
                     QStringLiteral("?=");
        chunk.clear();
    };
    while (i < utf8.size()) {
        int len = 1;
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0xf0)
            len = 4;
        else if (c >= 0xe0)
            len = 3;
        else if (c >= 0xc0)
            len = 2;
        // Never split a character between two words.
        if (chunk.size() + len > kEncodedWordBytes)
            flush();
        chunk += utf8.mid(i, len);
        i += len;
    }
    if (!chunk.isEmpty())
        flush();
    return words.join(u' ');
}

bool foldable(const QString& text) {
    for (const QString& word : text.split(u' '))
        if (word.size() > kLongestPlainWord)
            return false;
    return true;
}

}  // namespace

QString EncodeHeaderWord(const QString& text) {
    if (PlainAsciiText(text) && foldable(text))
        return text;
    return encodedWords(text);
}

QString MailboxHeader(const QString& name, const QString& address) {
    const QString n = name.trimmed();
    const QString addr = u'<' + address.trimmed() + u'>';
    if (n.isEmpty())
        return addr;
    return (PlainAsciiText(n) && foldable(n) ? quotedName(n) : encodedWords(n)) + u' ' + addr;
}

QByteArray FoldHeader(const QString& line) {
    QString rest = line;
    QStringList lines;
    const int nameEnd = std::max(0, int(line.indexOf(u':')));
    while (rest.size() > kLineLength) {
        // The last blank that leaves a line of at most 78 characters, with something besides
        // blanks before it (and after the header's name on the first line).
        const int least = lines.isEmpty() ? nameEnd + 2 : 1;
        int cut = -1;
        for (int i = std::min(kLineLength, int(rest.size()) - 1); i >= least; --i) {
            if (rest[i] == u' ' && !rest.left(i).trimmed().isEmpty()) {
                cut = i;
                break;
            }
        }
        if (cut < 0) {
            // A word longer than a line: the next blank after it.
            for (int i = kLineLength + 1; i < rest.size(); ++i) {
                if (rest[i] == u' ' && !rest.mid(i).trimmed().isEmpty()) {
                    cut = i;
                    break;
                }
            }
        }
        if (cut < 0)
            break;
        lines << rest.left(cut);
        rest = rest.mid(cut);  // the blank begins the next line
    }
    lines << rest;
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

struct CurlSmtpClient::Impl {
    CURL* curl = nullptr;
    bool connected = false;
    std::atomic<bool> abort{false};
    bool aborted = false;  // Abort() called during the running operation
    // What the debug callback saw: the last command, the last reply code, the last reply
    // text, AUTH in the server's capabilities.
    std::mutex mutex;
    QByteArray lastCommand;
    int lastReply = 0;
    QByteArray lastReplyText;
    bool authOffered = false;
    bool quitSent = false;
    std::atomic<qint64> sent{0}, total{0};
    QString password;
    bool havePassword = false;

    static int debug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
        auto* d = static_cast<Impl*>(self);
        const QByteArray text(data, static_cast<qsizetype>(size));
        std::lock_guard lock(d->mutex);
        if (type == CURLINFO_HEADER_OUT) {
            // The QUIT after a refusal and its reply are not what the refusal was about.
            d->quitSent = text.startsWith("QUIT");
            if (!d->quitSent)
                d->lastCommand = text.trimmed();
        } else if (type == CURLINFO_HEADER_IN) {
            for (const QByteArray& line : text.split('\n')) {
                const QByteArray l = line.trimmed();
                if (l.size() < 3)
                    continue;
                bool ok = false;
                const int code = l.left(3).toInt(&ok);
                if (!ok || d->quitSent)
                    continue;
                d->lastReply = code;
                d->lastReplyText = l;
                if (l.mid(4).toUpper().startsWith("AUTH"))
                    d->authOffered = true;
            }
        }
        return 0;
    }

    static size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
        auto* d = static_cast<Impl*>(self);
        d->sent = ulnow;
        d->total = ultotal;
        return d->abort ? 1 : 0;
    }

    void shutSocket() {
        if (!curl)
            return;
        curl_socket_t fd = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &fd) == CURLE_OK &&
            fd != CURL_SOCKET_BAD)
            ::shutdown(fd, SHUT_RDWR);
    }

    void close(bool polite) {
        if (!curl)
            return;
        if (!polite)
            shutSocket();
        curl_easy_cleanup(curl);
        curl = nullptr;
        connected = false;
    }
};

CurlSmtpClient::CurlSmtpClient() : d(std::make_unique<Impl>()) {
    globalInit();
}

CurlSmtpClient::~CurlSmtpClient() {
    d->close(false);
}

bool CurlSmtpClient::Connected() const {
    return d->connected;
}

void CurlSmtpClient::Abort() {
    d->abort = true;
    d->aborted = true;
}

namespace {

// Runs curl_easy_perform on a thread of its own while this thread goes on handling events;
// reports the upload progress through `onProgress` on this thread.
CURLcode performWhileHandlingEvents(CURL* curl, const std::function<void()>& onProgress) {
    std::atomic<bool> done{false};
    CURLcode result = CURLE_OK;
    std::thread worker([&] {
        result = curl_easy_perform(curl);
        done = true;
    });
    while (!done) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (onProgress)
            onProgress();
        if (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    worker.join();
    if (onProgress)
        onProgress();
    return result;
}

}  // namespace

namespace {

// A server's reply as a sentence for the user quotes it: a control character in it (an escape
// sequence, a bell) shows as a replacement character instead of acting on what shows it.
QString quotedReply(const QByteArray& reply) {
    if (reply.isEmpty())
        return {};
    QString text = QString::fromUtf8(reply);
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    return QStringLiteral(" (") + text + u')';
}

// What a failed TLS handshake means for the user: the certificate is not trusted, not made
// out for the host, or out of date. Nothing goes on in clear text after it.
QString certificateProblem(CURL* curl, CURLcode rc, const QString& host, const char* detail) {
    if (rc != CURLE_PEER_FAILED_VERIFICATION && rc != CURLE_SSL_CACERT_BADFILE)
        return {};
    long verify = 0;
    curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify);
    const QString nothingSent = QStringLiteral("\rNothing has been sent.");
    const QString quoted = u'\u2018' + host + u'\u2019';
    // curl's own check of the name failed ("no alternative certificate subject name matches
    // target host name"), or X509_V_ERR_HOSTNAME_MISMATCH (62).
    const bool wrongName = verify == 62 || QByteArray(detail).contains("host name");
    if (wrongName)
        return QStringLiteral("The certificate of the mail server is not made out for ") + quoted +
               QStringLiteral(", so the connection was refused.") + nothingSent;
    if (verify == 10)  // X509_V_ERR_CERT_HAS_EXPIRED
        return QStringLiteral("The certificate of the mail server ") + quoted +
               QStringLiteral(" has expired, so the connection was refused.") + nothingSent;
    return QStringLiteral("The certificate of the mail server ") + quoted +
           QStringLiteral(" is not trusted by this computer, so the connection was refused.") +
           nothingSent;
}

// Replies that say the server wants a login before it takes a mail.
bool loginRequired(int code) {
    return code == 530 || code == 535 || code == 534 || code == 538;
}

}  // namespace

void CurlSmtpClient::Connect() {
    d->close(false);
    d->abort = false;
    d->aborted = false;
    // The password is asked for anew at each connect: the host, port or user may have changed.
    d->password.clear();
    d->havePassword = false;
    bool again = false;
    // The user gave no password: go on without a login, and do not ask again.
    bool declined = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        CURL* curl = curl_easy_init();
        d->curl = curl;
        {
            std::lock_guard lock(d->mutex);
            d->lastCommand.clear();
            d->lastReply = 0;
            d->lastReplyText.clear();
            d->authOffered = false;
            d->quitSent = false;
        }
        const bool implicitTls = Port == 465;
        QString host = Host.trimmed();
        if (host.contains(u':') && !host.startsWith(u'['))
            host = u'[' + host + u']';
        QString ehlo = QSysInfo::machineHostName();
        if (ehlo.isEmpty())
            ehlo = QStringLiteral("localhost");
        const QByteArray url = (QString(implicitTls ? "smtps://" : "smtp://") + host + u':' +
                                QString::number(Port) + u'/' + ehlo)
                                   .toUtf8();
        char errorText[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        if (!implicitTls)
            curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
        const QByteArray ca = CaFile.toLocal8Bit();
        if (!CaFile.isEmpty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(TimeoutSeconds));
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(TimeoutSeconds));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(TimeoutSeconds));
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Impl::debug);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, d.get());
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, d.get());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "NOOP");
        // The reply to NOOP would go to standard output.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::discard);
        const QByteArray user = UserID.toUtf8();
        const QByteArray pass = d->password.toUtf8();
        if (d->havePassword) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, pass.constData());
        }
        const CURLcode rc = performWhileHandlingEvents(curl, {});
        // The buffer lives on this stack: the handle must not write to it later.
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
        if (d->aborted) {
            d->close(false);
            return;
        }
        bool authOffered;
        {
            std::lock_guard lock(d->mutex);
            authOffered = d->authOffered;
        }
        if (rc == CURLE_OK && authOffered && !d->havePassword && !declined && PasswordSource) {
            // The server offers AUTH: ask for the password and connect anew, logged in.
            const auto answer = PasswordSource(UserID, again);
            if (d->aborted) {
                d->close(false);
                return;
            }
            if (answer) {
                d->password = *answer;
                d->havePassword = true;
                d->close(true);
                continue;
            }
            declined = true;
        }
        if (rc == CURLE_LOGIN_DENIED && PasswordSource && !again && !declined) {
            d->close(false);
            again = true;
            d->havePassword = false;
            const auto answer = PasswordSource(UserID, true);
            if (d->aborted)
                return;
            if (answer) {
                d->password = *answer;
                d->havePassword = true;
            } else {
                declined = true;
            }
            continue;
        }
        if (rc == CURLE_OK) {
            d->connected = true;
            if (d->havePassword && PasswordAccepted)
                PasswordAccepted(UserID, d->password);
            if (events_)
                events_->OnConnect();
            if (d->aborted)
                d->close(true);
            return;
        }
        const QString certificate = certificateProblem(curl, rc, Host.trimmed(), errorText);
        d->close(false);
        if (rc == CURLE_LOGIN_DENIED)
            d->havePassword = false;
        if (!events_)
            return;
        QByteArray reply, command;
        int code;
        {
            std::lock_guard lock(d->mutex);
            reply = d->lastReplyText;
            command = d->lastCommand;
            code = d->lastReply;
        }
        // A greeting of 300 or above, before any command of ours.
        const bool greetingRefused = command.isEmpty() && code >= 300;
        if (greetingRefused) {
            events_->OnAuthenticationFailed();
            return;
        }
        if (!certificate.isEmpty()) {
            events_->OnError(certificate);
            return;
        }
        switch (rc) {
            case CURLE_COULDNT_RESOLVE_HOST:
                events_->OnInvalidHost();
                break;
            case CURLE_COULDNT_CONNECT:
                events_->OnConnectionFailed();
                break;
            case CURLE_REMOTE_ACCESS_DENIED:
            case CURLE_LOGIN_DENIED:
                events_->OnAuthenticationFailed();
                break;
            case CURLE_OPERATION_TIMEDOUT:
                events_->OnError(QStringLiteral("The mail server did not answer in time."));
                break;
            default:
                if (loginRequired(code)) {
                    events_->OnAuthenticationFailed();
                    break;
                }
                events_->OnError(QStringLiteral("The connection to the mail server failed: ") +
                                 QString::fromUtf8(curl_easy_strerror(rc)) + quotedReply(reply) +
                                 u'.');
        }
        return;
    }
}

void CurlSmtpClient::SendMail(const MailMessage& mail) {
    d->abort = false;
    d->aborted = false;
    QStringList typed;
    for (const QString& a : mail.ToAddress)
        if (!a.trimmed().isEmpty())
            typed << a.trimmed();
    if (mail.FromAddress.trimmed().isEmpty() || typed.isEmpty()) {
        if (events_)
            events_->OnHeaderIncomplete();
        return;
    }
    // Whoever calls: an address that is not plain never reaches the server, where a line break
    // in it would start a command of its own.
    const std::optional<QString> sender = PlainMailAddress(mail.FromAddress);
    QStringList recipients;
    for (const QString& a : std::as_const(typed)) {
        const std::optional<QString> plain = PlainMailAddress(a);
        if (!plain) {
            if (events_)
                events_->OnRecipientNotFound(a);
            return;
        }
        recipients << *plain;
    }
    if (!sender) {
        if (events_)
            events_->OnRecipientNotFound(mail.FromAddress.trimmed());
        return;
    }
    if (!d->curl || !d->connected) {
        if (events_)
            events_->OnError(QStringLiteral("There is no connection to the mail server."));
        return;
    }
    CURL* curl = d->curl;
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    const QByteArray from = u'<' + sender->toUtf8() + u'>';
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_slist* rcpt = nullptr;
    for (const QString& a : recipients)
        rcpt = curl_slist_append(rcpt, ('<' + a.toUtf8() + '>').constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);

    // Headers, each folded into lines of at most 78 characters.
    QStringList toHeader;
    for (const QString& a : recipients) toHeader << u'<' + a + u'>';
    const QString domain = sender->section(u'@', 1);
    const QStringList headerLines = {
        QStringLiteral("Date: ") + rfc2822Now(),
        QStringLiteral("From: ") + MailboxHeader(mail.FromName, *sender),
        QStringLiteral("To: ") + toHeader.join(QStringLiteral(", ")),
        QStringLiteral("Subject: ") + EncodeHeaderWord(mail.Subject),
        QStringLiteral("Message-ID: <") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
            u'@' + domain + u'>',
        QStringLiteral("X-Mailer: ") + EncodeHeaderWord(mail.LocalProgram),
    };
    QList<QByteArray> headerBytes;
    curl_slist* headers = nullptr;
    // curl writes the mail's own Content-Type with its boundary on one line of 80 characters:
    // given this type, it folds before the boundary.
    headers = curl_slist_append(headers, "Content-Type: multipart/mixed\r\n ");
    for (const QString& h : headerLines) {
        headerBytes << FoldHeader(h);
        headers = curl_slist_append(headers, headerBytes.last().constData());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    // Body and attachments, each part in base64.
    curl_mime* mime = curl_mime_init(curl);
    const QByteArray body = lineEndsCrLf(mail.Body);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_data(part, body.constData(), static_cast<size_t>(body.size()));
    curl_mime_type(part, mail.Html ? "text/html; charset=UTF-8" : "text/plain; charset=UTF-8");
    curl_mime_encoder(part, "base64");
    QList<QByteArray> keep;
    for (const QString& path : mail.Attachments) {
        curl_mimepart* att = curl_mime_addpart(mime);
        keep << QFileInfo(path).absoluteFilePath().toLocal8Bit();
        if (curl_mime_filedata(att, keep.last().constData()) != CURLE_OK) {
            curl_mime_free(mime);
            curl_slist_free_all(headers);
            curl_slist_free_all(rcpt);
            curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
            if (events_)
                events_->OnError(QStringLiteral("The attachment ") + path +
                                 QStringLiteral(" cannot be read."));
            return;
        }
        keep << QFileInfo(path).fileName().toUtf8();
        curl_mime_filename(att, keep.last().constData());
        curl_mime_type(att, "application/octet-stream");
        curl_mime_encoder(att, "base64");
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    d->sent = 0;
    d->total = 0;
    {
        std::lock_guard lock(d->mutex);
        d->lastCommand.clear();
        d->lastReply = 0;
        d->lastReplyText.clear();
        d->quitSent = false;
    }
    qint64 shownSent = -1;
    const CURLcode rc = performWhileHandlingEvents(curl, [&] {
        const qint64 s = d->sent, t = d->total;
        if (s != shownSent && t > 0 && !d->aborted) {
            shownSent = s;
            if (events_)
                events_->OnPacketSent(s, t);
        }
    });
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_slist_free_all(rcpt);
    if (d->aborted) {
        d->close(false);
        return;
    }
    if (rc == CURLE_OK) {
        if (events_)
            events_->OnSuccess();
        return;
    }
    QByteArray command, reply;
    int code;
    {
        std::lock_guard lock(d->mutex);
        command = d->lastCommand;
        reply = d->lastReplyText;
        code = d->lastReply;
    }
    d->close(false);
    if (!events_)
        return;
    if (loginRequired(code) && !command.startsWith("RCPT TO:")) {
        // Sent without a login to a server that wants one.
        events_->OnAuthenticationFailed();
    } else if (command.startsWith("RCPT TO:")) {
        QString addr = QString::fromUtf8(command.mid(8)).trimmed();
        if (addr.startsWith(u'<'))
            addr = addr.mid(1);
        if (addr.endsWith(u'>'))
            addr.chop(1);
        events_->OnRecipientNotFound(addr);
    } else if (code >= 400 && (command == "DATA" || command.isEmpty() || command == ".")) {
        events_->OnFailure();
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
        events_->OnError(QStringLiteral("The mail server did not answer in time."));
    } else {
        events_->OnError(QStringLiteral("The mail could not be sent: ") +
                         QString::fromUtf8(curl_easy_strerror(rc)) + quotedReply(reply) + u'.');
    }
}

void CurlSmtpClient::Disconnect() {
    if (!d->curl)
        return;
    d->close(d->connected);
    if (events_)
        events_->OnDisconnect();
}

}  // namespace pinleaf
