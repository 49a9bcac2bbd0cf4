#!/usr/bin/env bash
# Installs what is missing, builds Pinleaf with its tests and runs every test; then builds it
# again with AddressSanitizer (leak detection on) and UndefinedBehaviorSanitizer and runs the
# tests of every reader of outside input and the fuzz corpora on that build
# (tests/sanitizers/run.sh; --all there runs the whole suite; PINLEAF_SANITIZED_RUN=0 leaves
# this second run out).
# Arguments go to both ctest runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/setup.sh" --tests
cd "$here/build"
ctest --output-on-failure -j "$(nproc)" "$@"
[ "${PINLEAF_SANITIZED_RUN:-1}" = 0 ] || "$here/tests/sanitizers/run.sh" "$@"
