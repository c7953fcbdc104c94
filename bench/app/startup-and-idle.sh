#!/bin/sh
# Whole-program costs of the desktop program under Qt's offscreen platform:
#   - time from process start until the main window is up and answering (first frame painted),
#   - resident memory of the idle program with its window hidden,
#   - CPU time used while idle and hidden over a period (default 60 s).
#   bench/app/startup-and-idle.sh <program> [seconds]
set -eu
program=$1
seconds=${2:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/config" "$work/data"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export QT_QPA_PLATFORM=offscreen KORVALIS_DATA_DIR="$root/data" KORVALIS_AUTOMATION="$work/run/a.sock"
start=$(date +%s.%N)
"$program" 2>"$work/program.log" &
pid=$!
python3 - "$work/run/a.sock" "$pid" "$start" "$seconds" <<'PY'
import json, os, socket, sys, time
sock_path, pid, start, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
while not os.path.exists(sock_path):
    time.sleep(0.002)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM); s.connect(sock_path); f = s.makefile("rw")
def ask(**cmd):
    f.write(json.dumps(cmd) + "\n"); f.flush(); return json.loads(f.readline())
while not ask(cmd="state")["visible"]:
    time.sleep(0.002)
first = time.time() - start
print("start to first frame: %.0f ms" % (first * 1000))
time.sleep(0.5)                                     # the window fit runs 100 ms after start-up
ask(cmd="post", msg=1025, wparam=0, lparam=514)     # the tray icon's click hides the window
time.sleep(1.0)
assert not ask(cmd="state")["visible"]
tick = os.sysconf("SC_CLK_TCK")
def cpu():
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick
def rss():
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
c0 = cpu()
time.sleep(seconds)
used = cpu() - c0
print("resident memory, idle and hidden: %d KiB" % rss())
print("CPU idle and hidden over %d s: %.2f s (%.3f %%)" % (seconds, used, 100.0 * used / seconds))
ask(cmd="menu", item="exit")
PY
wait $pid || { echo "the program ended with $?:"; tail -20 "$work/program.log"; exit 1; }
