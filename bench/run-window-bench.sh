#!/usr/bin/env bash
# Runs bench_window on an X server of its own with a notification area (trayer), as a user's
# desktop has one. Build a Release tree first:
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-release --target pinleaf bare_window bench_window
#   bench/run-window-bench.sh build-release [--runs 15] [--rss-runs 5] [--idle-seconds 30]
# PINLEAF=path runs another build of the program (an earlier one, to compare).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build-release}" && pwd)
shift || true
for tool in Xvfb trayer; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install xvfb trayer)"; exit 1; }
done

. "$here/tests/session.sh"
make_work window-bench
use_x_server 1280x1024 "$work/xvfb.log"
export XVFB_PID=$x_server_pid
trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 \
    >"$work/trayer.log" 2>&1 &
track $!
trayer_up() { xwininfo -root -tree | grep -q '"panel": ("panel" "trayer")'; }
until_ok -t 10 trayer_up || echo "trayer did not start: no notification area" >&2
unset DBUS_SESSION_BUS_ADDRESS
program=${PINLEAF:-$build/app/pinleaf}
# A desktop has a session bus; without one, Qt would try to start one at every start.
session=()
command -v dbus-run-session >/dev/null && session=(dbus-run-session --)
"${session[@]}" "$build/bench/bench_window" "$program" "$build/bench/bare_window" "$@"
