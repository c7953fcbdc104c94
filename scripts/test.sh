#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test. Extra arguments go
# to CMake (scripts/sanitize.sh passes -DKORVALIS_SANITIZE=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVALIS_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" -DKORVALIS_BUILD_TESTS=ON -DKORVALIS_BUILD_BENCH=ON "$@"
cd "$build"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
# The Debian package: built as a distribution builds it, validated, started from a temporary root
# (not again for the sanitizer builds, which pass CMake options).
if (($# == 0)); then
  "$root/scripts/package.sh" "$build/package"
fi
