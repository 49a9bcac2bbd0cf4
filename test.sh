#!/usr/bin/env bash
# Installs what is missing, builds Pinleaf with its tests and runs every test; then builds it
# again with AddressSanitizer (leak detection on) and UndefinedBehaviorSanitizer and runs
# every test on that build too (tests/sanitizers/run.sh; PINLEAF_SANITIZED_RUN=0 leaves it out).
# Arguments go to both ctest runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/setup.sh" --tests
cd "$here/build"
ctest --output-on-failure -j "$(nproc)" "$@"
[ "${PINLEAF_SANITIZED_RUN:-1}" = 0 ] || "$here/tests/sanitizers/run.sh" "$@"
