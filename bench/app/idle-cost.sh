#!/bin/sh
# Whole-program idle cost of the desktop program, two builds side by side in one run (run by
# hand; it takes about 2 × 5 × seconds per round):
#   bench/app/idle-cost.sh BEFORE_PROGRAM AFTER_PROGRAM [seconds=60] [rounds=1] [empty-window]
# For each round and each case the two programs run in turn under the same conditions: Xvfb at
# 1920x1080, korvalis-devsim serving the devices, a fresh user folder. Cases:
#   kbms-shown   keyboard and mouse (lighting runs on the devices), window shown, keyboard page
#   kbms-hidden  the same with the window hidden
#   all-shown    all four devices (pad and headset lit by host frames), window shown
#   all-hidden   the same, hidden
#   all-static   all four, window shown, the pad's and headset's effect set to static through
#                korvalis-ctl (a frame equal to the last one sent is not sent again)
# Figures per run, from /proc/<pid>/stat and /proc/<pid>/task/*/status: CPU in % of one core,
# context switches per second (all threads), resident memory at the end. Start-up: time from
# launch until the window is shown and answers, and the empty Qt window's time to its first
# paint (when its program is given) in the same run. Medians over rounds are printed last.
set -eu
before=$(realpath "$1")
after=$(realpath "$2")
seconds=${3:-60}
rounds=${4:-1}
empty=${5:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
devsim=${KORVALIS_DEVSIM:-$root/build/apps/korvalis-devsim/korvalis-devsim}
ctl=${KORVALIS_CTL:-$root/build/apps/korvalis-ctl/korvalis-ctl}
work=$(mktemp -d)
display=:$((90 + $$ % 100))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb KORVALIS_DATA_DIR="$root/data"
python3 - "$before" "$after" "$seconds" "$rounds" "$devsim" "$work" "$empty" "$ctl" <<'PY'
import json, os, socket, statistics, subprocess, sys, time
before, after, seconds, rounds, devsim, work, empty, ctl = sys.argv[1:9]
seconds, rounds = float(seconds), int(rounds)
tick = os.sysconf("SC_CLK_TCK")

def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick

def switches(pid):
    # Per thread: the kernel counts context switches per task, and a thread that ends takes its
    # count with it, so the caller adds up each thread's growth between samples instead.
    counts = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            total = 0
            for line in open("/proc/%d/task/%s/status" % (pid, task)):
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
            counts[task] = total
        except OSError:
            pass
    return counts

def switches_over(pid, seconds):
    grown, last = 0, switches(pid)
    end = time.time() + seconds
    while time.time() < end:
        time.sleep(min(1.0, max(0.0, end - time.time())))
        now = switches(pid)
        grown += sum(max(0, n - last.get(t, 0)) for t, n in now.items())
        last = now
    return grown

def rss_mib(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024.0

def run(program, case):
    home = os.path.join(work, "run-%d" % time.monotonic_ns())
    for sub in ("run", "config", "data"):
        os.makedirs(os.path.join(home, sub))
    os.chmod(os.path.join(home, "run"), 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=home + "/run", XDG_CONFIG_HOME=home + "/config",
               XDG_DATA_HOME=home + "/data", KORVALIS_AUTOMATION=home + "/run/a.sock",
               KORVALIS_SIM_SOCKET=home + "/run/sim.sock")
    devices = ["--keyboard", "cable", "--mouse", "cable"] if case.startswith("kbms") else ["--all"]
    sim = subprocess.Popen([devsim, "serve"] + devices, env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    while not os.path.exists(home + "/run/sim.sock"):
        time.sleep(0.01)
    start = time.time()
    prog = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not os.path.exists(home + "/run/a.sock"):
            time.sleep(0.002)
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(home + "/run/a.sock")
        f = s.makefile("rw")
        def ask(**cmd):
            f.write(json.dumps(cmd) + "\n"); f.flush(); return json.loads(f.readline())
        while not ask(cmd="state").get("visible"):
            time.sleep(0.002)
        shown_ms = (time.time() - start) * 1000
        time.sleep(3.0)  # devices found and read, window fitted
        if case == "all-static":
            for device in ("mousepad", "headset"):
                subprocess.run([ctl, "lighting", device, "--effect", "static"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
            time.sleep(1.0)
        if not case.endswith(("shown", "static")):
            ask(cmd="post", msg=1025, wparam=0, lparam=514)  # the tray icon's click hides it
            time.sleep(1.0)
        c0, t0 = cpu_seconds(prog.pid), time.time()
        grown = switches_over(prog.pid, seconds)
        c1, t1 = cpu_seconds(prog.pid), time.time()
        rss = rss_mib(prog.pid)
        ask(cmd="menu", item="exit")
        prog.wait(timeout=10)
    finally:
        if prog.poll() is None:
            prog.kill()
        sim.terminate()
        sim.wait()
    return {"cpu": 100.0 * (c1 - c0) / (t1 - t0), "cs": grown / (t1 - t0), "rss": rss, "shown": shown_ms}

def empty_paint_ms():
    start = time.time()
    subprocess.run([empty], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.time() - start) * 1000

cases = ["kbms-shown", "kbms-hidden", "all-shown", "all-hidden", "all-static"]
results = {(p, c): [] for p in ("before", "after") for c in cases}
empties = []
for r in range(rounds):
    for case in cases:
        for name, program in (("before", before), ("after", after)):
            figures = run(program, case)
            results[(name, case)].append(figures)
            if empty:
                empties.append(empty_paint_ms())
            print("round %d %-11s %-6s cpu %6.2f %%  switches %7.0f/s  rss %5.1f MiB  shown after %4.0f ms"
                  % (r + 1, case, name, figures["cpu"], figures["cs"], figures["rss"], figures["shown"]), flush=True)

print("\nmedians over %d round(s), %d s each" % (rounds, seconds))
print("%-11s %-6s %8s %11s %9s %9s" % ("case", "build", "cpu %", "switches/s", "rss MiB", "shown ms"))
for case in cases:
    for name in ("before", "after"):
        rows = results[(name, case)]
        med = {k: statistics.median(row[k] for row in rows) for k in ("cpu", "cs", "rss", "shown")}
        print("%-11s %-6s %8.2f %11.0f %9.1f %9.0f" % (case, name, med["cpu"], med["cs"], med["rss"], med["shown"]))
if empties:
    print("empty Qt window, start to first paint: median %.0f ms over %d runs" % (statistics.median(empties), len(empties)))
PY
