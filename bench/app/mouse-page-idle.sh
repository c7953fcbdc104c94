#!/bin/sh
# What the mouse page costs while it is shown and nothing changes but its light picture (run by
# hand; about 4 × seconds):
#   bench/app/mouse-page-idle.sh PROGRAM [seconds=20]
# Xvfb at 1920x1080, korvalis-devsim serving the mouse on its cable, a fresh user folder. The
# mouse page is the only page; the pointer is moved over its picture, so that the light picture
# is painted. Cases, one after the other in the same run:
#   wave-shown     the default profile's lighting (colourful wave, speed 2: a frame every 18 ms)
#   static-shown   static lighting: nothing on the page changes
#   off-shown      lighting off
#   wave-hidden    the wave again, the window hidden in the tray
# Figures: context switches per second of the UI thread and of each other thread that woke more
# than once a second (by name and id; the program's own worker threads carry its name, and the
# light thread is the one that follows the effect's pace), and of the whole process, from
# /proc/<pid>/task/*/status.
set -eu
program=$(realpath "$1")
seconds=${2:-20}
root=$(cd "$(dirname "$0")/../.." && pwd)
devsim=${KORVALIS_DEVSIM:-$root/build/apps/korvalis-devsim/korvalis-devsim}
work=$(mktemp -d)
display=:$((90 + $$ % 100))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb KORVALIS_DATA_DIR="$root/data"
python3 - "$program" "$seconds" "$devsim" "$work" <<'PY'
import json, os, socket, subprocess, sys, time
program, seconds, devsim, home = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4]

def switches(pid):
    counts = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            total = 0
            for line in open("/proc/%d/task/%s/status" % (pid, task)):
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
            counts[int(task)] = total
        except OSError:
            pass
    return counts

for sub in ("run", "config", "data"):
    os.makedirs(os.path.join(home, sub))
os.chmod(os.path.join(home, "run"), 0o700)
env = dict(os.environ, XDG_RUNTIME_DIR=home + "/run", XDG_CONFIG_HOME=home + "/config",
           XDG_DATA_HOME=home + "/data", KORVALIS_AUTOMATION=home + "/run/a.sock",
           KORVALIS_SIM_SOCKET=home + "/run/sim.sock")
sim = subprocess.Popen([devsim, "serve", "--mouse", "cable"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
while not os.path.exists(home + "/run/sim.sock"):
    time.sleep(0.01)
prog = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    while not os.path.exists(home + "/run/a.sock"):
        time.sleep(0.01)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(home + "/run/a.sock")
    f = s.makefile("rw")
    def ask(**cmd):
        f.write(json.dumps(cmd) + "\n"); f.flush(); return json.loads(f.readline())
    while not ask(cmd="state").get("visible"):
        time.sleep(0.01)
    time.sleep(3.0)  # the mouse found and read, the window fitted
    ask(cmd="post", window="MainWnd", msg=0x02A1)  # the pointer is over the window
    ask(cmd="hover", window="MainWnd", control="mouse_device_key_light")

    def measure(case):
        time.sleep(1.0)
        before, t0 = switches(prog.pid), time.time()
        time.sleep(seconds)
        after, t1 = switches(prog.pid), time.time()
        rates = {t: (n - before.get(t, 0)) / (t1 - t0) for t, n in after.items()}
        ui = rates.get(prog.pid, 0.0)
        others = sorted(((r, t) for t, r in rates.items() if t != prog.pid and r > 1.0), reverse=True)
        def name(t):
            try:
                return open("/proc/%d/task/%d/comm" % (prog.pid, t)).read().strip()
            except OSError:
                return "?"
        print("%-13s total %7.1f/s  UI %6.1f/s  others: %s" % (
            case, sum(rates.values()), ui,
            ", ".join("%s/%d: %.1f/s" % (name(t), t, r) for r, t in others) or "none"), flush=True)

    measure("wave-shown")
    ask(cmd="select", window="MainWnd", control="light_combo_modeSelect", index=3)
    measure("static-shown")
    ask(cmd="select", window="MainWnd", control="light_combo_modeSelect", index=8)
    measure("off-shown")
    ask(cmd="select", window="MainWnd", control="light_combo_modeSelect", index=0)
    ask(cmd="post", window="MainWnd", msg=1025, wparam=0, lparam=514)  # the tray icon's click hides the window
    measure("wave-hidden")
    ask(cmd="menu", window="MainWnd", item="exit")
    prog.wait(timeout=10)
finally:
    if prog.poll() is None:
        prog.kill()
    sim.terminate()
    sim.wait()
PY
