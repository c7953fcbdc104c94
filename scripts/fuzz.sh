#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each one, then prints a table
# per target: executions, executions per second (wall clock, as libFuzzer counts them) and per
# second of processor time (what a target costs on a machine shared with other work), coverage
# (cov: edges, ft: features) and findings.
#
# Usage: scripts/fuzz.sh [seconds per target] [executions per target]
#   Defaults: 60 seconds, no execution bound. The CI budget is ten million executions per
#   target: `FUZZ_JOBS=$(nproc) scripts/fuzz.sh 14400 10000000` stops each target at ten million
#   executions or at four hours, whichever comes first. Measured (executions per processor second
#   in runs of one to five minutes, one core each): the profile targets, which read and write real
#   files on a tmpfs scratch folder made once per run, about 1,400 to 1,700, so ten million take
#   about two hours; the skin builder about 2,400 and the audio blocks 2,200 to 3,200 (about an
#   hour); the others 4,500 to 100,000 (two to forty minutes). All targets together take about
#   eleven processor hours. FUZZ_TARGETS="fuzz_a fuzz_b" runs only those, in that order; FUZZ_JOBS=n runs
#   n targets at once.
# Exit status 1 when any target found a crash, a leak or a time-out in this run (reproducers are
# kept in build-fuzz/findings/<target>/; a fixed one belongs in fuzz/seeds/<target name>/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
seconds=${1:-60}
runs=${2:--1}
jobs=${FUZZ_JOBS:-1}
"$root/scripts/install-deps.sh" --fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVALIS_FUZZ=ON -DKORVALIS_BUILD_TESTS=OFF -DKORVALIS_BUILD_BENCH=OFF -DKORVALIS_BUILD_GUI=OFF
cmake --build "$build" --parallel "$(nproc)"

targets=${FUZZ_TARGETS:-$(find "$build/fuzz" -maxdepth 2 -type f -executable -name 'fuzz_*' -printf '%f\n' | sort)}
logs=$build/logs
mkdir -p "$logs"

run_one() {
  local name=$1
  [[ -e $logs/.stop ]] && return 0 # interrupted: the targets not started yet are left out
  local fuzzer
  fuzzer=$(find "$build/fuzz" -maxdepth 2 -type f -executable -name "$name" | head -n 1)
  local corpus=$build/corpus/$name findings=$build/findings/$name/
  mkdir -p "$corpus" "$findings"
  local seeds=$root/fuzz/seeds/${name#fuzz_}
  local dirs=("$corpus")
  [[ -d "$seeds" ]] && dirs+=("$seeds")
  # The fuzzer's id is kept while it runs so that an interrupt can stop it; the processor time
  # it used (user and system seconds) goes beside its log.
  local TIMEFORMAT='%U %S'
  { time sh -c 'echo $$ >"$0"; exec "$@"' "$logs/$name.pid" "$fuzzer" -max_total_time="$seconds" -runs="$runs" \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings" "${dirs[@]}" >"$logs/$name.log" 2>&1; } \
    2>"$logs/$name.cpu" || true
  rm -f "$logs/$name.pid"
}

# Allocation stacks cost more than the targets themselves; a finding is reproduced with the
# defaults by running the target on the file in findings/.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0:quarantine_size_mb=16}
started=$logs/.started
rm -f "$logs/.stop" "$logs"/*.pid
touch "$started"
export -f run_one
export build root seconds runs logs started

# An interrupt (Ctrl-C, or SIGTERM to this script; a script started in the background ignores
# SIGINT) stops the targets that are running (each prints its final figures when stopped), starts
# no others and still prints the table.
stop_all() {
  touch "$logs/.stop"
  local pidfile
  for pidfile in "$logs"/*.pid; do
    [[ -f $pidfile ]] && kill -INT "$(cat "$pidfile")" 2>/dev/null || true
  done
}
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one {}' &
runner=$!
trap stop_all INT TERM
while kill -0 "$runner" 2>/dev/null; do
  wait "$runner" || true
done
trap - INT TERM

status=0
printf '\n%-24s %12s %8s %10s %7s %7s %8s\n' target executions exec/s exec/cpu-s cov ft findings
for name in $targets; do
  log=$logs/$name.log
  if [[ ! -f $log || $log -ot $started ]]; then
    printf '%-24s %12s\n' "$name" "not run"
    continue
  fi
  execs=$(grep -oP 'stat::number_of_executed_units: \K[0-9]+' "$log" | tail -n 1 || true)
  speed=$(grep -oP 'stat::average_exec_per_sec:\s+\K[0-9]+' "$log" | tail -n 1 || true)
  cov=$(grep -oP '\bcov: \K[0-9]+' "$log" | tail -n 1 || true)
  ft=$(grep -oP '\bft: \K[0-9]+' "$log" | tail -n 1 || true)
  per_cpu=$(awk -v n="${execs:-0}" '$1 + $2 > 0 && n > 0 { printf "%d", n / ($1 + $2) }' "$logs/$name.cpu" 2>/dev/null || true)
  found=$(find "$build/findings/$name" -type f -newer "$started" | wc -l) # this run's only
  if grep -qE '^==[0-9]+==ERROR|deadly signal|ERROR: libFuzzer' "$log"; then
    found=$((found > 0 ? found : 1))
  fi
  [[ $found -gt 0 ]] && status=1
  printf '%-24s %12s %8s %10s %7s %7s %8s\n' "$name" "${execs:-?}" "${speed:-?}" "${per_cpu:-?}" "${cov:-?}" "${ft:-?}" "$found"
done
exit $status
