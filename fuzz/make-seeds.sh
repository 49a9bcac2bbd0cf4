#!/usr/bin/env bash
# Remakes the seeds that are files written by the program itself (data files, the settings
# file) and by the browsers' table layouts; the other seeds are written by hand.
#   fuzz/make-seeds.sh [BUILD_FOLDER]      (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
cmake --build "$build" --target make_seeds pinleaf
corpus=$here/fuzz/corpus
"$build/fuzz/make_seeds" "$corpus"

# The settings file the program writes in a short session of its own, ended as the desktop
# ends it at logout.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/data" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
(
    cd "$work/home"
    HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
        XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: \
        "$build/app/pinleaf" &
    pid=$!
    for _ in $(seq 100); do
        [ -s "$work/config/pinleaf/registry.txt" ] && break
        sleep 0.1
    done
    kill -TERM "$pid"
    wait "$pid" || true
)
cp "$work/config/pinleaf/registry.txt" "$corpus/settings/written"
