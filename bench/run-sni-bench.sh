#!/usr/bin/env bash
# The animated icon on a desktop whose notification area is a StatusNotifier host (each new
# frame goes over D-Bus to the panel): an X server without an XEmbed notification area, a
# message bus of its own and bench/sni_host as the panel. Tells the share of a core of the
# program, the X server, the message bus and the panel, beside a bare window's 50 ms timer.
#   cmake --build build-release --target pinleaf bare_window bench_window sni_host
#   bench/run-sni-bench.sh build-release [--idle-seconds 30]
# PINLEAF=path runs another build of the program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build-release}" && pwd)
shift || true
for tool in Xvfb dbus-daemon; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install xvfb dbus)"; exit 1; }
done

. "$here/tests/session.sh"
make_work sni-bench
use_x_server 1280x1024 "$work/xvfb.log"
export XVFB_PID=$x_server_pid

dbus-daemon --session --fork --nopidfile --address="unix:path=$work/bus" \
    --print-pid=4 4>"$work/bus.pid"
until_ok -t 10 test -s "$work/bus.pid" || echo "the message bus did not start" >&2
bus=$(head -n1 "$work/bus.pid")
track "$bus"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"

"$build/bench/sni_host" >"$work/host.log" 2>&1 &
host=$!
track "$host"
until_ok -t 10 grep -q watching "$work/host.log" || echo "the panel does not watch yet" >&2

export BENCH_ALSO="message-bus=$bus panel=$host"
"$build/bench/bench_window" "${PINLEAF:-$build/app/pinleaf}" "$build/bench/bare_window" \
    --animated-only "$@"
echo "items the panel saw:"
grep '^item' "$work/host.log" || echo "  none: the program did not show its icon over D-Bus"
