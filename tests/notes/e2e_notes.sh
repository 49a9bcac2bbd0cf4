#!/bin/bash
# Notes on a real X display of its own (a 1024 x 768 screen), as a user uses them:
# two messages undocked into notes, one moved, the other shrunk to its icon; after a restart
# the notes are back in the same places and states. Then text typed into a note, and Completed
# ticked in one note (Ctrl+M) and unticked in another (its icon's menu), survive a kill -9: the
# next start puts them into their messages.
#   e2e_notes.sh PINLEAF_BINARY
set -uo pipefail
pinleaf=$1
for tool in xdotool sqlite3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
. "$(dirname "$0")/../session.sh"
use_x_server 1024x768
settings="$XDG_CONFIG_HOME/pinleaf/registry.txt"
undocked() { sed -n 's/^"UndockedNotes"="\(.*\)"$/\1/p' "$settings"; }
pid=""
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
kept_flag() { sqlite3 Pinleaf.cds "SELECT FINISHED FROM unsaved WHERE owner = 'note $1'" 2>/dev/null; }
kept_flag_is() { [ "$(kept_flag "$1")" = "$2" ]; }
# A data file with two messages.
start_pinleaf
stop_pinleaf
sqlite3 Pinleaf.cds "INSERT INTO messages VALUES (1, 1, 'one', 'first text', '2026-05-01', '10:00:00', 'http://', 0, 0);
                     INSERT INTO messages VALUES (2, 2, 'two', 'second text', '2026-05-01', '11:00:00', 'http://', 0, 1);"

start_pinleaf
# A click into the main window's title field gives it the keys (there is no window manager).
xdotool mousemove 907 119 click 1 key ctrl+n
until_ok has_window one || fail "message 1 was not undocked"
xdotool mousemove 907 119 click 1 key ctrl+n
until_ok has_window two || fail "message 2 was not undocked"
one=$(window_of one)
two=$(window_of two)
[ "$(place_of "$one")" = "10,10" ] || fail "note one at $(place_of "$one")"
[ "$(place_of "$two")" = "20,20" ] || fail "note two at $(place_of "$two")"

# Move note one by its title strip; shrink note two to its icon.
xdotool mousemove 60 14 mousedown 1
for _ in 1 2 3 4 5 6; do xdotool mousemove_relative -- 50 40; done
xdotool mouseup 1
until_ok place_is "$one" 310,250 ||
    fail "note one was not moved: $(place_of "$one")"
xdotool mousemove 150 24 click --repeat 2 --delay 80 1
stop_pinleaf
first=$(undocked)
[ ${#first} = 26 ] || fail "the notes were not remembered: '$first'"
[ "$(sqlite3 Pinleaf.cds 'SELECT count(*) FROM unsaved' 2>/dev/null || echo 0)" = 0 ] ||
    fail "a clean exit left kept texts behind"

# Back after a restart, in the same places and states.
start_pinleaf
until_ok has_window one || fail "note one did not come back"
until_ok has_window two || fail "note two did not come back"
[ "$(place_of "$(window_of one)")" = "310,250" ] || fail "note one came back at $(place_of "$(window_of one)")"
[ "$(place_of "$(window_of two)")" = "20,20" ] || fail "note two came back at $(place_of "$(window_of two)")"

# Text typed into a note survives a kill.
xdotool mousemove 360 320 click 1
xdotool key ctrl+End
xdotool type --delay 20 ' and more'
until_ok bash -c "sqlite3 Pinleaf.cds \"SELECT MESSAGE FROM unsaved\" | grep -q 'and more'" ||
    fail "the note's text was not kept"
# Completed: ticked in note one by its key, unticked in note two (an icon) from its menu.
xdotool key ctrl+m
until_ok kept_flag_is 1 1 || fail "note one's Completed was not kept: '$(kept_flag 1)'"
before=$(windows)
more_windows() { [ "$(windows)" -gt "$before" ]; }
xdotool mousemove 34 34 click 3
until_ok more_windows || fail "note two's icon menu did not open"
xdotool key m
until_ok kept_flag_is 2 0 || fail "note two's Completed was not kept: '$(kept_flag 2)'"
kill -9 "$pid"
wait_pinleaf
start_pinleaf
# The notes come back once the data file has been opened and the kept texts put back.
until_ok has_window one || fail "note one did not come back after the kill"
stop_pinleaf
[ "$(undocked)" = "$first" ] || fail "the notes changed: '$(undocked)' after '$first'"
text=$(sqlite3 Pinleaf.cds 'SELECT MESSAGE FROM messages WHERE NUMBER = 1')
[ "$text" = "first text and more" ] || fail "the note's text was lost: '$text'"
flags=$(sqlite3 Pinleaf.cds 'SELECT FINISHED FROM messages ORDER BY NUMBER' | tr '\n' ' ')
[ "$flags" = "1 0 " ] || fail "Completed was lost: $flags(messages 1 and 2)"
echo PASS
