#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for a while.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
seconds=${1:-60}
"$root/scripts/install-deps.sh" --fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVALIS_FUZZ=ON -DKORVALIS_BUILD_TESTS=OFF -DKORVALIS_BUILD_BENCH=OFF -DKORVALIS_BUILD_GUI=OFF
cmake --build "$build" --parallel "$(nproc)"
for fuzzer in $(find "$build/fuzz" -maxdepth 2 -type f -executable -name 'fuzz_*' | sort); do
  name=$(basename "$fuzzer")
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  seeds=$root/fuzz/seeds/${name#fuzz_}
  echo "== $name ($seconds s)"
  if [[ -d "$seeds" ]]; then
    "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=4096 "$corpus" "$seeds"
  else
    "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=4096 "$corpus"
  fi
done
