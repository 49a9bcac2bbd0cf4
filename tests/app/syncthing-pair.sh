# Two real Syncthing instances on this machine sharing one folder, for the tests that carry a
# file between two "computers". Sourced by a test script (bash), after or without
# tests/session.sh (it sources it for its deadlines and its clean-up by process id):
#
#   . "$(dirname "$0")/syncthing-pair.sh"
#   sync_pair_missing && { echo "SKIP: $sync_missing_tool is missing"; exit 77; }
#   make_work my-test
#   sync_pair_start "$work"          # sets sync_dir_a and sync_dir_b, the folder's two copies
#   echo hello >"$sync_dir_a/x.txt"  # the watcher carries it over within seconds
#   sync_pair_settle                 # both copies the same and both instances at rest
#   sync_pair_conflicts              # the conflict copies Syncthing made, one path a line
#   sync_pair_stop                   # also done at the end of the script
#
#   sync_pair_missing           true (and sets `sync_missing_tool`) when a tool is missing:
#                               syncthing, curl, jq, ss or pgrep
#   sync_pair_start DIR [ID]    two instances "a" and "b", their homes, logs and copies of the
#                               folder ID (pinleaf unless given) under DIR; returns once the two
#                               devices are connected and the folder is idle on both sides
#   sync_pair_settle [SECONDS]  scans both copies, then waits until both instances are idle,
#                               need nothing, see the other side complete and the two copies hold
#                               the same files with the same contents; sets `sync_settle_ms`, the
#                               time it took; fails after SECONDS (60 unless given)
#   sync_pair_in_sync           the test sync_pair_settle waits for (once, no scan, no wait)
#   sync_pair_conflicts         prints the conflict copies in both copies of the folder
#                               (NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE.EXT)
#   sync_pair_only_loopback     true when every socket of both instances is on 127.0.0.1
#   sync_api SIDE METHOD PATH [JSON]   one call of instance a's or b's REST interface
#   sync_pair_stop              shuts both down through their REST interfaces and waits for them
#   after sync_pair_start: sync_dir[a|b] (= sync_dir_a, sync_dir_b), sync_id[a|b] (device ids;
#   the first 7 characters name a conflict copy), each instance's log in DIR/syncthing-a.log and
#   DIR/syncthing-b.log (a script's fail_details can show them)
#
# Nothing leaves the machine: each instance listens for other devices on tcp://127.0.0.1 only,
# serves its GUI and REST interface on 127.0.0.1 with an API key of its own, and has global and
# local discovery, relays, NAT traversal (with its STUN), usage reporting, crash reporting and
# upgrades turned off before it first starts; each knows the other by its 127.0.0.1 address only,
# and proxy settings are taken from neither. sync_pair_start checks all this in the instances'
# configurations and, with ss, on their sockets. It works as root (Syncthing only warns) and
# without a session bus.

. "$(dirname "${BASH_SOURCE[0]}")/../session.sh"

sync_pair_missing() {
    local tool
    for tool in syncthing curl jq ss pgrep; do
        command -v "$tool" >/dev/null || { sync_missing_tool=$tool; return 0; }
    done
    return 1
}

declare -A sync_home sync_gui_port sync_listen_port sync_key sync_id sync_pid sync_worker sync_dir
sync_ports=()
sync_folder=pinleaf

# Sets `port` to a TCP port nothing on this machine uses, nor another instance of this pair.
sync_free_port() {
    while :; do
        port=$((20000 + RANDOM % 40000))
        [[ " ${sync_ports[*]} " == *" $port "* ]] && continue
        [ -z "$(ss -Htan "( sport = :$port )")" ] || continue
        sync_ports+=("$port")
        return 0
    done
}

sync_api() {
    local side=$1 method=$2 path=$3 data=()
    [ $# -ge 4 ] && data=(-H 'Content-Type: application/json' --data "$4")
    curl -sS --fail --noproxy '*' --max-time 60 -X "$method" -H "X-API-Key: ${sync_key[$side]}" \
        "${data[@]}" "http://127.0.0.1:${sync_gui_port[$side]}$path"
}

# Replaces the value of <NAME> in an instance's config.xml; fails when the option is not there.
sync_set_option() {
    local config=$1 name=$2 value=$3
    grep -q "<$name>.*</$name>" "$config" || fail "$config has no <$name>"
    sed -i "s|<$name>.*</$name>|<$name>$value</$name>|" "$config"
}

# A home with its keys and a configuration that keeps every connection on 127.0.0.1.
sync_make_home() {
    local side=$1 home=$2 config
    syncthing generate --home="$home" --no-default-folder --skip-port-probing \
        >"$home.generate.log" 2>&1 || { cat "$home.generate.log"; fail "syncthing generate failed ($side)"; }
    config=$home/config.xml
    sync_free_port
    sync_gui_port[$side]=$port
    sync_free_port
    sync_listen_port[$side]=$port
    sync_key[$side]=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
    # The GUI's address is the one <address> inside <gui>; devices' addresses are "dynamic".
    sed -i "/<gui /,/<\/gui>/ s|<address>.*</address>|<address>127.0.0.1:${sync_gui_port[$side]}</address>|" "$config"
    sync_set_option "$config" apikey "${sync_key[$side]}"
    sync_set_option "$config" listenAddress "tcp://127.0.0.1:${sync_listen_port[$side]}"
    sync_set_option "$config" globalAnnounceEnabled false
    sync_set_option "$config" localAnnounceEnabled false
    sync_set_option "$config" relaysEnabled false
    sync_set_option "$config" natEnabled false
    sync_set_option "$config" stunKeepaliveStartS 0
    sync_set_option "$config" urAccepted -1
    sync_set_option "$config" autoUpgradeIntervalH 0
    sync_set_option "$config" crashReportingEnabled false
    sync_set_option "$config" announceLANAddresses false
    sync_set_option "$config" startBrowser false
    # A device that is not up yet is tried again after a second, not a minute.
    sync_set_option "$config" reconnectionIntervalS 1
    # Under a busy machine, a lowered priority would only make the test slower.
    sync_set_option "$config" setLowPriority false
}

sync_start_instance() {
    local side=$1 home=${sync_home[$1]}
    env -u http_proxy -u https_proxy -u all_proxy -u no_proxy \
        -u HTTP_PROXY -u HTTPS_PROXY -u ALL_PROXY -u NO_PROXY \
        STNOUPGRADE=1 STNODEFAULTFOLDER=1 STNORESTART=1 \
        syncthing serve --home="$home" --no-browser --no-restart --no-upgrade --logflags=3 \
        >>"$home.log" 2>&1 &
    sync_pid[$side]=$!
    track "${sync_pid[$side]}"
    until_ok sync_api "$side" GET /rest/system/ping || fail "syncthing $side does not answer"
    # Even with --no-restart, the process started keeps watch over a second one that does the
    # work and holds the sockets; that one is ended first at exit.
    sync_worker[$side]=$(pgrep -P "${sync_pid[$side]}" -x syncthing | head -1)
    [ -n "${sync_worker[$side]}" ] && track "${sync_worker[$side]}"
    sync_id[$side]=$(sync_api "$side" GET /rest/system/status | jq -r .myID)
    [[ "${sync_id[$side]}" =~ ^[A-Z0-9-]{63}$ ]] || fail "syncthing $side has no device id"
}

# What this pair has turned off, as the running instance reports it.
sync_options_private() {
    sync_api "$1" GET /rest/config/options | jq -e --arg listen "tcp://127.0.0.1:${sync_listen_port[$1]}" '
        .listenAddresses == [$listen] and .globalAnnounceEnabled == false
        and .localAnnounceEnabled == false and .relaysEnabled == false and .natEnabled == false
        and .urAccepted == -1 and .autoUpgradeIntervalH == 0 and .crashReportingEnabled == false' \
        >/dev/null
}

# The lines of `ss -p` (on the input) that belong to an instance.
sync_sockets_of() {
    grep -e "pid=${sync_pid[$1]}," ${sync_worker[$1]:+-e "pid=${sync_worker[$1]},"}
}

# Every socket of both instances, listening or connected, has 127.0.0.1 at its end and, when it
# has one, at the other end.
sync_pair_only_loopback() {
    local side sockets
    sockets=$(ss -Htuanp) || return 1
    for side in a b; do
        sync_sockets_of "$side" <<<"$sockets" | awk '
            { local = $5; peer = $6; n++ }
            local !~ /^127\.0\.0\.1:/ { bad = 1 }
            peer !~ /^127\.0\.0\.1:/ && peer !~ /^(\*|0\.0\.0\.0|\[::\]):\*$/ { bad = 1 }
            END { exit (bad || n == 0) }' || return 1
    done
}

sync_connected() {  # SIDE OTHER
    sync_api "$1" GET /rest/system/connections |
        jq -e --arg id "${sync_id[$2]}" '.connections[$id].connected == true' >/dev/null
}

sync_folder_idle() {
    sync_api "$1" GET "/rest/db/status?folder=$sync_folder" | jq -e '.state == "idle"' >/dev/null
}

sync_pair_start() {
    local root=$1 side other
    sync_folder=${2:-pinleaf}
    for side in a b; do
        sync_home[$side]=$root/syncthing-$side
        sync_dir[$side]=$root/$side/$sync_folder
        mkdir -p "$root/$side"
        sync_make_home "$side" "${sync_home[$side]}"
    done
    sync_dir_a=${sync_dir[a]}
    sync_dir_b=${sync_dir[b]}
    for side in a b; do
        sync_start_instance "$side"
        sync_options_private "$side" || fail "syncthing $side: an option that reaches out is on"
    done
    # Each device knows the other at its 127.0.0.1 address only; then both share the folder, which
    # each instance makes (with its marker) as it is added. Changes are seen by the watcher a
    # second after they are made, and a full scan every 10 seconds catches any it missed. A pull
    # that meets a local change not scanned yet (both sides changed the file) is tried again after
    # a second, not a minute.
    for side in a b; do
        [ "$side" = a ] && other=b || other=a
        sync_api "$side" POST /rest/config/devices "$(jq -n --arg id "${sync_id[$other]}" \
            --arg name "$other" --arg address "tcp://127.0.0.1:${sync_listen_port[$other]}" \
            '{deviceID: $id, name: $name, addresses: [$address], autoAcceptFolders: false}')" \
            >/dev/null || fail "syncthing $side did not take device $other"
    done
    for side in a b; do
        sync_api "$side" POST /rest/config/folders "$(jq -n --arg id "$sync_folder" \
            --arg path "${sync_dir[$side]}" --arg a "${sync_id[a]}" --arg b "${sync_id[b]}" \
            '{id: $id, label: $id, path: $path, type: "sendreceive", rescanIntervalS: 10,
              fsWatcherEnabled: true, fsWatcherDelayS: 1, pullerPauseS: 1, devices: [{deviceID: $a}, {deviceID: $b}]}')" \
            >/dev/null || fail "syncthing $side did not take the folder"
    done
    for side in a b; do
        [ "$side" = a ] && other=b || other=a
        until_ok sync_connected "$side" "$other" || fail "syncthing $side does not reach $other"
        until_ok sync_folder_idle "$side" || fail "the folder is not idle on side $side"
        [ -e "${sync_dir[$side]}/.stfolder" ] || fail "syncthing $side did not make the folder"
    done
    sync_pair_only_loopback || {
        ss -Htuanp | sync_sockets_of a >&2
        ss -Htuanp | sync_sockets_of b >&2
        fail "syncthing uses an address other than 127.0.0.1"
    }
}

# One side's view: idle, needing nothing, with nothing it could not pull, and the other side
# complete as far as it knows.
sync_side_in_sync() {  # SIDE OTHER
    sync_api "$1" GET "/rest/db/status?folder=$sync_folder" |
        jq -e '.state == "idle" and .needTotalItems == 0 and (.pullErrors // 0) == 0' >/dev/null &&
        sync_api "$1" GET "/rest/db/completion?folder=$sync_folder&device=${sync_id[$2]}" |
        jq -e '.completion == 100 and .needItems == 0 and .needDeletes == 0' >/dev/null
}

# The two copies as a user sees them: Syncthing's marker and the temporary files it keeps for a
# later pull are its own.
sync_diff() {
    diff -r --exclude=.stfolder --exclude='.syncthing.*.tmp' "${sync_dir[a]}" "${sync_dir[b]}"
}

sync_pair_in_sync() {
    sync_side_in_sync a b && sync_side_in_sync b a &&
        sync_diff >/dev/null
}

sync_pair_settle() {
    local seconds=${1:-60} start end side
    start=${EPOCHREALTIME//[.,]/}
    # A scan now, rather than at the watcher's next turn, so a change made just before is counted.
    for side in a b; do
        sync_api "$side" POST "/rest/db/scan?folder=$sync_folder" >/dev/null ||
            fail "syncthing $side did not scan"
    done
    until_ok -t "$seconds" sync_pair_in_sync || {
        sync_diff >&2
        fail "the two copies did not settle within $seconds seconds"
    }
    end=${EPOCHREALTIME//[.,]/}
    sync_settle_ms=$(((end - start) / 1000))
}

sync_pair_conflicts() {
    find "${sync_dir[a]}" "${sync_dir[b]}" -name '*.sync-conflict-*' | sort
}

sync_pair_stop() {
    local side
    for side in a b; do
        [ -n "${sync_pid[$side]:-}" ] || continue
        sync_api "$side" POST /rest/system/shutdown >/dev/null 2>&1
    done
    for side in a b; do
        [ -n "${sync_pid[$side]:-}" ] || continue
        # Whatever the REST call did, session.sh ends one that is still there at exit.
        until_ok gone "${sync_pid[$side]}" || continue
        untrack "${sync_pid[$side]}"
        wait "${sync_pid[$side]}" 2>/dev/null
        sync_pid[$side]=
        if [ -n "${sync_worker[$side]}" ]; then
            until_ok gone "${sync_worker[$side]}" && untrack "${sync_worker[$side]}"
        fi
    done
    return 0
}
