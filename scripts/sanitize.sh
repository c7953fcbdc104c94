#!/usr/bin/env bash
# Builds with AddressSanitizer + UndefinedBehaviorSanitizer into build-asan/ and runs the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
KORVALIS_BUILD_DIR=${KORVALIS_BUILD_DIR:-$root/build-asan} \
  "$root/scripts/test.sh" -DKORVALIS_SANITIZE=ON -DKORVALIS_BUILD_BENCH=OFF
