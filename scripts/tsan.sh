#!/usr/bin/env bash
# Builds with ThreadSanitizer into build-tsan/ and runs the tests. Races reported inside the
# system libraries we link (Qt, glib, fontconfig) are listed in tests/tsan.supp; a race in our
# own code fails the test that shows it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
KORVALIS_BUILD_DIR=${KORVALIS_BUILD_DIR:-$root/build-tsan} \
  "$root/scripts/test.sh" -DKORVALIS_TSAN=ON -DKORVALIS_BUILD_BENCH=OFF
