#!/bin/bash
# A reminder on a real X display of its own: with "Alarm" on, a message due at
# 14:30:00 brings up the reminder window when the program's clock reaches that second; Enter
# (the box "Remind me in about 5 minutes." ticked) makes it due again five minutes later, which
# the data file holds after the exit.
#
# The program reads its time through libfaketime from a file this script writes: the clock
# stands at 14:29:55 until the script moves it to 14:30:00, so neither a slow start nor the
# hour of the run matters.
#   e2e_alarm.sh PINLEAF_BINARY
set -euo pipefail
pinleaf=$1
. "$(dirname "$0")/../session.sh"
use_x_server 1024x768

faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -1)
[ -n "$faketime_lib" ] || fail "libfaketime is missing (scripts/setup.sh --tests installs it)"
day=2026-05-20
set_clock() {  # the program's time, frozen there; written whole so no read sees half of it
    echo "$day $1" >clock.new && mv clock.new clock
}
set_clock 14:29:55

sqlite3 Pinleaf.cds <<SQL
PRAGMA application_id = 1349086796;
PRAGMA user_version = 1;
CREATE TABLE pinleaf (key TEXT PRIMARY KEY, value TEXT);
INSERT INTO pinleaf VALUES ('format', 'Pinleaf data file'), ('version', '1'),
                           ('changes', '1'), ('generation', 'e2e');
CREATE TABLE messages (seq INTEGER PRIMARY KEY, NUMBER INTEGER, TITLE TEXT, MESSAGE TEXT,
                       DATE TEXT, TIME TEXT, URL TEXT, LOCKED INTEGER, FINISHED INTEGER);
INSERT INTO messages VALUES (1, 1, 'other', 'not due', '$day', '08:00:00', 'http://', 0, 0);
INSERT INTO messages VALUES (2, 7, 'dentist', 'call first', '$day', '14:30:00', 'http://', 0, 0);
SQL
mkdir -p "$XDG_CONFIG_HOME/pinleaf"
printf '; Pinleaf settings\n\n[Software\\Corvane Software\xe2\x84\xa2\\Pinleaf]\n"FileLocation"="%s"\n"Alarm"="1"\n' \
    "$PWD/Pinleaf.cds" >"$XDG_CONFIG_HOME/pinleaf/registry.txt"

# Only the time of day is the file's: timers run on the real monotonic clock, and files keep
# their real times (the program tells its own saves from other programs' by them).
start_pinleaf TZ=UTC LD_PRELOAD="$faketime_lib" FAKETIME_TIMESTAMP_FILE="$PWD/clock" \
    FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1
no_window Alarm || fail "the reminder came at 14:29:55"
set_clock 14:30:00
until_ok has_window Alarm || fail "no reminder at 14:30:00"
a=$(window_of Alarm)
geometry=$(xdotool getwindowgeometry "$a" | grep Geometry | awk '{print $2}')
w_=${geometry%x*}; h_=${geometry#*x}
[ "$w_" = 305 ] && [ "$h_" -ge 137 ] || fail "reminder window is $geometry"
[ -n "${PINLEAF_E2E_SHOT:-}" ] && import -window root "$PINLEAF_E2E_SHOT"

# Answered at 14:30:07.
set_clock 14:30:07
xdotool windowactivate --sync "$a" 2>/dev/null || xdotool windowfocus --sync "$a"
xdotool key --window "$a" Return
until_ok no_window Alarm || fail "Enter did not close the reminder window"

stop_pinleaf || true

again=$(sqlite3 Pinleaf.cds "SELECT DATE || ' ' || TIME FROM messages WHERE NUMBER = 7")
[ "$again" = "$day 14:35:07" ] ||
    fail "message 7 is due again at $again, not five minutes after the answer at 14:30:07"
grep -q '"Reminder"="1"' "$XDG_CONFIG_HOME/pinleaf/registry.txt" || fail "Reminder not stored"
echo "PASS"
