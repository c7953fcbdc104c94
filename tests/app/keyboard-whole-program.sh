#!/bin/sh
# The real program and the real simulator: the keyboard on its cable is found and read, a profile
# switch made on the keyboard ("korvalis-devsim notify keyboard 0x1103") shows on the page, a
# polling rate chosen on the system tab lands in the keyboard's memory ("korvalis-devsim dump"),
# and the keyboard stays on the profile it switched to.
#   keyboard-whole-program.sh <program> <devsim> <data folder>
set -eu
program=$1
devsim=$2
data=$3
work=$(mktemp -d)
pid=""
simpid=""
trap 'kill $pid $simpid 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/config" "$work/data"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export QT_QPA_PLATFORM=offscreen KORVALIS_DATA_DIR="$data" LANG=en_US.UTF-8
export KORVALIS_SIM_SOCKET="$work/devsim.sock"
"$devsim" serve --keyboard cable 2>"$work/devsim.log" &
simpid=$!
for _ in $(seq 50); do [ -S "$KORVALIS_SIM_SOCKET" ] && break; sleep 0.1; done
sock="$work/run/automation.sock"
KORVALIS_AUTOMATION="$sock" "$program" 2>"$work/app.log" &
pid=$!
python3 - "$sock" "$devsim" <<'PY'
import json, os, socket, subprocess, sys, time
sock_path, devsim = sys.argv[1:3]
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
def shown(name):
    for c in controls(ask(cmd="tree", window="MainWnd")["tree"]):
        if c["name"] == name and c["visible"]:
            return c
    return None
def dump():
    out = subprocess.run([devsim, "dump"], capture_output=True, text=True, check=True).stdout
    return json.loads(out)["devices"]["keyboard"]
def wait(what, done, seconds=10):
    end = time.time() + seconds
    while not done():
        assert time.time() < end, what
        time.sleep(0.1)
wait("the keyboard page", lambda: shown("device_key_light") is not None)
assert ask(cmd="click", window="MainWnd", control="system_Op_tab")["ok"]
wait("the keyboard is read", lambda: (shown("keyboard_onboard_profile") or {"text": ""})["text"].endswith(": 0"))
subprocess.run([devsim, "notify", "keyboard", "0x1103"], check=True, capture_output=True)
wait("profile 3 on the page",
     lambda: (shown("keyboard_onboard_profile") or {"text": ""})["text"].endswith(": 3"))
assert ask(cmd="click", window="MainWnd", control="polling_rate_option_2")["ok"]
wait("polling rate in profile 3's record", lambda: dump()["keyboardRecords"][3]["pollingRate"] == 2)
kb = dump()
assert kb["activeProfile"] == 3, kb["activeProfile"]
assert kb["keyboardRecords"][0]["pollingRate"] == 0, "profile 0 untouched"
assert ask(cmd="menu", window="MainWnd", item="exit")["ok"]
print("keyboard whole program: ok")
PY
wait $pid
