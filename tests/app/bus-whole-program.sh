#!/bin/sh
# The message bus of the running program: korvalis-ctl game-light flashes the shown keyboard's
# mode for five seconds (the keyboard's record shows it, then its own mode again), devices gives
# the program's device table, sync reaches the program; the program starts its audio companion,
# which connects to the bus and ends with the program. Without a program the commands say so.
#   bus-whole-program.sh <program> <korvalis-ctl> <devsim> <companion> <data folder>
set -eu
program=$1
ctl=$2
devsim=$3
companion=$4
data=$5
work=$(mktemp -d)
pid=""
simpid=""
trap 'kill $pid $simpid 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/config" "$work/data"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export QT_QPA_PLATFORM=offscreen KORVALIS_DATA_DIR="$data" LANG=en_US.UTF-8 KORVALIS_DEBUG=1
export KORVALIS_SIM_SOCKET="$work/devsim.sock" KORVALIS_AUDIO_CAPTURE="$companion"
"$devsim" serve --keyboard cable 2>"$work/devsim.log" &
simpid=$!
for _ in $(seq 50); do [ -S "$KORVALIS_SIM_SOCKET" ] && break; sleep 0.1; done
sock="$work/run/automation.sock"
KORVALIS_AUTOMATION="$sock" "$program" --hidden 2>"$work/app.log" &
pid=$!
python3 - "$sock" "$devsim" "$ctl" "$companion" <<'PY' || { tail -40 "$work/app.log"; exit 1; }
import json, os, socket, subprocess, sys, time
sock_path, devsim, ctl, companion = sys.argv[1:5]
bus = os.path.join(os.environ["XDG_RUNTIME_DIR"], "korvalis-control-center.bus")
end = time.time() + 15
while not os.path.exists(sock_path):
    assert time.time() < end, "the program did not start"
    time.sleep(0.05)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM); s.connect(sock_path); f = s.makefile("rw")
def ask(**cmd):
    f.write(json.dumps(cmd) + "\n"); f.flush()
    return json.loads(f.readline())
def controls(node):
    yield node
    for child in node.get("children", []):
        yield from controls(child)
def control(name):
    tree = ask(cmd="tree", window="MainWnd")["tree"]
    page = next((c for c in controls(tree) if c["class"] == "HalvorynKeyboardDevice"), tree)
    return next((c for c in controls(page) if c["name"] == name), None)
def mode_byte():
    out = subprocess.run([devsim, "dump"], capture_output=True, text=True, check=True).stdout
    return bytes.fromhex(json.loads(out)["devices"]["keyboard"]["parameters"])[1]
def run(*args):
    return subprocess.run([ctl, *args], capture_output=True, text=True)
def wait(what, done, seconds=10):
    end = time.time() + seconds
    while not done():
        assert time.time() < end, what
        time.sleep(0.1)
def companions():
    found = []
    for p in os.listdir("/proc"):
        try:
            words = open("/proc/%s/cmdline" % p, "rb").read().split(b"\0")
        except OSError:
            continue
        if words and words[0].decode(errors="replace") == companion and bus.encode() in words:
            found.append(int(p))
    return found

wait("the keyboard page", lambda: (control("device_key_light") or {}).get("visible"))
wait("the keyboard is read", lambda: (control("keyboard_onboard_profile") or {"text": ""})["text"].endswith(": 0"))
assert os.stat(bus).st_mode & 0o777 == 0o600, oct(os.stat(bus).st_mode)

# The companion was started hidden, on this program's bus, and only once.
wait("the audio companion runs", lambda: len(companions()) == 1)

r = run("--json", "devices")
assert r.returncode == 0, r.stderr
table = json.loads(r.stdout)
assert table["connected"] == 1 and table["shownDevice"] == "keyboard" and table["lightOwner"], table
assert any(s["device"] == "keyboard" and s["role"] == "command" and s["present"] for s in table["slots"]), table

before = mode_byte()
r = run("game-light", "0", "4")
assert r.returncode == 0, r.stderr
flashed = mode_byte()
assert flashed != before, "the keyboard shows the game's mode"
time.sleep(2)
assert mode_byte() == flashed, "for five seconds"
wait("the keyboard's own mode again", lambda: mode_byte() == before, seconds=6)

for args, code in ((("game-light", "0", "999"), 3), (("game-light", "9", "4"), 3), (("game-light", "0", "x"), 3),
                   (("game-light", "0"), 1)):
    r = run(*args)
    assert r.returncode == code, (args, r.returncode, r.stderr)
assert mode_byte() == before, "refused input changes nothing"

# sync reaches the program (what it then does is the same-mode button's business).
r = run("sync")
assert r.returncode in (0, 2, 3) and "not running" not in r.stderr, (r.returncode, r.stderr)

first = companions()
assert ask(cmd="menu", window="MainWnd", item="exit")["ok"]
wait("the companion ends with the program", lambda: not companions(), seconds=5)
print("message bus of the running program: ok")
PY
wait $pid
grep -q "message bus: KORVALISControlCenterAUDIORECORD connected" "$work/app.log" || {
  echo "the companion never connected to the bus"; tail -40 "$work/app.log"; exit 1; }
r=0
"$ctl" devices 2>"$work/ctl.err" || r=$?
[ "$r" -eq 2 ] && grep -q "not running" "$work/ctl.err" || { echo "without the program: exit $r"; cat "$work/ctl.err"; exit 1; }
echo "ok"
