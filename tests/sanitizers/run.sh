#!/usr/bin/env bash
# Builds Pinleaf and its tests again with AddressSanitizer (leak detection on) and
# UndefinedBehaviorSanitizer in build-sanitize/, and runs every test on that build: the first
# fault found (a read or write out of bounds, a use after free, a leak, an overflow of a
# signed number, a misaligned or null access...) fails the test that met it, with a report.
#   tests/sanitizers/run.sh [ctest options...]
# Reports that come from other libraries and are let through are in lsan.supp and
# ubsan.supp beside this script, each with its reason.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$here/build-sanitize
# -O1 keeps the build and the runs quick while the reports still name every line.
cmake -S "$here" -B "$build" -G Ninja -DPINLEAF_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DPINLEAF_SANITIZE=address,undefined >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$here/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$here/tests/sanitizers/ubsan.supp
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
