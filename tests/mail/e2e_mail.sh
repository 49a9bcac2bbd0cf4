#!/bin/bash
# E-mail on a real X display of its own (a 1024 x 768 screen), as a user sends
# one: the current message (its text "Grüße <b>") goes to a mail server on 127.0.0.1
# (smtp_server.py, which refuses addresses beginning with "bad@"). The first try names a
# refused recipient: the error comes, the e-mail window comes back with every field as typed;
# the user takes the refused address out of the To field and sends again; the mail arrives
# readable (UTF-8) and escaped, and the changed settings are saved when the user agrees. Then
# Esc cancels a sending to a server that never answers, and a server that asks for a
# password gets it from the prompt.
#   e2e_mail.sh PINLEAF_BINARY SMTP_SERVER_PY
set -uo pipefail
pinleaf=$1
server_py=$2
for tool in xdotool sqlite3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null || { echo "SKIP: python3-aiosmtpd is missing"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e-helpers.sh"
fail_details() { [ -n "${PINLEAF_E2E_SHOT:-}" ] && import -window root "$PINLEAF_E2E_SHOT"; }
use_x_server 1024x768
# Opens the e-mail window ($1: why) and sends to ann@example.org at the port that the server
# printed into file $2.
send_to() {
    open_email "Grüße" "$1"
    click_in "$email" 150 38
    xdotool type --delay 20 "ann@example.org"
    click_in "$email" 340 188
    xdotool key ctrl+a
    xdotool type --delay 20 "$(head -1 "$2")"
    xdotool key Return
}
email_gone() { no_window "Grüße"; }
settings="$XDG_CONFIG_HOME/pinleaf/registry.txt"
mail=$PWD/mail
mkdir -p "$mail"

SMTP_SHORT_PORT=1 /usr/bin/python3 "$server_py" refuse-rcpt "$mail" >server.out 2>server.err &
track $!
until_ok test -s server.out || fail "no mail server"
port=$(head -1 server.out)

# A data file with one message whose title and text are not plain ASCII.
start_pinleaf
stop_pinleaf
sqlite3 Pinleaf.cds "INSERT INTO messages VALUES (1, 1, 'Grüße', 'Grüße <b>' || char(10) || 'a & b', '2026-05-01', '10:00:00', 'http://', 0, 0);"

start_pinleaf
open_email "Grüße" "the first time"
xdotool getwindowgeometry "$email" | grep -q "Geometry: 452x284" || fail "the e-mail window is not 452 x 284"
[ -n "${PINLEAF_E2E_SHOT_EMAIL:-}" ] && import -window root "$PINLEAF_E2E_SHOT_EMAIL"

click_in "$email" 150 38                      # To
xdotool type --delay 20 "ann@example.org; bad@example.org"
click_in "$email" 360 62                      # Name
xdotool type --delay 20 "Ann Example"
click_in "$email" 360 100                     # E-mailaddress
xdotool type --delay 20 "Ann@Example.org"
click_in "$email" 360 162                     # Host
xdotool type --delay 20 "127.0.0.1"
click_in "$email" 340 188                     # Port: "25  " selected, then replaced
xdotool key ctrl+a
xdotool type --delay 20 "$port"
xdotool key Return

# The refused recipient: the error dialog, no mail, then the e-mail window back.
until_ok sized_window Pinleaf 305x113 || fail "no error for the refused recipient"
[ -z "$(ls "$mail")" ] || fail "a mail arrived with a refused recipient"
has_window "Grüße" && fail "the e-mail window showed during the error"
error=$(sized_window Pinleaf 305x113)
xdotool key --window "$error" Return
until_ok has_window "Grüße" || fail "the e-mail window did not come back"
email=$(window_of "Grüße")

# Every field as typed: only the refused address is taken out, and the mail goes.
click_in "$email" 150 38
xdotool key End
for _ in $(seq 17); do xdotool key BackSpace; done   # "; bad@example.org"
xdotool key Return
until_ok test -s "$mail/1.eml" || fail "no mail arrived"

# The changed settings: the question, answered OK.
until_ok sized_window Pinleaf 305x113 || fail "no settings question"
question=$(sized_window Pinleaf 305x113)
xdotool key --window "$question" Return
until_ok email_gone ||
    fail "the e-mail window stayed open after the sending"
until_ok grep -q '"Host"="127.0.0.1"' "$settings" || fail "the settings were not saved"
grep -q "\"Port\"=\"$port" "$settings" || fail "the port was not saved"

/usr/bin/python3 - "$mail/1.eml" "$mail/1.env" <<'PY' || fail "the mail is not as sent"
import email, email.policy, sys
msg = email.message_from_binary_file(open(sys.argv[1], "rb"), policy=email.policy.default)
env = open(sys.argv[2]).read().split()
assert env == ["Ann@Example.org", "ann@example.org"], env  # MAIL FROM, then the one RCPT TO
assert str(msg["Subject"]) == "Grüße", msg["Subject"]
assert msg["From"].addresses[0].display_name == "Ann Example", msg["From"]
assert msg["From"].addresses[0].addr_spec == "Ann@Example.org", msg["From"]
assert msg["Date"] and msg["Message-ID"], "Date or Message-ID missing"
html = msg.get_body(("html",))
text = html.get_content()
assert html.get_content_charset().lower() == "utf-8"
assert "Grüße &lt;b&gt;<BR>" in text, text
assert "a &amp; b<BR>" in text, text
assert "<b>" not in text
print("mail ok")
PY
# Esc while the mail waits for a server that never answers: the sending ends, the user is
# told, and the e-mail window comes back with the fields as typed.
hang=$PWD/hang
mkdir -p "$hang"
SMTP_SHORT_PORT=1 /usr/bin/python3 "$server_py" hang "$hang" >hang.out 2>hang.err &
track $!
until_ok test -s hang.out || fail "no silent mail server"
send_to "again" hang.out
until_ok email_gone || fail "the e-mail window did not hide for the sending"
sleep 0.5
xdotool key Escape
until_ok sized_window Pinleaf 305x113 || fail "Esc did not cancel the sending"
xdotool key --window "$(sized_window Pinleaf 305x113)" Return
until_ok has_window "Grüße" || fail "the e-mail window did not come back after Cancel"
# The window closes by Esc after the question.
xdotool key --window "$(window_of "Grüße")" Escape
until_ok sized_window Pinleaf 305x113 || fail "no question on closing a typed e-mail"
xdotool key --window "$(sized_window Pinleaf 305x113)" Return
until_ok email_gone ||
    fail "the e-mail window did not close"
[ ! -e "$mail/2.eml" ] || fail "a second mail arrived"

# A server that asks for a password: the prompt comes; a wrong password is asked for again
# once; the right one sends the mail and is kept (in memory here: no secret service runs), so
# the next sending asks no more.
auth=$PWD/auth
mkdir -p "$auth"
SMTP_SHORT_PORT=1 /usr/bin/python3 "$server_py" auth-plain "$auth" >auth.out 2>auth.err &
track $!
until_ok test -s auth.out || fail "no mail server with a password"
# The prompt of this question: a visible prompt other than the last one answered (a refused
# password is asked for again in a prompt of its own, which may come up before the first one
# is seen to go).
last_prompt=""
new_prompt() {
    prompt=$(sized_window Password 305x135) && [ "$prompt" != "$last_prompt" ]
}
# The keyboard goes to window $1, and the X server says so.
focused_on() {
    timeout 3 xdotool windowfocus --sync "$1" >/dev/null 2>&1
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}
prompt_gone() { ! xdotool search --onlyvisible --name '^Password$' | grep -qx "$prompt"; }
password() {
    prompt=""
    until_ok new_prompt || fail "no password prompt ($1)"
    last_prompt=$prompt
    [ -n "${PINLEAF_E2E_SHOT_PROMPT:-}" ] && import -window root "$PINLEAF_E2E_SHOT_PROMPT"
    until_ok focused_on "$prompt" || fail "the password prompt cannot be given the keyboard ($1)"
    xdotool type --delay 20 "$1"
    xdotool key Return
    until_ok prompt_gone || fail "the password prompt stayed ($1)"
}
send_to "password" auth.out
password wrong
password secret
until_ok test -s "$auth/1.eml" || fail "no mail through the server with a password"
until_ok sized_window Pinleaf 305x113 || fail "no settings question (the port changed)"
xdotool key --window "$(sized_window Pinleaf 305x113)" Return
until_ok email_gone ||
    fail "the e-mail window stayed open after the sending with a password"
send_to "kept password" auth.out
until_ok test -s "$auth/2.eml" || fail "the kept password was not used"
xdotool search --onlyvisible --name '^Password$' >/dev/null && fail "the password was asked again"
grep -q secret "$settings" && fail "the password reached the settings file"

# SIGTERM (a logout) while a mail waits for a server that never answers: the sending is
# cancelled and the program ends within seconds through its exit save.
# The settings question (the port field was typed again) is answered; the e-mail window goes.
until_ok sized_window Pinleaf 305x113 || fail "no settings question after the kept password"
xdotool key --window "$(sized_window Pinleaf 305x113)" Return
until_ok email_gone ||
    fail "the e-mail window stayed open after the sending with the kept password"
send_to "before the signal" hang.out
until_ok email_gone || fail "the e-mail window did not hide for the sending"
rm -f "$settings"
kill -TERM "$pid"
until_ok -t 10 gone "$pid" || fail "the program did not end within 10 s of SIGTERM during a sending"
wait_pinleaf || fail "the program ended with status $? on SIGTERM during a sending"
[ -s "$settings" ] || fail "no exit save after SIGTERM during a sending"
grep -q '"0"="ann@example.org"' "$settings" || fail "the recipient was not remembered"
[ ! -s pinleaf.out ] || fail "the program wrote to standard output: $(head -3 pinleaf.out)"
echo "PASS"
