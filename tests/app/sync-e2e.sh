#!/bin/bash
# One data file on two computers: two real Syncthing instances on 127.0.0.1 share a folder, and
# two Pinleaf programs, each run as a user of its own (home, settings, data, runtime folder, no
# session bus) on an X display of its own, use the data file in their side of it. A file of six
# messages is made once and carried to both sides before the programs start. Then, by keys and
# clicks at a user's pace, one side adds a word to message 3 and the other to message 5 in the
# same second, and both begin a word in message 4; each one's first edit reaches the other side
# while they are in the middle of it, and they finish it. Once the sync has settled, both data
# files hold the words of messages 3 and 5 and both versions of message 4, one of them in a
# "Conflict: " message, no conflict copy is left in either copy of the folder, every typed word
# is in a message on both sides, and the files stay at rest. Prints how long the sync took to
# settle (under a minute).
#   sync-e2e.sh PINLEAF_BINARY
# Exits 77 (skipped) when syncthing, curl, jq, ss, pgrep, Xvfb, xdotool or sqlite3 is missing.
set -uo pipefail
pinleaf=$1
. "$(dirname "$0")/syncthing-pair.sh"
sync_pair_missing && { echo "SKIP: $sync_missing_tool is missing (scripts/setup.sh --tests installs it)"; exit 77; }
for tool in Xvfb xdotool xwininfo sqlite3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/setup.sh --tests installs it)"; exit 77; }
done

make_work sync-e2e
declare -A x_display main_window
# The windows on the display, each with its title and size.
windows() {
    local w
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        echo "window \"$(xdotool getwindowname "$w")\" $(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')"
    done
}
fail_details() {
    local side
    for side in a b; do
        echo "--- side $side: the program's messages, the folder, the swept copies"
        tail -n 15 "$work/pinleaf-$side.err" 2>/dev/null
        # A box left open over the main window takes the keys meant for it.
        [ -n "${x_display[$side]:-}" ] && as_user "$side" windows
        ls -la "${sync_dir[$side]:-/nonexistent}" "$work/user-$side/data/pinleaf/merged" 2>/dev/null
        messages "$side" 2>/dev/null
    done
    tail -n 15 "$work"/syncthing-a.log "$work"/syncthing-b.log
}

# The messages of one side's data file, read as another program would: NUMBER|TITLE|MESSAGE.
messages() {
    sqlite3 -readonly -cmd '.timeout 5000' "${sync_dir[$1]}/Pinleaf.cds" \
        'SELECT NUMBER, TITLE, MESSAGE FROM messages ORDER BY NUMBER, TITLE'
}

# NUMBER|TITLE of the messages whose text holds WORD on one side.
holding() { messages "$1" | awk -F'|' -v word="$2" 'index($3, word) { print $1 "|" $2 }'; }

# --- Two computers' folders, kept in step by Syncthing --------------------------------------

sync_pair_start "$work"
# What Pinleaf's saves leave beside the data file for a moment, SQLite's journal of a save in
# place and a file built before it is renamed into place, is no business of the other computer.
for side in a b; do
    sync_api "$side" POST "/rest/db/ignores?folder=$sync_folder" \
        '{"ignore": ["*.cds-journal", ".*.cds.saving-*"]}' >/dev/null ||
        fail "syncthing $side did not take the ignore patterns"
done

# Six messages, written once as a user's first data file and carried to the other side.
umask 077
sqlite3 "$work/start.cds" <<'SQL' || fail "the starting file could not be made"
PRAGMA application_id = 1349086796;
PRAGMA user_version = 1;
CREATE TABLE pinleaf (key TEXT PRIMARY KEY, value TEXT);
INSERT INTO pinleaf VALUES ('format', 'Pinleaf data file'), ('version', '1'),
                           ('changes', '1'), ('generation', 'start');
CREATE TABLE messages (seq INTEGER PRIMARY KEY, NUMBER INTEGER, TITLE TEXT, MESSAGE TEXT,
                       DATE TEXT, TIME TEXT, URL TEXT, LOCKED INTEGER, FINISHED INTEGER);
INSERT INTO messages VALUES
    (1, 1, 'Groceries', 'milk and bread', '2026-05-20', '08:00:00', 'http://', 0, 0),
    (2, 2, 'Dentist', 'call first', '2026-05-21', '09:00:00', 'http://', 0, 0),
    (3, 3, 'Garden', 'water the roses', '2026-05-22', '10:00:00', 'http://', 0, 0),
    (4, 4, 'Library', 'return the books', '2026-05-23', '11:00:00', 'http://', 0, 0),
    (5, 5, 'Car', 'new tyres', '2026-05-24', '12:00:00', 'http://', 0, 0),
    (6, 6, 'Birthday', 'a present for Ann', '2026-05-25', '13:00:00', 'http://', 0, 0);
SQL
mv "$work/start.cds" "$sync_dir_a/Pinleaf.cds"
sync_pair_settle || fail "the starting file did not reach the other side"
cmp -s "$sync_dir_a/Pinleaf.cds" "$sync_dir_b/Pinleaf.cds" || fail "the two sides hold different starting files"
echo "the starting file reached the other side in $sync_settle_ms ms"

# --- Two users, each on a display of their own ----------------------------------------------

for side in a b; do
    root=$work/user-$side
    mkdir -p "$root"/{home,config/pinleaf,data,cache,state,runtime,tmp}
    chmod 700 "$root/runtime"
    printf '; Pinleaf settings\n\n[Software\\Corvane Software\xe2\x84\xa2\\Pinleaf]\n"FileLocation"="%s"\n' \
        "${sync_dir[$side]}/Pinleaf.cds" >"$root/config/pinleaf/registry.txt"
    start_x_server 1024x768
    x_display[$side]=$display
done

# One side's user, in the shell that calls it: their home and folders, their display.
user_env() {
    local root=$work/user-$1
    export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data \
        XDG_CACHE_HOME=$root/cache XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/runtime \
        TMPDIR=$root/tmp DBUS_SESSION_BUS_ADDRESS=disabled: DISPLAY=${x_display[$1]} QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY SESSION_MANAGER
}
# Runs a command (or a function of this script) as one side's user.
as_user() { (user_env "$1" && shift && "$@"); }

# The program has read the data file: the day's first opening keeps a backup of it.
has_opened() { compgen -G "$work/user-$1/data/pinleaf/backups/Pinleaf.*.cds" >/dev/null; }

for side in a b; do
    (user_env "$side" && exec "$pinleaf" >>"$work/pinleaf-$side.out" 2>>"$work/pinleaf-$side.err") &
    track $!
done
for side in a b; do
    until_ok -t 60 as_user "$side" sized_window Pinleaf 207x395 || fail "no main window on side $side"
    main_window[$side]=$(as_user "$side" sized_window Pinleaf 207x395)
    until_ok -t 60 has_opened "$side" || fail "side $side did not read its data file"
done

# --- The edits -------------------------------------------------------------------------------

# A click at X,Y inside the main window of one side.
click() { as_user "$1" click_in "${main_window[$1]}" "$2" "$3"; }
# Message NUMBER made current as a user does it: the first message, then "Next" until it comes.
# The keys are given in the title field, where the main window's shortcuts act.
go_to() {
    local side=$1 number=$2 i keys=(ctrl+Home)
    for ((i = 1; i < number; i++)); do keys+=(ctrl+Next); done
    click "$side" 100 119
    as_user "$side" xdotool key --delay 150 "${keys[@]}"
}
# WORD typed at the end of the current message's text: a click below the text puts the caret
# there.
append() {
    click "$1" 185 265
    as_user "$1" xdotool type --delay 150 " $2"
}
# Whether WORD is in a message of one side's data file (read with sqlite3 below).
has_word() { [ -n "$(holding "$1" "$2")" ]; }

# Both users at once, at a user's pace: one adds a word to message 3 and the other to message 5,
# then both begin a word in message 4. While they are in the middle of it, each one's first edit
# reaches the other computer; then they finish the word and go back to the first message, which
# stores it.
typed=(tulips winter novels atlases)
start=${EPOCHREALTIME//[.,]/}
both() {  # COMMANDS_FOR_A COMMANDS_FOR_B: run at the same time, one per side
    local pid_a pid_b status=0
    eval "$1" &
    pid_a=$!
    eval "$2" &
    pid_b=$!
    track "$pid_a" "$pid_b"
    wait "$pid_a" || status=1
    wait "$pid_b" || status=1
    untrack "$pid_a"
    untrack "$pid_b"
    return $status
}
both 'go_to a 3 && append a tulips && go_to a 4 && append a nov' \
     'go_to b 5 && append b winter && go_to b 4 && append b atl' || fail "the keys did not reach both sides"
until_ok -t 60 eval 'has_word a winter && has_word b tulips' ||
    fail "the first edits did not cross (a has winter: $(holding a winter); b has tulips: $(holding b tulips))"
both 'as_user a xdotool type --delay 150 els && go_to a 1' \
     'as_user b xdotool type --delay 150 ases && go_to b 1' || fail "the keys did not reach both sides"
typed_at=${EPOCHREALTIME//[.,]/}
typing_ms=$(((typed_at - start) / 1000))

# --- After the sync --------------------------------------------------------------------------


# One side's data file holds what both users typed: the words of messages 3 and 5 there, the two
# versions of message 4 as message 4 and one "Conflict: Library" message.
side_merged() {
    local side=$1 four
    [ "$(holding "$side" tulips)" = "3|Garden" ] || return 1
    [ "$(holding "$side" winter)" = "5|Car" ] || return 1
    four=$( (holding "$side" novels; holding "$side" atlases) | cut -d'|' -f2 | sort | tr '\n' ,)
    [ "$four" = "Conflict: Library,Library," ] || return 1
    [ "$(messages "$side" | grep -c '|Conflict: ')" = 1 ]
}

# Nothing in either copy of the folder but the data file (Syncthing's marker, the ignore
# patterns and its own temporary files aside): no conflict copy of Syncthing's or Pinleaf's.
only_data_file() {
    [ "$(find "$sync_dir_a" "$sync_dir_b" -mindepth 1 -maxdepth 1 ! -name .stfolder ! -name .stignore \
        ! -name '.syncthing.*.tmp' ! -name '.*.cds.saving-*' ! -name '*.cds-journal' -printf '%f\n' |
        sort | tr '\n' ' ')" = "Pinleaf.cds Pinleaf.cds " ]
}

# The typed words that are in no message of one side.
lost() {
    local word
    for word in "${typed[@]}"; do
        [ -n "$(holding "$1" "$word")" ] || echo "$word"
    done
}

settled() {
    sync_pair_in_sync && only_data_file && [ -z "$(lost a)$(lost b)" ] && side_merged a && side_merged b
}

for side in a b; do
    sync_api "$side" POST "/rest/db/scan?folder=$sync_folder" >/dev/null
done
until_ok -t 60 settled || {
    settled_ms=$(((${EPOCHREALTIME//[.,]/} - typed_at) / 1000))
    sync_pair_in_sync || echo "Syncthing has not settled" >&2
    only_data_file || echo "left in the folders:" $(ls -A "$sync_dir_a") / $(ls -A "$sync_dir_b") >&2
    for side in a b; do
        [ -z "$(lost "$side")" ] || echo "lost on side $side:" $(lost "$side") >&2
        side_merged "$side" || echo "side $side does not hold both sides' edits in their places" >&2
    done
    fail "the two sides did not settle within a minute ($settled_ms ms after the last key)"
}
settled_ms=$(((${EPOCHREALTIME//[.,]/} - typed_at) / 1000))
echo "both users typed for $typing_ms ms; the two data files settled $settled_ms ms after the last key"
[ "$settled_ms" -lt 60000 ] || fail "settling took $settled_ms ms, a minute or more"

# Settled means at rest: neither program writes its file again for what the other wrote.
files_now() { cat "$sync_dir_a/Pinleaf.cds" "$sync_dir_b/Pinleaf.cds" | md5sum; }
at_rest=$(files_now)
holds_for 5 eval '[ "$(files_now)" = "$at_rest" ] && only_data_file' ||
    fail "the data files went on changing after they had settled"

for side in a b; do
    [ "$(stat -c %a "${sync_dir[$side]}/Pinleaf.cds")" = 600 ] ||
        fail "side $side's data file is readable by others: $(stat -c %a "${sync_dir[$side]}/Pinleaf.cds")"
done
swept=$(find "$work"/user-{a,b}/data/pinleaf/merged -type f 2>/dev/null | grep -c .)
open=$(find "$work"/user-{a,b}/data/pinleaf/merged -type f ! -perm 600 2>/dev/null)
[ -z "$open" ] || fail "a swept copy is readable by others: $open"
echo "conflict copies swept into merged/: $swept"

sync_pair_only_loopback || fail "syncthing used an address other than 127.0.0.1"
echo "PASS"
