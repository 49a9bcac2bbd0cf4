#!/bin/bash
# E-mail through a real Postfix (postfix-server.sh: 127.0.0.1 only, strict about pipelining and
# bare LF, delivering to Maildirs of its own), on a real X display of its own (a 1024 x 768
# screen), as a user sends one:
#  1. the current message (title and text not plain ASCII, the text with markup) goes to
#     ann@localhost: it arrives once, every command of the program was accepted, Postfix logs
#     no warning, and Python's e-mail parser reads it without a defect, with the sender's
#     name, the recipient, the subject, a date, the program's own Message-ID, the UTF-8 text
#     with its markup escaped, and header lines folded;
#  2. a "To" pasted with line breaks in it that spell SMTP commands (for root and postmaster)
#     is refused before anything is sent: an error, no connection in Postfix's log, no mail
#     for anyone, and the e-mail window back with the field as pasted.
#   e2e_postfix.sh PINLEAF_BINARY
set -uo pipefail
pinleaf=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in xdotool xclip sqlite3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
. "$here/e2e-helpers.sh"
. "$here/postfix-server.sh"
fail_details() {
    echo "--- Postfix log"
    cat "$POSTFIX_LOG" 2>/dev/null
    [ -n "${PINLEAF_E2E_SHOT:-}" ] && import -window root "$PINLEAF_E2E_SHOT"
}
postfix_start
started=$?
[ "$started" -eq 0 ] || exit "$started"
use_x_server 1024x768

# The log from line $1 on.
log_from() { tail -n "+$1" "$POSTFIX_LOG"; }
log_lines() { wc -l <"$POSTFIX_LOG"; }
session_ended() { log_from "$mark" | grep -q ': disconnect from '; }
clipboard_is() { [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }
# Puts $1 on the clipboard, held by xclip until another program takes the clipboard.
clipboard_holds() {
    printf '%s' "$1" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
    until_ok clipboard_is "$1" || fail "xclip does not hold the clipboard"
}
# The text of the field at x,y of the e-mail window, copied by the program (Ctrl+A, Ctrl+C).
field_text() {
    local mark=pinleaf-test-clipboard
    clipboard_holds "$mark"
    click_in "$email" "$1" "$2"
    xdotool key ctrl+a ctrl+c
    until_ok bash -c "[ \"\$(xclip -o -selection clipboard 2>/dev/null)\" != $mark ]" ||
        fail "the field's text did not reach the clipboard"
    xclip -o -selection clipboard
}

title="Grüße aus Köln, für Änne und alle Übrigen hier"
settings="$XDG_CONFIG_HOME/pinleaf/registry.txt"

# A data file with one message whose title and text are not plain ASCII.
start_pinleaf
stop_pinleaf
sqlite3 Pinleaf.cds "INSERT INTO messages VALUES (1, 1, '$title', 'Grüße <b>' || char(10) || 'a & b', '2026-05-01', '10:00:00', 'http://', 0, 0);"

# 1. The mail, sent as a user sends it.
start_pinleaf
open_email "$title" "the first time"
mark=$(($(log_lines) + 1))
click_in "$email" 150 38                      # To
xdotool type --delay 20 "ann@localhost"
click_in "$email" 360 62                      # Name: pasted (xdotool types no Ä here)
clipboard_holds "Änne Example"
xdotool key ctrl+v
click_in "$email" 360 100                     # E-mailaddress
xdotool type --delay 20 "ann@example.org"
click_in "$email" 360 162                     # Host
xdotool type --delay 20 "127.0.0.1"
click_in "$email" 340 188                     # Port: "25  " selected, then replaced
xdotool key ctrl+a
xdotool type --delay 20 "$POSTFIX_PORT"
xdotool key Return

# Sent: the question about the changed settings, answered OK; the window closes.
until_ok sized_window Pinleaf 305x113 || fail "the mail was not sent"
xdotool key --window "$(sized_window Pinleaf 305x113)" Return
until_ok no_window "$title" || fail "the e-mail window stayed open after the sending"
until_ok grep -q "\"Port\"=\"$POSTFIX_PORT" "$settings" || fail "the settings were not saved"

postfix_settled || fail "Postfix did not finish the mail"
until_ok session_ended || fail "the program did not end its session"
session=$(log_from "$mark")
delivered=$(postfix_delivered)
[ "$(grep -c . <<<"$delivered")" -eq 1 ] || fail "not one mail delivered: $delivered"
case $delivered in "$POSTFIX_MAILBOXES"/ann/new/*) ;; *) fail "delivered elsewhere: $delivered" ;; esac
[ "$(grep -c 'status=sent' <<<"$session")" -eq 1 ] || fail "not one delivery in the log"
grep -q ': from=<ann@example.org>,' <<<"$session" || fail "the envelope sender is not ann@example.org"
grep -q ': to=<ann@localhost>, .*status=sent (delivered to maildir)' <<<"$session" ||
    fail "not delivered to ann@localhost"
# The program's session: every command accepted ("commands=N", not "commands=M/N").
grep -Eq ' disconnect from .* commands=[0-9]+$' <<<"$session" ||
    fail "Postfix refused a command of the program"
! grep -Ei 'warning|error|fatal|panic|reject|improper|bare <LF>|lost connection' <<<"$session" ||
    fail "Postfix complained about the session"
message_id=$(sed -n 's/.* postfix\/cleanup\[[0-9]*\]: [0-9A-F]*: message-id=\(.*\)$/\1/p' <<<"$session")

/usr/bin/python3 - "$delivered" "$title" "$message_id" <<'PY' || fail "the mail is not as sent"
import email, email.policy, email.utils, datetime, re, sys
path, title, logged_id = sys.argv[1:]
raw = open(path, "rb").read()
problems = []
def check(ok, what):
    if not ok:
        problems.append(what)

msg = email.message_from_bytes(raw, policy=email.policy.default)
for part in msg.walk():
    check(not part.defects, f"defects in a part: {part.defects}")
    for name, value in part.items():
        check(not getattr(value, "defects", ()), f"defects in {name}: {value.defects}")

head = raw.split(b"\n\n", 1)[0]
check(head.isascii(), "raw 8-bit text in the header")
# The header fields of the program's mail (its own and the MIME ones libcurl writes beside
# them) are folded to lines of at most 78 characters; those Postfix adds keep within the hard
# limit of 998.
field = b""
for line in head.split(b"\n"):
    line = line.rstrip(b"\r")
    if not line[:1].isspace():
        field = line.split(b":", 1)[0].lower()
    ours = field in (b"date", b"from", b"to", b"subject", b"message-id", b"x-mailer",
                     b"content-type", b"mime-version")
    limit = 78 if ours else 998
    check(len(line) <= limit, f"header line over {limit} characters: {line[:90]!r}...")
for word in re.findall(rb"=\?[^?\s]+\?[BbQq]\?[^?\s]*\?=", head):
    check(len(word) <= 75, f"encoded word over 75 characters: {word!r}")

for name in ("From", "To", "Subject", "Date", "Message-ID", "MIME-Version"):
    check(len(msg.get_all(name, [])) == 1, f"not one {name} header")
check(str(msg["Subject"]) == title, f"Subject is {str(msg['Subject'])!r}")
sender = msg["From"].addresses
check(len(sender) == 1 and sender[0].display_name == "Änne Example"
      and sender[0].addr_spec == "ann@example.org", f"From is {str(msg['From'])!r}")
check([a.addr_spec for a in msg["To"].addresses] == ["ann@localhost"], f"To is {str(msg['To'])!r}")
date = email.utils.parsedate_to_datetime(str(msg["Date"]))
now = datetime.datetime.now(datetime.timezone.utc)
check(date.tzinfo is not None and abs(now - date) < datetime.timedelta(hours=1),
      f"Date is {str(msg['Date'])!r}")
# The program's own Message-ID, not one that Postfix added.
mid = str(msg["Message-ID"]).strip()
check(re.fullmatch(r"<[^<>@\s]+@[^<>@\s]+>", mid) is not None, f"Message-ID is {mid!r}")
check(not mid.endswith("@pinleaf-test.localdomain>"), "the Message-ID is Postfix's")
check(mid == logged_id, f"Postfix logged the Message-ID {logged_id!r}, the mail has {mid!r}")

html = msg.get_body(("html",))
check(html is not None, "no HTML part")
if html is not None:
    check((html.get_content_charset() or "").lower() == "utf-8", "the HTML part is not UTF-8")
    text = html.get_content()
    check("Grüße &lt;b&gt;<BR>" in text, "the first line is not there, escaped")
    check("a &amp; b<BR>" in text, "the second line is not there, escaped")
    check("<b>" not in text, "the text's markup is not escaped")

for p in problems:
    print("mail:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY

# 2. A "To" pasted with line breaks that spell SMTP commands: refused before anything is sent.
payload=$'root@localhost>\r\nRCPT TO:<postmaster@localhost>\r\nDATA\r\nFrom: <boss@example.org>\r\nSubject: injected\r\n.\r\nNOOP <x'
open_email "$title" "for the pasted address"
mark=$(($(log_lines) + 1))
clipboard_holds "$payload"
click_in "$email" 150 38
xdotool key ctrl+a ctrl+v Return
until_ok sized_window Pinleaf 305x || fail "no error for the pasted address"
postfix_log_sync || fail "Postfix does not answer"
# One connection since: the check's own.
[ "$(log_from "$mark" | grep -c ': connect from ')" -eq 1 ] ||
    fail "the pasted address reached the mail server"
xdotool key --window "$(sized_window Pinleaf 305x)" Return
until_ok has_window "$title" || fail "the e-mail window did not come back"
email=$(window_of "$title")
[ "$(field_text 150 38)" = "$payload" ] || fail "the To field is not as pasted"
postfix_settled || fail "Postfix did not settle"
[ "$(postfix_delivered)" = "$delivered" ] || fail "a mail was delivered: $(postfix_delivered)"
! grep -q 'status=' <<<"$(log_from "$mark")" || fail "Postfix took a mail"

# The window closes by Esc after the question.
xdotool key --window "$email" Escape
until_ok sized_window Pinleaf 305x113 || fail "no question on closing a typed e-mail"
xdotool key --window "$(sized_window Pinleaf 305x113)" Return
until_ok no_window "$title" || fail "the e-mail window did not close"

stop_pinleaf
! grep -Ei 'warning|fatal|panic' "$POSTFIX_LOG" || fail "Postfix logged a warning"
[ ! -s pinleaf.out ] || fail "the program wrote to standard output: $(head -3 pinleaf.out)"
echo "PASS"
