# Sourced by the scripts that drive the program from outside, as a user would (bash):
#   polling     until_ok [-t SECONDS] CMD...   CMD succeeds within 30 seconds (or SECONDS)
#               holds_for SECONDS CMD...       CMD keeps succeeding for that long
#               gone PID                       the process has ended
#   clean-up    track PID...                   stopped at the end (TERM, then KILL), last first
#               untrack PID                    one the script ended and waited for itself
#               at_exit 'COMMAND'              run at the end, after the processes are stopped
#               make_work NAME                 sets `work`: a folder removed at the end
#   X servers   start_x_server [SIZE [LOG]]    an Xvfb of its own: sets `display`, `x_server_pid`
#               use_x_server [SIZE [LOG]]      the same, as the display of all that follows
#   windows     window_of NAME, has_window NAME, no_window NAME, sized_window NAME WxH,
#               place_of WINDOW, place_is WINDOW X,Y, geometry_is WINDOW "X,Y WxH",
#               click_in WINDOW X Y
#   the program run_pinleaf [ENV...], start_pinleaf [ENV...] (also waits for its window),
#               wait_pinleaf, stop_pinleaf      ($pinleaf; they set and use `pid`)
#   failing     fail MESSAGE                   tells, and runs fail_details if the script has one
# The program, the X servers and the panels are other processes: polling them is the only way
# to see what they did, and a deadline says when they will not.

# Once, however many helpers source it.
[ -n "${session_sourced:-}" ] && return 0
session_sourced=1
session_pids=()
session_at_exit=()

until_ok() {
    local seconds=30 now deadline
    if [ "$1" = -t ]; then
        seconds=$2
        shift 2
    fi
    now=${EPOCHREALTIME//[.,]/}
    deadline=$((now + seconds * 1000000))
    while :; do
        "$@" >/dev/null 2>&1 && return 0
        now=${EPOCHREALTIME//[.,]/}
        [ "$now" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# Something that must not happen would have happened within that time.
holds_for() {
    local seconds=$1 now deadline
    shift
    now=${EPOCHREALTIME//[.,]/}
    deadline=$((now + seconds * 1000000))
    while :; do
        "$@" >/dev/null 2>&1 || return 1
        now=${EPOCHREALTIME//[.,]/}
        [ "$now" -lt "$deadline" ] || return 0
        sleep 0.1
    done
}

gone() { ! kill -0 "$1" 2>/dev/null; }

track() { session_pids+=("$@"); }
# A process the script has ended and waited for itself.
untrack() {
    local p keep=()
    for p in "${session_pids[@]}"; do
        [ "$p" = "$1" ] || keep+=("$p")
    done
    session_pids=("${keep[@]}")
}
at_exit() { session_at_exit+=("$1"); }

session_end() {
    local i p
    set +e  # a process that has already ended stops none of the rest
    for ((i = ${#session_pids[@]} - 1; i >= 0; i--)); do
        kill -TERM "${session_pids[i]}" 2>/dev/null
    done
    for ((i = ${#session_pids[@]} - 1; i >= 0; i--)); do
        p=${session_pids[i]}
        until_ok -t 5 gone "$p" || kill -KILL "$p" 2>/dev/null
        wait "$p" 2>/dev/null
    done
    for ((i = ${#session_at_exit[@]} - 1; i >= 0; i--)); do
        eval "${session_at_exit[i]}"
    done
}
trap session_end EXIT

make_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    at_exit "rm -rf '$work'"
}

# Tells what failed, the program's last messages and the windows on the display.
fail() {
    echo "FAIL: $*" >&2
    [ -s pinleaf.err ] && tail -n 30 pinleaf.err >&2
    [ -n "${DISPLAY:-}" ] && xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | head -20 >&2
    declare -F fail_details >/dev/null && fail_details >&2
    exit 1
}

# SIZE is the screen's, 1024x768 unless given; LOG takes the server's messages.
start_x_server() {
    local size=${1:-1024x768} log=${2:-/dev/null} file
    file=$(mktemp "${TMPDIR:-/tmp}/x-display.XXXXXX")
    at_exit "rm -f '$file'"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -noreset -nolisten tcp 3>"$file" >/dev/null 2>>"$log" &
    x_server_pid=$!
    track "$x_server_pid"
    until_ok test -s "$file" || fail "Xvfb did not start"
    display=":$(head -n1 "$file")"
    until_ok env DISPLAY="$display" xwininfo -root || fail "no connection to the X server on $display"
}
use_x_server() {
    start_x_server "$@"
    export DISPLAY=$display QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY
}

window_of() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
has_window() { [ -n "$(window_of "$1")" ]; }
no_window() { ! has_window "$1"; }
# The visible window of that name and size ("305x113"; "305x" for any height).
sized_window() {
    local w
    for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
        xdotool getwindowgeometry "$w" | grep -q "Geometry: $2" && { echo "$w"; return 0; }
    done
    return 1
}
place_of() { xdotool getwindowgeometry "$1" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p'; }
place_is() { [ "$(place_of "$1")" = "$2" ]; }
geometry_is() {
    [ "$(xdotool getwindowgeometry "$1" | tr -d '\n' |
        sed 's/.*Position: \([0-9,]*\) .*Geometry: \([0-9x]*\).*/\1 \2/')" = "$2" ]
}
click_in() {
    local x y
    read -r x y <<<"$(place_of "$1" | tr , ' ')"
    xdotool mousemove $((x + $2)) $((y + $3)) click 1
}

# The program ($pinleaf) as a user starts it, its output kept in pinleaf.out and pinleaf.err;
# settings such as TZ=UTC go in front. Sets `pid`.
run_pinleaf() {
    env "$@" "$pinleaf" >>pinleaf.out 2>>pinleaf.err &
    pid=$!
    track "$pid"
}
start_pinleaf() {
    run_pinleaf "$@"
    until_ok has_window Pinleaf || fail "no main window"
}
# The program ends by itself (Exit, the last window closed); returns its exit status.
wait_pinleaf() {
    until_ok gone "$pid" || fail "the program did not end"
    untrack "$pid"
    wait "$pid"
}
# Ends the program as a logout does; returns its exit status.
stop_pinleaf() {
    kill -TERM "$pid"
    wait_pinleaf
}
