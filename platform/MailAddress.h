#pragma once
// The mail addresses and texts that go into the SMTP dialogue as the user typed them: what can
// go there as it is, and how to show what cannot. Used by the e-mail window before a sending
// and by the SMTP client again for every mail, whoever calls it.

#include <QString>

#include <optional>

namespace pinleaf {

// `address` as it can go into an SMTP command and a header: a plain "local@domain" (the
// local part of letters, digits, dots and !#$%&'*+-/=?^_`{|}~, a host name as domain, a
// domain of other letters in its ASCII form). nullopt for anything else: a control
// character, a blank, <, >, a quote, a second @, a comment, a display name.
std::optional<QString> PlainMailAddress(const QString& address);
// Whether `text` is printable US-ASCII only (no control character, nothing above "~"): it can
// go into a header as it stands.
bool PlainAsciiText(const QString& text);
// `text` with its control characters named between single guillemets ("‹CR›‹LF›", "‹TAB›",
// "‹0x1b›"), for messages that quote what the user typed.
QString VisibleControls(const QString& text);

}  // namespace pinleaf
