#!/bin/sh
# Start → first paint of the desktop program against the empty Qt window, side by side (run by
# hand):
#   bench/app/first-paint.sh [PROGRAM] [EMPTY-WINDOW] [pairs=20]
# Both are started in turn, A B A B …, on a private Xvfb at 1920x1080 with a fresh user folder and
# no devices. Each prints "first paint <seconds>" on CLOCK_MONOTONIC once its first frame went out
# (the program with --exit-after-first-paint); the time from just before its start to that line
# is its first paint. The ratio A/B is taken pair by pair, so that a drift of the machine's speed
# moves both. The whole process (start to exit, teardown included) is printed beside it: that is
# what timing a program from outside sees.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/apps/korvalis-control-center/korvalis-control-center}")
empty=$(realpath "${2:-$root/build/bench/empty-window/korvalis-empty-window}")
pairs=${3:-20}
work=$(mktemp -d)
display=:$((190 + $$ % 50))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
mkdir -p "$work/run" "$work/config" "$work/data"
chmod 700 "$work/run"
export DISPLAY=$display QT_QPA_PLATFORM=xcb KORVALIS_DATA_DIR="$root/data" XDG_RUNTIME_DIR="$work/run" \
    XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
unset KORVALIS_SIM_SOCKET KORVALIS_AUTOMATION
python3 - "$program" "$empty" "$pairs" <<'PY'
import statistics, subprocess, sys, time
program, empty, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def run(command):
    start = time.monotonic()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=60)
    end = time.monotonic()
    painted = [float(line.split()[2]) for line in done.stdout.splitlines() if line.startswith("first paint ")]
    if not painted:
        sys.exit("%s printed no first paint" % command[0])
    return (painted[0] - start) * 1000, (end - start) * 1000

run([program, "--exit-after-first-paint"])  # warm the caches once each
run([empty])
rows = []
for _ in range(pairs):
    a_paint, a_whole = run([program, "--exit-after-first-paint"])
    b_paint, b_whole = run([empty])
    rows.append((a_paint, b_paint, a_whole, b_whole))

def spread(values, digits=1):
    return " ".join("%7.*f" % (digits, v) for v in (min(values), statistics.median(values), max(values)))

print("%d pairs; min median max" % pairs)
print("program  first paint ms %s" % spread([r[0] for r in rows]))
print("empty    first paint ms %s" % spread([r[1] for r in rows]))
print("ratio    first paint    %s" % spread([r[0] / r[1] for r in rows], 3))
print("program  whole ms       %s" % spread([r[2] for r in rows]))
print("empty    whole ms       %s" % spread([r[3] for r in rows]))
print("ratio    whole process  %s" % spread([r[2] / r[3] for r in rows], 3))
PY
