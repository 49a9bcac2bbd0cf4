/*
 * Widget-free rules for the e-mail window: splitting and checking what the user typed (recipients,
 * host, port, control characters), building the two mail bodies and the window title, keeping the
 * recent-recipient list, and reading the default account of the mail client found under a home
 * folder. Every function works only on its arguments except the account reader. The account reader
 * goes from profiles.ini through defaultProfile to that profile's prefs.js via readPrefs, then
 * follows the default account, its identity and its SMTP server keys in turn.
 */
#include "EmailRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSettings>

namespace pinleaf::mail {

QStringList ParseRecipients(const QString& toText) {
    QStringList result;
    for (const QString& piece : toText.split(QRegularExpression(QStringLiteral("[,;]")))) {
        const QString address = piece.trimmed();
        if (!address.isEmpty())
            result << address;
    }
    return result;
}

// Checks the category of each UTF-16 unit; tab, CR and LF are Other_Control, so any of them
// refuses the text, while empty text holds none and passes.
bool HasControlCharacter(const QString& text) {
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// Only the characters are checked, not their order: "a..b" and "[::1]" pass, "mail host" and "x/y"
// do not, and blank-only text is refused.
bool PlainHostName(const QString& host) {
    const QString h = host.trimmed();
    if (h.isEmpty())
        return false;
    for (QChar c : h)
        if (!c.isLetterOrNumber() && !QStringView(u".-_:[]").contains(c))
            return false;
    return true;
}

QString LoginName(const QString& sender, const QString& accountAddress,
                  const QString& accountUserName) {
    const QString address = sender.trimmed();
    if (!accountUserName.isEmpty() &&
        address.compare(accountAddress.trimmed(), Qt::CaseInsensitive) == 0)
        return accountUserName;
    return address.toLower();
}

// Pads the text with blanks to four places and cuts anything beyond, so "12345" reads as 1234.
std::optional<int> PortFromMask(const QString& maskText) {
    const QString places = maskText.leftJustified(4, u' ').left(4);
    int used = 4;
    // The number ends at the first blank after the first place: "587 " gives 587 and "25  " gives
    // 25.
    for (int i = 1; i < 4; ++i) {
        if (places[i] == u' ') {
            used = i;
            break;
        }
    }
    bool ok = false;
    const int port = places.left(used).toInt(&ok);
    // Blank text becomes four blanks, the one-place number " " fails to parse and nullopt follows;
    // a blank first place is refused even where the rest would parse.
    if (!ok || places[0] == u' ')
        return std::nullopt;
    return port;
}

QString HtmlEscape(const QString& text) {
    return text.toHtmlEscaped();
}

// Each message line is escaped and ends in <BR>, between the fixed heading and the footer that
// links to kHomePage.
QStringList HtmlBody(const QStringList& messageLines) {
    QStringList body = {
        QStringLiteral("<FONT FACE=\"Verdana, Arial\" SIZE=\"2\">"),
        QStringLiteral("<FONT SIZE=\"4\">"),
        QStringLiteral("<B>Pinleaf</B><BR>"),
        QStringLiteral("</FONT>"),
        QStringLiteral("<P>"),
        QStringLiteral("<B>Message:</B><BR>"),
    };
    for (const QString& line : messageLines) body << HtmlEscape(line) + QStringLiteral("<BR>");
    body << QStringLiteral("<P>") << QStringLiteral("<HR>") << QStringLiteral("<FONT SIZE=\"1\">")
         << QStringLiteral("This message had been sent with <A HREF=\"") + kHomePage +
                QStringLiteral("\">Pinleaf</A>.<BR>")
         << QStringLiteral("</FONT>") << QStringLiteral("</FONT>");
    return body;
}

// Plain text with the same heading, the lines unchanged, and a rule of 47 underscores before the
// footer.
QStringList PlainBody(const QStringList& messageLines) {
    QStringList body = {QStringLiteral("Pinleaf"), QString(), QStringLiteral("Message:")};
    body << messageLines;
    body << QString(47, u'_') << QStringLiteral("This message has been sent with Pinleaf.");
    return body;
}

QString AsFileText(const QString& dataFileName) {
    return QStringLiteral("This message contains the file \u2018") + dataFileName +
           QStringLiteral("\u2019. Click on Open... in Pinleaf to open this file.");
}

// Example: a 70-character subject becomes its first 65 characters and "...", 68 in all; one of
// exactly 65 stays whole.
QString TitleOf(const QString& subject) {
    if (subject.isEmpty())
        return QStringLiteral("Untitled");
    if (subject.size() <= 65)
        return subject;
    return subject.left(65) + QStringLiteral("...");
}

// Walks `sent` in order, prepending each address, so the last new one ends in front; recent ["c"]
// with sent ["a","b","c","d"] gives ["b","a","c"], and "d" is never added.
QStringList RememberRecipients(QStringList recent, const QStringList& sent) {
    for (const QString& address : sent) {
        if (recent.contains(address, Qt::CaseSensitive))
            break;
        recent.prepend(address);
    }
    return recent;
}

// A path longer than 30 characters, such as "/home/user/documents/notes/list.dat", becomes
// "/.../list.dat".
QString ShortenedPath(const QString& path) {
    if (path.size() <= 30)
        return path;
    return QStringLiteral("/.../") + QFileInfo(path).fileName();
}

namespace {

// The mail client's files are read only when they are plain files of a sensible size: a pipe
// or a device in their place would keep the reading waiting.
constexpr qint64 kLargestAccountFile = 16 * 1024 * 1024;

bool readableAccountFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.size() <= kLargestAccountFile;
}

// user_pref("name", value); lines of prefs.js: strings unquoted, numbers as text. A value
// holding a control character (a line break, an escape) is left out: no header or command of
// a mail could carry it.
QHash<QString, QString> readPrefs(const QString& path) {
    QHash<QString, QString> prefs;
    QFile file(path);
    if (!readableAccountFile(path) || !file.open(QIODevice::ReadOnly))
        return prefs;
    static const QRegularExpression re(QStringLiteral(
        R"re(^\s*user_pref\(\s*"([^"]+)"\s*,\s*("((?:[^"\\]|\\.)*)"|[^)\s]+)\s*\)\s*;)re"));
    // Each line is matched on its own; a line that is not a user_pref call is skipped.
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const auto m = re.match(QString::fromUtf8(raw));
        if (!m.hasMatch())
            continue;
        // Group 1 is the name, group 2 the whole value, group 3 only the inside of a quoted one,
        // so a bare value such as 587 or true is kept as written and a quoted one loses its
        // quotes.
        QString value = m.captured(3).isNull() ? m.captured(2) : m.captured(3);
        // Escaped quotes and backslashes are undone in quoted values only.
        if (!m.captured(3).isNull())
            value.replace(QStringLiteral("\\\""), QStringLiteral("\""))
                .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        if (HasControlCharacter(value))
            continue;
        // A later line with the same name replaces the earlier value.
        prefs.insert(m.captured(1), value);
    }
    return prefs;
}

// Empty when profiles.ini is missing, not a plain file or too large; QDir::filePath leaves an
// absolute profile path unchanged.
QString defaultProfile(const QString& base) {
    if (!readableAccountFile(base + QStringLiteral("/profiles.ini")))
        return {};
    QSettings ini(base + QStringLiteral("/profiles.ini"), QSettings::IniFormat);
    QString chosen, first;
    // An [Install...] section names the profile in use; else the profile marked Default=1.
    for (const QString& group : ini.childGroups()) {
        if (group.startsWith(QStringLiteral("Install"))) {
            const QString p = ini.value(group + QStringLiteral("/Default")).toString();
            if (!p.isEmpty())
                return QDir(base).filePath(p);
        }
    }
    // Without an Install default, the last Profile section with Default=1 wins, else the first
    // Profile section's path; a missing IsRelative counts as relative.
    for (const QString& group : ini.childGroups()) {
        if (!group.startsWith(QStringLiteral("Profile")))
            continue;
        ini.beginGroup(group);
        const QString p = ini.value(QStringLiteral("Path")).toString();
        const bool relative = ini.value(QStringLiteral("IsRelative"), 1).toInt() != 0;
        const QString full = relative ? QDir(base).filePath(p) : p;
        if (first.isEmpty())
            first = full;
        if (ini.value(QStringLiteral("Default")).toInt() == 1)
            chosen = full;
        ini.endGroup();
    }
    return chosen.isEmpty() ? first : chosen;
}

}  // namespace

// Each step ends with an all-empty account when its file or key is missing: no profiles.ini, no
// profile, no account, no identity.
MailClientAccount ReadThunderbirdAccount(const QString& home) {
    MailClientAccount account;
    const QString base = home + QStringLiteral("/.thunderbird");
    if (!QFileInfo::exists(base + QStringLiteral("/profiles.ini")))
        return account;
    const QString profile = defaultProfile(base);
    if (profile.isEmpty())
        return account;
    const auto prefs = readPrefs(profile + QStringLiteral("/prefs.js"));
    // The explicit default account first, else the first entry of the comma-separated account
    // list.
    QString acct = prefs.value(QStringLiteral("mail.accountmanager.defaultaccount"));
    if (acct.isEmpty())
        acct = prefs.value(QStringLiteral("mail.accountmanager.accounts")).section(u',', 0, 0);
    if (acct.isEmpty())
        return account;
    const QString id =
        prefs.value(QStringLiteral("mail.account.") + acct + QStringLiteral(".identities"))
            .section(u',', 0, 0);
    if (id.isEmpty())
        return account;
    const QString idKey = QStringLiteral("mail.identity.") + id + u'.';
    account.name = prefs.value(idKey + QStringLiteral("fullName"));
    account.address = prefs.value(idKey + QStringLiteral("useremail"));
    // The identity's own SMTP server, else the global default one; a missing port key gives 0
    // through toInt, the "not set" value.
    QString smtp = prefs.value(idKey + QStringLiteral("smtpServer"));
    if (smtp.isEmpty())
        smtp = prefs.value(QStringLiteral("mail.smtp.defaultserver"));
    if (!smtp.isEmpty()) {
        const QString key = QStringLiteral("mail.smtpserver.") + smtp + u'.';
        account.host = prefs.value(key + QStringLiteral("hostname"));
        account.port = prefs.value(key + QStringLiteral("port")).toInt();
        account.userName = prefs.value(key + QStringLiteral("username"));
    }
    return account;
}

}  // namespace pinleaf::mail
