#pragma once
// The rules of the e-mail window, free of widgets: the recipients and the port taken from
// their fields, both bodies of the mail, the window title, the remembered recipients, the
// attachment label, and the mail client's settings found on this system (Thunderbird).

#include <QString>
#include <QStringList>

#include <optional>

namespace pinleaf::mail {

// A comma or a semicolon ends an address; blanks around an address are dropped; empty
// addresses are left out.
QStringList ParseRecipients(const QString& toText);
// Whether `text` holds a control character (a line break, a tab...), which no header or
// command may carry.
bool HasControlCharacter(const QString& text);
// Whether `host` (blanks around it aside) can name a mail server: letters, digits, dots,
// hyphens, underscores, and the colons and brackets of an IPv6 address; nothing else.
bool PlainHostName(const QString& host);
// The user name a sending logs in with: the mail client's account name when the sender is
// that account's address, else the sender's address in small letters.
QString LoginName(const QString& sender, const QString& accountAddress,
                  const QString& accountUserName);
// The port of the four places of the port field ("587 ", "25  "); nullopt when the first
// place is blank (or the text holds no number).
std::optional<int> PortFromMask(const QString& maskText);
// <, >, & and " as HTML entities.
QString HtmlEscape(const QString& text);
// The body of "&E-mailaddress...": HTML, the message's lines escaped.
QStringList HtmlBody(const QStringList& messageLines);
// The body of "E-&mailaddress (as file)...".
QStringList PlainBody(const QStringList& messageLines);
// The text of the body of the file command before the user changes it.
QString AsFileText(const QString& dataFileName);
// The title for `subject`: "Untitled" when empty, else at most 65 characters and "...".
QString TitleOf(const QString& subject);
// `recent` after a sending to `sent`: new addresses go to the front, in turn, until one that
// is remembered already (exact comparison) stops the rest.
QStringList RememberRecipients(QStringList recent, const QStringList& sent);
// The attachment label: the path when it has at most 30 characters, else "/.../" and the
// file name.
QString ShortenedPath(const QString& path);
// The home page in the footer of the HTML body.
inline const QString kHomePage = QStringLiteral("https://github.com/corvane/pinleaf");

// The sender and server of the mail client's default account (read only).
struct MailClientAccount {
    QString name, address, host, userName;
    int port = 0;  // 0: not set
};
// Thunderbird's default account under `home` (~/.thunderbird/profiles.ini, its default
// profile's prefs.js): the first identity of the default account and its SMTP server.
// Missing or unreadable: every field empty.
MailClientAccount ReadThunderbirdAccount(const QString& home);

}  // namespace pinleaf::mail
