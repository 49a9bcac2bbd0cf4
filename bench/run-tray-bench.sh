#!/usr/bin/env bash
# The whole cost of the animated notification-area icon, each as a ratio to a bare Qt window
# with a 50 ms timer that does nothing, measured in the same run (medians of ROUNDS rounds, the
# two programs taking turns), on X servers and a message bus of the script's own:
#   xembed     an X notification area (trayer): the program and the X server
#   sni-host   a StatusNotifier host, bench/sni_host (the least a panel does): the program, its
#              X server, the message bus and the host
#   xfce       xfce4-panel's notification area as a StatusNotifier host (on an X display of its
#              own, so for the program it is a D-Bus notification area only): the program, its
#              X server, the message bus, the panel with its tray plugin, and the panel's X server
# Build an optimised tree first:
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-release --target pinleaf bare_window bench_window sni_host
#   bench/run-tray-bench.sh build-release [--rounds 5] [--idle-seconds 20] [SCENARIO...]
# PINLEAF=path measures another build of the program against the same yardstick; with
# PINLEAF=BUILD/bench/tray_icon, the program's icon alone (BENCH_ICON_MODE gives its earlier
# ways, see bench/tray_icon.cpp). BENCH_VERSION names the version in the table. The last lines
# are a table of the medians (shares of one core) and ratios.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build-release}" && pwd)
shift || true
rounds=5
seconds=20
scenarios=()
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --idle-seconds) seconds=$2; shift 2 ;;
    --scenario) scenario=$2; shift 2 ;;
    *) scenarios+=("$1"); shift ;;
    esac
done
[ ${#scenarios[@]} -gt 0 ] || scenarios=(xembed sni-host xfce)
program=${PINLEAF:-$build/app/pinleaf}
measure=("$build/bench/bench_window" "$program" "$build/bench/bare_window" --animated-only
         --rounds "$rounds" --idle-seconds "$seconds")

if [ -z "${scenario:-}" ]; then
    # Each scenario in a process of its own, which ends all it started.
    results=()
    for s in "${scenarios[@]}"; do
        echo "== $s"
        out=$("$0" "$build" --rounds "$rounds" --idle-seconds "$seconds" --scenario "$s" 2>&1) ||
            { printf '%s\n%s failed\n' "$out" "$s"; continue; }
        printf '%s\n' "$out"
        results+=("$(grep '^RESULT|' <<<"$out" | tail -n1)")
    done
    echo
    echo "| version | scenario | bare 50 ms timer | program | all together | ratio |"
    echo "|---|---|---|---|---|---|"
    for r in "${results[@]}"; do
        IFS='|' read -r _ label timer own all ratio <<<"$r"
        echo "| ${BENCH_VERSION:-$(basename "$program")} | $label | $timer % | $own % | $all % | $ratio |"
    done
    exit 0
fi

for tool in Xvfb dbus-daemon; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install xvfb dbus)"; exit 1; }
done
. "$here/tests/session.sh"
make_work tray-bench
use_x_server 1280x1024 "$work/xvfb.log"
export XVFB_PID=$x_server_pid
# A session bus of the script's own: a desktop has one, and the D-Bus hosts speak over it.
start_bus() {
    dbus-daemon --session --fork --nopidfile --address="unix:path=$work/bus" \
        --print-pid=4 4>"$work/bus.pid"
    until_ok -t 10 test -s "$work/bus.pid" || fail "the message bus did not start"
    bus=$(head -n1 "$work/bus.pid")
    track "$bus"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
}
watcher_has_host() {
    dbus-send --session --print-reply --reply-timeout=2000 --dest=org.kde.StatusNotifierWatcher \
        /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
        string:org.kde.StatusNotifierWatcher string:IsStatusNotifierHostRegistered 2>/dev/null |
        grep -q 'boolean true'
}

case $scenario in
xembed)
    command -v trayer >/dev/null || fail "trayer is missing (apt-get install trayer)"
    start_bus
    trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 \
        >"$work/trayer.log" 2>&1 &
    track $!
    trayer_up() { xwininfo -root -tree | grep -q '"panel": ("panel" "trayer")'; }
    until_ok -t 10 trayer_up || fail "trayer did not start"
    BENCH_LABEL="XEmbed (trayer): program + X server" "${measure[@]}"
    ;;
sni-host)
    start_bus
    "$build/bench/sni_host" >"$work/host.log" 2>&1 &
    host=$!
    track "$host"
    until_ok -t 10 grep -q watching "$work/host.log" || fail "sni_host does not watch"
    BENCH_ALSO="message-bus=$bus host=$host" \
        BENCH_LABEL="StatusNotifier (bench/sni_host): program + X server + bus + host" \
        "${measure[@]}"
    grep '^item' "$work/host.log" || fail "the program showed no StatusNotifier item"
    ;;
xfce)
    command -v xfce4-panel >/dev/null || fail "xfce4-panel is missing (apt-get install xfce4-panel)"
    start_bus
    program_display=$DISPLAY
    program_server=$x_server_pid
    start_x_server 1024x768 "$work/xvfb-panel.log"
    panel_server=$x_server_pid
    export XDG_CONFIG_HOME=$work/config
    mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
    # One panel at the top with its notification area alone.
    cat >"$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
EOF
    DISPLAY=$display xfce4-panel --disable-wm-check >"$work/xfce4-panel.log" 2>&1 &
    panel=$!
    track "$panel"
    until_ok watcher_has_host || fail "xfce4-panel registered no StatusNotifier host"
    # The tray plugin runs in a process of its own beside the panel.
    plugins() { pgrep -d ' ' -P "$panel" || true; }
    until_ok test -n "$(plugins)" || fail "xfce4-panel started no plugin process"
    also="message-bus=$bus panel=$panel panel-X-server=$panel_server"
    for p in $(plugins); do also+=" tray-plugin=$p"; done
    export DISPLAY=$program_display XVFB_PID=$program_server
    BENCH_ALSO=$also \
        BENCH_LABEL="StatusNotifier (xfce4-panel): program + X servers + bus + panel" \
        "${measure[@]}"
    ;;
*)
    fail "unknown scenario $scenario"
    ;;
esac
