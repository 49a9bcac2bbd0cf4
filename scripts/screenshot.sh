#!/bin/bash
# Takes the screenshot the AppStream metainfo shows (resources/desktop/screenshot.png): the
# built program on a virtual X display, with a throw-away home and a data file of a few notes,
# cropped to its window.
#   scripts/screenshot.sh [PROGRAM [OUT.png]]
# Needs xvfb, x11-utils, xdotool, imagemagick and sqlite3 (scripts/setup.sh --tests).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$here/build/app/pinleaf}
out=${2:-$here/resources/desktop/screenshot.png}

work=$(mktemp -d "${TMPDIR:-/tmp}/pinleaf-screenshot.XXXXXX")
cleanup() {
    kill $(jobs -pr) 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
until_true() {
    for _ in $(seq 300); do
        "$@" && return 0
        sleep 0.1
    done
    echo "timed out: $*" >&2
    return 1
}

mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
notes="$work/My Notes.cds"
sqlite3 "$notes" "PRAGMA application_id = 1349086796; PRAGMA user_version = 1;
CREATE TABLE pinleaf (key TEXT PRIMARY KEY, value TEXT);
INSERT INTO pinleaf VALUES ('format', 'Pinleaf data file'), ('version', '1'), ('changes', '1'), ('generation', 'x');
CREATE TABLE messages (seq INTEGER PRIMARY KEY, NUMBER INTEGER, TITLE TEXT, MESSAGE TEXT, DATE TEXT, TIME TEXT, URL TEXT, LOCKED INTEGER, FINISHED INTEGER);
INSERT INTO messages VALUES
 (1, 1, 'Dentist', 'Tuesday at 9:30, Dr. Hale. Bring the insurance card.', '2026-05-05', '09:30:00', 'http://', 0, 0),
 (2, 2, 'Shopping', 'Bread, apples, coffee beans, batteries for the clock', '2026-05-01', '17:00:00', 'http://', 0, 0),
 (3, 3, 'Read later', 'The article on pruning roses', '2026-04-28', '20:15:00', 'https://example.org/roses', 0, 1);"

Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
until_true test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"
until_true xwininfo -root >/dev/null 2>&1

HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" LC_ALL=C.UTF-8 \
    DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb "$program" "$notes" >"$work/pinleaf.log" 2>&1 &

window=""
found_window() { window=$(xdotool search --onlyvisible --name '^Pinleaf$' 2>/dev/null | head -n1); [ -n "$window" ]; }
until_true found_window
# Drawn, with the first note shown.
sleep 2
eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}
    /Width:/ {print "w=" $2} /Height:/ {print "h=" $2}')"
import -window root -crop "${w}x${h}+${x}+${y}" +repage -strip -define png:compression-level=9 "$out"
identify "$out"
