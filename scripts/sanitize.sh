#!/usr/bin/env bash
# Builds with AddressSanitizer + UndefinedBehaviorSanitizer into build-asan/ and runs the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KORVALIS_BUILD_DIR=${KORVALIS_BUILD_DIR:-$root/build-asan} \
  "$root/scripts/test.sh" -DKORVALIS_SANITIZE=ON -DKORVALIS_BUILD_BENCH=OFF
