#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer for SECONDS, with AddressSanitizer and
# UndefinedBehaviorSanitizer:
#   fuzz/run.sh TARGET SECONDS [libFuzzer options...]
# Builds build-fuzz/ with clang (installs clang-14 and libfuzzer-14-dev when missing). The
# corpus grows in build-fuzz/corpus/TARGET, seeded from fuzz/corpus/TARGET (which stays small:
# copy an input there by hand when it should become a regression test); an input that breaks
# the target lands in build-fuzz/findings/. Ends with libFuzzer's figures (executions per
# second among them).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: fuzz/run.sh TARGET SECONDS [libFuzzer options...]" >&2; exit 2; }
target=$1 seconds=$2
shift 2
[ -d "$here/fuzz/corpus/$target" ] || { echo "no fuzz target $target" >&2; exit 2; }

missing=()
for p in clang-14 libfuzzer-14-dev ninja-build cmake; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

build=$here/build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPINLEAF_BUILD_TESTS=OFF -DPINLEAF_FUZZ=ON -DPINLEAF_SANITIZE=address,undefined >/dev/null
cmake --build "$build" --target "fuzz_$target"

mkdir -p "$build/corpus/$target" "$build/findings"
options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1
         -artifact_prefix="$build/findings/$target-")
case $target in
    datafile | history) options+=(-max_len=131072) ;;
    datafile_sql | settings | mailaccount) options+=(-max_len=16384) ;;
esac
[ -f "$here/fuzz/dicts/$target.dict" ] && options+=(-dict="$here/fuzz/dicts/$target.dict")

# Nothing reaches the user's session: no display, no session bus; the target points HOME and
# the XDG folders into a scratch folder of its own.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tests/sanitizers/lsan.supp}
export QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled:
unset DISPLAY WAYLAND_DISPLAY
"$build/fuzz/fuzz_$target" "${options[@]}" "$@" "$build/corpus/$target" "$here/fuzz/corpus/$target"
