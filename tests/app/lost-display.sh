#!/bin/bash
# The X display goes away under the running program (a crashed session, a closed remote
# display): the message being typed and every setting are still saved.
#   lost-display.sh PINLEAF_BINARY
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -u
pinleaf=$1
for tool in Xvfb xdotool xwininfo sqlite3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

. "$(dirname "$0")/../session.sh"
use_x_server 1024x768
start_pinleaf
until_ok test -s Pinleaf.cds || fail "no data file"

# Type a title into the empty window (a new message), then move it: both are unsaved.
xdotool mousemove 907 119 click 1
xdotool type --delay 30 'bread'
until_ok bash -c "[ \"\$(sqlite3 Pinleaf.cds 'SELECT count(*) FROM messages' 2>/dev/null)\" = 1 ]" ||
    fail "the new message was not written"
xdotool type --delay 30 ' and butter'

kill -9 "$x_server_pid"
wait_pinleaf

title=$(sqlite3 Pinleaf.cds 'SELECT TITLE FROM messages')
[ "$title" = "bread and butter" ] || fail "the typing was lost: '$title'"
settings="$XDG_CONFIG_HOME/pinleaf/registry.txt"
grep -q '"Showing"="1"' "$settings" || fail "the settings were not written: $(cat "$settings")"
grep -q '"RecordNumber"="1"' "$settings" || fail "the current message was not remembered"
echo "PASS"
