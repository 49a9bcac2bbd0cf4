#!/usr/bin/env bash
# Builds Pinleaf and its tests again with AddressSanitizer (leak detection on) and
# UndefinedBehaviorSanitizer in build-sanitize/, and runs tests on that build: the first fault
# found (a read or write out of bounds, a use after free, a leak, an overflow of a signed
# number, a misaligned or null access...) fails the test that met it, with a report.
#   tests/sanitizers/run.sh [--all] [ctest options...]
# Without --all: the tests of everything that reads what comes from outside (the data file and
# the message table, the settings file, browser histories, the mail client's files and a mail
# server's replies, other notes programs' files) and the replay of every fuzz corpus; this is
# what ./test.sh runs, so that the whole of CI stays within its time. --all builds and runs the
# whole suite (about three times as long).
# Reports that come from other libraries and are let through are in lsan.supp and
# ubsan.supp beside this script, each with its reason.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$here/build-sanitize
all=0
if [ "${1:-}" = "--all" ]; then
    all=1
    shift
fi
readers=(tst_regini tst_datafile tst_datafilesaving tst_clientdataset tst_fieldconversion
         tst_viewfilter tst_rowcodec tst_tablesaving tst_backups tst_recovery tst_merge
         tst_browserhistory tst_emailrules tst_smtpclient tst_readers tst_importrules
         tst_exchangeformats
         fuzz_settings fuzz_datafile fuzz_datafile_sql fuzz_conversion fuzz_viewfilter
         fuzz_undocked fuzz_history fuzz_mailaccount fuzz_smtpreplies fuzz_import)

# -O1 keeps the build and the runs quick while the reports still name every line; the
# benchmark, which no test runs, is left out.
cmake -S "$here" -B "$build" -G Ninja -DPINLEAF_BUILD_TESTS=ON -DPINLEAF_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DPINLEAF_SANITIZE=address,undefined >/dev/null
if [ $all = 1 ]; then
    cmake --build "$build" -j "$(nproc)"
else
    cmake --build "$build" -j "$(nproc)" --target "${readers[@]}"
fi

# verify_asan_link_order=0: the reminder test preloads libfaketime ahead of the runtime.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:verify_asan_link_order=0
export LSAN_OPTIONS=suppressions=$here/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$here/tests/sanitizers/ubsan.supp
# The few tests that bound a time give this build ten times as long.
export PINLEAF_TEST_TIME_SCALE=10
cd "$build"
if [ $all = 1 ]; then
    ctest --output-on-failure -j "$(nproc)" "$@"
else
    ctest --output-on-failure -j "$(nproc)" -R "^($(IFS='|'; echo "${readers[*]}"))\$" "$@"
fi
