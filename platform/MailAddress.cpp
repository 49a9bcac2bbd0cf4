/*
 * Checks typed mail addresses and header texts against plain ASCII rules before they reach SMTP.
 * PlainMailAddress splits the address at its last @ and checks the local part as dot-separated
 * atoms. A domain with non-ASCII letters is turned into its ASCII form with QUrl::toAce, and then
 * every host label is checked. VisibleControls writes control characters as readable names.
 */
#include "MailAddress.h"

#include <QByteArrayView>
#include <QUrl>

namespace pinleaf {

namespace {

// The characters of an RFC 5322 atom.
bool atext(QChar c) {
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
        return true;
    // The u < 0x80 test stops char(u) from folding a wider character onto one of these symbols:
    // U+0121 would otherwise pass as '!'.
    return u < 0x80 && QByteArrayView("!#$%&'*+-/=?^_`{|}~").contains(char(u));
}

bool hostLabel(QStringView label) {
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
        return false;
    for (QChar c : label) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
              u == u'-'))
            return false;
    }
    return true;
}

}  // namespace

bool PlainAsciiText(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

std::optional<QString> PlainMailAddress(const QString& address) {
    const QString a = address.trimmed();
    const qsizetype at = a.lastIndexOf(u'@');
    // at <= 0 rejects both a missing @ (-1) and an empty local part; at == size - 1 rejects an
    // empty domain.
    if (a.size() > 254 || at <= 0 || at == a.size() - 1)
        return std::nullopt;
    const QStringView local = QStringView(a).left(at);
    QString domain = a.mid(at + 1);
    // Dots may only separate atoms: "a.b" passes, while ".a", "a." and "a..b" are refused.
    if (local.size() > 64 || local.front() == u'.' || local.back() == u'.' || local.contains(u".."))
        return std::nullopt;
    for (QChar c : local)
        if (c != u'.' && !atext(c))
            return std::nullopt;
    if (!PlainAsciiText(domain)) {
        // Only letters, digits, dots and hyphens go on to the conversion, so a blank or a control
        // character in the domain fails here.
        for (QChar c : domain)
            if (!c.isLetterOrNumber() && c != u'.' && c != u'-')
                return std::nullopt;
        domain = QString::fromLatin1(QUrl::toAce(domain));
        // toAce gives an empty result for a domain it cannot convert.
        if (domain.isEmpty())
            return std::nullopt;
    }
    // A trailing dot is refused. An empty label elsewhere, as in "a..b", fails in hostLabel.
    if (domain.endsWith(u'.'))
        return std::nullopt;
    for (QStringView label : QStringView(domain).split(u'.'))
        if (!hostLabel(label))
            return std::nullopt;
    return local.toString() + u'@' + domain;
}

QString VisibleControls(const QString& text) {
    // Named between single guillemets, which the skin's font has (the Control Pictures
    // block, such as U+240D, is missing from most fonts).
    QString out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r')
            out += QStringLiteral("\u2039CR\u203a");
        else if (u == u'\n')
            out += QStringLiteral("\u2039LF\u203a");
        else if (u == u'\t')
            out += QStringLiteral("\u2039TAB\u203a");
        else if (u < 0x20 || u == 0x7f)
            out += QStringLiteral("\u20390x%1\u203a").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

}  // namespace pinleaf
