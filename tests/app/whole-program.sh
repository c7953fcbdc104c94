#!/bin/sh
# The real program under Qt's offscreen platform, driven through its automation socket:
# start-up with the title and fitted size, a second copy that wakes the first and ends with 0
# within a second, "closebtn", the tray menu's "exit" and the exit code; --exit-after-first-paint.
#   whole-program.sh <program> <data folder>
set -eu
program=$1
data=$2
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/config" "$work/data"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export QT_QPA_PLATFORM=offscreen KORVALIS_DATA_DIR="$data" LANG=en_US.UTF-8 KORVALIS_DEBUG=1
sock="$work/run/automation.sock"
KORVALIS_AUTOMATION="$sock" "$program" 2>"$work/first.log" &
pid=$!
python3 - "$sock" "$program" <<'PY'
import json, os, socket, subprocess, sys, time
sock_path, program = sys.argv[1:3]
end = time.time() + 15
while not os.path.exists(sock_path):
    assert time.time() < end, "the program did not start"
    time.sleep(0.05)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM); s.connect(sock_path); f = s.makefile("rw")
def ask(**cmd):
    f.write(json.dumps(cmd) + "\n"); f.flush()
    return json.loads(f.readline())
assert oct(os.stat(sock_path).st_mode & 0o777) == "0o600", "automation socket must be private"
time.sleep(0.5)
state = ask(cmd="state")
assert state["visible"], state
r = state["rect"]
# Offscreen screens are 800 x 600: the fit rule gives DPI 96 and 1000 x 640.
assert (r[2] - r[0], r[3] - r[1]) == (1000, 640), r
assert state["dpi"] == 96, state
assert ask(cmd="click", control="nodevice_ok_btn")["ok"]
time.sleep(0.2)
state = ask(cmd="state")
# To the tray, or without one (as here) to the task bar, so that it can be brought back.
assert not state["visible"] or state["minimized"], "nodevice_ok_btn puts the window away"
# A second copy: ends with 0 within a second and brings the first one back.
t0 = time.time()
rc = subprocess.run([program], env=dict(os.environ, KORVALIS_AUTOMATION=""), timeout=5).returncode
took = time.time() - t0
assert rc == 0, rc
assert took < 1.0, took
time.sleep(0.2)
state = ask(cmd="state")
assert state["visible"] and not state["minimized"], "the first copy came back"
# The tray menu's exit ends the program.
assert ask(cmd="menu", item="exit")["ok"]
print("second copy took %.3f s" % took)
PY
wait $pid
rc=$?
grep -q "软件标示 " "$work/first.log" || { echo "the first copy did not log the wake-up"; exit 1; }
[ $rc -eq 0 ] || { echo "exit code $rc"; exit 1; }
# The start-up timing aid: ends by itself once the window has painted, with 0.
timeout 20 "$program" --exit-after-first-paint 2>"$work/paint.log" || { echo "--exit-after-first-paint: $?"; exit 1; }
echo "whole program: ok"
