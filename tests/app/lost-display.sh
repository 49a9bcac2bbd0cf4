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

work=$(mktemp -d "${TMPDIR:-/tmp}/lost-display.XXXXXX")
xvfb=""
pinleaf_pid=""
cleanup() {
    kill -9 $(jobs -pr) 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    cat "$work/pinleaf.log" 2>/dev/null
    exit 1
}
# Polls another process for at most 20 seconds.
until_true() {
    for _ in $(seq 200); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
until_true test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
until_true xwininfo -root >/dev/null 2>&1 || fail "no connection to the X server"

export QT_QPA_PLATFORM=xcb
"$pinleaf" >"$work/pinleaf.log" 2>&1 &
pinleaf_pid=$!
has_window() { [ -n "$(xdotool search --onlyvisible --name '^Pinleaf$' 2>/dev/null)" ]; }
until_true has_window || fail "no main window"
until_true test -s Pinleaf.cds || fail "no data file"

# Type a title into the empty window (a new message), then move it: both are unsaved.
xdotool mousemove 907 119 click 1
xdotool type --delay 30 'bread'
until_true bash -c "[ \"\$(sqlite3 Pinleaf.cds 'SELECT count(*) FROM messages' 2>/dev/null)\" = 1 ]" ||
    fail "the new message was not written"
xdotool type --delay 30 ' and butter'

kill -9 "$xvfb"
xvfb=""
until_true bash -c "! kill -0 $pinleaf_pid 2>/dev/null" || fail "the program did not end"
wait "$pinleaf_pid"
pinleaf_pid=""

title=$(sqlite3 Pinleaf.cds 'SELECT TITLE FROM messages')
[ "$title" = "bread and butter" ] || fail "the typing was lost: '$title'"
settings="$XDG_CONFIG_HOME/pinleaf/registry.txt"
grep -q '"Showing"="1"' "$settings" || fail "the settings were not written: $(cat "$settings")"
grep -q '"RecordNumber"="1"' "$settings" || fail "the current message was not remembered"
echo "PASS"
