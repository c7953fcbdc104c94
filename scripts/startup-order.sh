#!/usr/bin/env bash
# Writes apps/korvalis-control-center/startup-order.txt: the functions of the desktop program that
# run from its start until it rests (first picture, devices opened, pages filled, the pad's and
# headset's lights streamed), one symbol per line. The link puts them first in the program's code
# (lld --symbol-ordering-file, see that folder's CMakeLists.txt).
#
# Why: the kernel maps a program's code 64 KB around each page it faults in, so the few functions
# start-up runs, spread over the whole binary, kept all of its code resident (1.4 MB). Placed
# together they keep about half of it. A stale list costs only that memory: names that no longer
# exist are skipped, and new functions land after the listed ones. Run it by hand after larger
# changes to start-up or to the device pages, and commit the list.
#
# Usage: scripts/startup-order.sh [build folder] [seconds per run = 60]
#   Needs valgrind and Xvfb. Each run starts the program under callgrind against korvalis-devsim on
#   a private X display and a fresh user folder, its automation socket open: keyboard and mouse,
#   then all four devices (their host-lit effects set static half-way through by korvalis-ctl).
#   A function that runs at rest but is missing from the list costs the 64 KB around it;
#   `perf record -e page-faults -c 1 -d` on the program shows which ones fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
seconds=${2:-60}
app=$build/apps/korvalis-control-center/korvalis-control-center
sim=$build/apps/korvalis-devsim/korvalis-devsim
ctl=$build/apps/korvalis-ctl/korvalis-ctl
out=$root/apps/korvalis-control-center/startup-order.txt
for program in "$app" "$sim" "$ctl"; do
    [[ -x $program ]] || { echo "missing $program (build first)" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "needs valgrind" >&2; exit 1; }

work=$(mktemp -d /tmp/korvalis-order.XXXXXX)
display=:$((150 + $$ % 100))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sim_pid=""
app_pid=""
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
sleep 1

run=0
for devices in "--keyboard cable --mouse cable" "--all"; do
    run=$((run + 1))
    home=$work/home$run
    mkdir -p "$home/run" "$home/cfg" "$home/data"
    chmod 700 "$home/run"
    # shellcheck disable=SC2086 # the device arguments are words
    "$sim" --socket "$home/run/sim.sock" serve $devices >/dev/null 2>&1 &
    sim_pid=$!
    for _ in $(seq 50); do [[ -S $home/run/sim.sock ]] && break; sleep 0.1; done
    echo "run $run: $devices, $seconds s under callgrind"
    env DISPLAY="$display" QT_QPA_PLATFORM=xcb KORVALIS_DATA_DIR="$root/data" KORVALIS_SIM_SOCKET="$home/run/sim.sock" \
        XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/cfg" XDG_DATA_HOME="$home/data" \
        KORVALIS_AUTOMATION="$home/run/auto.sock" valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/run$run.out" "$app" \
        >"$work/run$run.log" 2>&1 &
    app_pid=$!
    if [[ $devices == --all ]]; then
        # Half-way the pad's and headset's effects are set static from the command line, as the
        # idle-cost bench does: the program's side of those requests then runs too.
        sleep $((seconds / 2))
        for device in mousepad headset; do
            env XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/cfg" XDG_DATA_HOME="$home/data" \
                KORVALIS_SIM_SOCKET="$home/run/sim.sock" timeout 60 "$ctl" lighting "$device" --effect static >/dev/null 2>&1 || true
        done
        sleep $((seconds - seconds / 2))
    else
        sleep "$seconds"
    fi
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    kill "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
done

python3 - "$app" "$out" "$work"/run*.out <<'PY'
import re, sys
app, out, profiles = sys.argv[1], sys.argv[2], sys.argv[3:]
# callgrind names an object or function in full once, then by its number alone.
name_line = re.compile(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$")
symbols = set()
for profile in profiles:
    objects, functions, current = {}, {}, None
    with open(profile, errors="replace") as f:
        for line in f:
            m = name_line.match(line.rstrip("\n"))
            if not m:
                continue
            kind, number, name = m.groups()
            table = objects if kind.endswith("ob") else functions
            if name:
                table[number] = name
            if kind == "ob":
                current = objects.get(number)
            elif kind == "fn" and current == app:
                symbols.add(functions[number])
# Addresses stand for code without a symbol (the PLT); they cannot be placed by name.
symbols = {s for s in symbols if not s.startswith("0x") and s != "(below main)"}
symbols.add("_start")  # callgrind counts it as "(below main)"
symbols = sorted(symbols)
with open(out, "w") as f:
    f.write("# The functions the desktop program runs from start until it rests, written by\n"
            "# scripts/startup-order.sh; the link places them first (see CMakeLists.txt beside it).\n")
    f.write("\n".join(symbols) + "\n")
print(f"{len(symbols)} functions -> {out}")
PY
