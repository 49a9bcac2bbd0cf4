#!/bin/bash
# Two real Syncthing instances on 127.0.0.1 sharing one folder, as two computers of one user
# would: a file written on one side appears on the other by the watcher alone, and the same
# file changed on both sides within one second settles with both versions kept, one of them in a
# NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE.EXT copy on both sides. Prints how long each took.
#   sync-pair.sh
# Exits 77 (skipped) when syncthing, curl, jq, ss or pgrep is missing.
set -uo pipefail
. "$(dirname "$0")/syncthing-pair.sh"
sync_pair_missing && { echo "SKIP: $sync_missing_tool is missing (scripts/setup.sh --tests installs it)"; exit 77; }

make_work sync-pair
fail_details() { tail -n 20 "$work"/syncthing-a.log "$work"/syncthing-b.log; }
sync_pair_start "$work"
echo "devices ${sync_id[a]:0:7} (a) and ${sync_id[b]:0:7} (b), both on 127.0.0.1 only"

ms_since() { echo $(((${EPOCHREALTIME//[.,]/} - $1) / 1000)); }
same_text() { [ "$(cat "$1" 2>/dev/null)" = "$2" ]; }

# One side writes; the other has it without a scan being asked for.
start=${EPOCHREALTIME//[.,]/}
printf 'written on a\n' >"$sync_dir_a/notes.txt"
until_ok same_text "$sync_dir_b/notes.txt" 'written on a' || fail "the file did not reach b"
echo "a new file reached the other side in $(ms_since "$start") ms"
sync_pair_settle
[ -z "$(sync_pair_conflicts)" ] || fail "a conflict copy without a conflict: $(sync_pair_conflicts)"

# Both sides change it within the same second: both versions are kept.
start=${EPOCHREALTIME//[.,]/}
printf 'changed on a\n' >"$sync_dir_a/notes.txt"
printf 'changed on b\n' >"$sync_dir_b/notes.txt"
sync_pair_settle
echo "the edits on both sides settled in $(ms_since "$start") ms"
sync_pair_in_sync || fail "the two copies differ after settling"

mapfile -t copies < <(sync_pair_conflicts)
[ ${#copies[@]} -eq 2 ] || fail "expected one conflict copy on each side, found: ${copies[*]}"
name=${copies[0]##*/}
[ "$name" = "${copies[1]##*/}" ] || fail "the two sides hold different conflict copies: ${copies[*]}"
[[ "$name" =~ ^notes\.sync-conflict-[0-9]{8}-[0-9]{6}-([A-Z0-9]{7})\.txt$ ]] ||
    fail "conflict copy named $name"
device=${BASH_REMATCH[1]}
[ "$device" = "${sync_id[a]:0:7}" ] || [ "$device" = "${sync_id[b]:0:7}" ] ||
    fail "conflict copy $name names neither device"
echo "conflict copy: $name"
kept=$(cat "$sync_dir_a/notes.txt")$'\n'$(cat "$sync_dir_a/$name")
[ "$(sort <<<"$kept")" = $'changed on a\nchanged on b' ] || fail "an edit was lost: $kept"

sync_pair_only_loopback || fail "syncthing used an address other than 127.0.0.1"
sync_pair_stop
