#!/bin/bash
# A reminder on a real X display (run under xvfb-run): with "Alarm" on, a message due a few
# seconds after the start brings up the reminder window at its second; Enter (the box
# "Remind me in about 5 minutes." ticked) makes it due again five minutes later, which the
# data file holds after the exit.
#   e2e_alarm.sh PINLEAF_BINARY
set -euo pipefail
pinleaf=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

until_ok() {
    for _ in $(seq 100); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    return 1
}
visible_window() { xdotool search --onlyvisible --name "^$1\$" | head -1; }

today=$(date +%F)
due=$(date -d '+4 seconds' +%T)
sqlite3 Pinleaf.cds <<SQL
PRAGMA application_id = 1349086796;
PRAGMA user_version = 1;
CREATE TABLE pinleaf (key TEXT PRIMARY KEY, value TEXT);
INSERT INTO pinleaf VALUES ('format', 'Pinleaf data file'), ('version', '1'),
                           ('changes', '1'), ('generation', 'e2e');
CREATE TABLE messages (seq INTEGER PRIMARY KEY, NUMBER INTEGER, TITLE TEXT, MESSAGE TEXT,
                       DATE TEXT, TIME TEXT, URL TEXT, LOCKED INTEGER, FINISHED INTEGER);
INSERT INTO messages VALUES (1, 1, 'other', 'not due', '$today', '08:00:00', 'http://', 0, 0);
INSERT INTO messages VALUES (2, 7, 'dentist', 'call first', '$today', '$due', 'http://', 0, 0);
SQL
mkdir -p "$XDG_CONFIG_HOME/pinleaf"
printf '; Pinleaf settings\n\n[Software\\Corvane Software\xe2\x84\xa2\\Pinleaf]\n"FileLocation"="%s"\n"Alarm"="1"\n' \
    "$PWD/Pinleaf.cds" >"$XDG_CONFIG_HOME/pinleaf/registry.txt"

"$pinleaf" 2>pinleaf.err &
pid=$!
trap 'kill $(jobs -pr) 2>/dev/null || true' EXIT

until_ok visible_window Pinleaf || fail "no main window"
until_ok visible_window Alarm || fail "no reminder by $(date +%T) (due $due)"
shown=$(date +%s)
[ "$shown" -ge "$(date -d "$today $due" +%s)" ] || fail "the reminder came before $due"
a=$(visible_window Alarm)
geometry=$(xdotool getwindowgeometry "$a" | grep Geometry | awk '{print $2}')
w_=${geometry%x*}; h_=${geometry#*x}
[ "$w_" = 305 ] && [ "$h_" -ge 137 ] || fail "reminder window is $geometry"
[ -n "${PINLEAF_E2E_SHOT:-}" ] && import -window root "$PINLEAF_E2E_SHOT"

answered=$(date +%s)
xdotool windowactivate --sync "$a" 2>/dev/null || xdotool windowfocus --sync "$a"
xdotool key --window "$a" Return
until_ok bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^Alarm\$')\" ]" ||
    fail "Enter did not close the reminder window"

kill -TERM $pid
until_ok bash -c "! kill -0 $pid" || fail "the program did not end"
wait $pid || true

time=$(sqlite3 Pinleaf.cds 'SELECT TIME FROM messages WHERE NUMBER = 7')
date=$(sqlite3 Pinleaf.cds 'SELECT DATE FROM messages WHERE NUMBER = 7')
again=$(date -d "$date $time" +%s)
# Five minutes after the answer (the answer came within a few seconds of $answered).
[ "$again" -ge $((answered + 300 - 1)) ] && [ "$again" -le $((answered + 300 + 10)) ] ||
    fail "message 7 is due again at $date $time, not five minutes after $(date -d @$answered +%T)"
grep -q '"Reminder"="1"' "$XDG_CONFIG_HOME/pinleaf/registry.txt" || fail "Reminder not stored"
echo "PASS"
