#!/bin/sh
# The real program and the real simulator with all four devices: on the lighting tab of each
# device page an effect (the mode drop-down and the arrow keys), a colour (typed into the edits)
# and a speed (a click on the slider) are chosen, and the device's settings record in
# "korvalis-devsim dump" holds their codes.
#   lighting-whole-program.sh <program> <devsim> <data folder>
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
"$devsim" serve --keyboard cable --mouse cable --mousepad --headset 2>"$work/devsim.log" &
simpid=$!
for _ in $(seq 50); do [ -S "$KORVALIS_SIM_SOCKET" ] && break; sleep 0.1; done
sock="$work/run/automation.sock"
KORVALIS_DEBUG=1 KORVALIS_AUTOMATION="$sock" "$program" 2>"$work/app.log" &
pid=$!
status=0
python3 - "$sock" "$devsim" <<'PY' || status=$?
import json, os, socket, subprocess, sys, time
sock_path, devsim = sys.argv[1:3]
end = time.time() + 15
while not os.path.exists(sock_path):
    assert time.time() < end, "the program did not start"
    time.sleep(0.05)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM); s.connect(sock_path); f = s.makefile("rw")
def ask(**cmd):
    cmd.setdefault("window", "MainWnd")
    f.write(json.dumps(cmd) + "\n"); f.flush()
    return json.loads(f.readline())
def controls(node):
    yield node
    for child in node.get("children", []):
        yield from controls(child)
def shown(name):
    for c in controls(ask(cmd="tree")["tree"]):
        if c["name"] == name and c["visible"]:
            return c
    return None
def dump(kind):
    out = subprocess.run([devsim, "dump"], capture_output=True, text=True, check=True).stdout
    device = json.loads(out)["devices"][kind]
    return device["keyboardRecords"][device["activeProfile"]] if kind == "keyboard" else device["lightRecord"]
def wait(what, done, seconds=30):
    end = time.time() + seconds
    while not done():
        assert time.time() < end, what
        time.sleep(0.1)
def fill(edit, text):
    # A click puts the caret at the end; the old digits go first. The next click elsewhere
    # takes the focus away and the editor reads the field.
    assert ask(cmd="type", control=edit, text="")["ok"], edit
    for _ in range(4):
        ask(cmd="key", key="backspace")
    assert ask(cmd="type", control=edit, text=text)["ok"]

DOWN = 0x28
UP = 0x26
# device, strip item, the effect chosen (its place in the drop-down) and its code, its name
cases = [("keyboard", "device_item_kb", 6, 6, "Static"),
         ("mouse", "device_item_ms", 3, 3, "Static"),
         ("mousepad", "device_item_hard_mp", 3, 3, "Static"),
         ("headset", "device_item_hd", 4, 4, "Flash")]
for kind, item, mode, code, name in cases:
    wait("the strip item of the " + kind, lambda: shown(item) is not None)
    assert ask(cmd="click", control=item)["ok"]
    wait("the lighting tab of the " + kind, lambda: shown("light_combo_modeSelect") is not None)
    time.sleep(0.5)  # the page reads the device first
    # The drop-down opens on the click; escape closes it and leaves the keys to it.
    assert ask(cmd="click", control="light_combo_modeSelect")["ok"]
    ask(cmd="key", key="escape")
    for _ in range(40):
        ask(cmd="key", key=UP)
    for _ in range(mode):
        ask(cmd="key", key=DOWN)
    wait(kind + ": the effect shown", lambda: shown("light_combo_modeSelect")["text"] == name)
    fill("deng_edit_R", "300")
    fill("deng_edit_G", "16")
    fill("deng_edit_B", "")
    assert ask(cmd="click", control="deng_speed_slider")["ok"]  # the middle: speed 2
    wait(kind + ": the fields show what is stored",
         lambda: (shown("deng_edit_R")["text"], shown("deng_edit_B")["text"]) == ("255", "0"))
    want = {"effect": code, "colour": "ff1000", "colourful": 0, "speed": 2}
    def written():
        record = dump(kind)
        return all(record[k] == v for k, v in want.items())
    wait(kind + ": the record holds the choice " + str(want) + ", not " + str(dump(kind)), written)
    print(kind, dump(kind))
assert ask(cmd="menu", item="exit")["ok"]
print("lighting whole program: ok")
PY
if [ "$status" -ne 0 ]; then
    echo "--- the program's last lines" >&2
    tail -n 40 "$work/app.log" >&2
    exit "$status"
fi
wait $pid
