#!/bin/sh
# The real program and the real simulator with the mouse on its receiver: on the mouse page's
# system tab a bullet of the third gun is edited (direction check, typed distances and pause,
# a distance above what the mouse takes) and written with the editor's button; the mouse's shoot
# memory in "korvalis-devsim dump" then holds the four patterns with that bullet's codes.
#   recoil-whole-program.sh <program> <devsim> <data folder> [screenshot folder]
# With a screenshot folder the tab is also saved as mouse-recoil-<lang>.png there, in English and in
# Simplified Chinese.
set -eu
program=$1
devsim=$2
data=$3
shots=${4:-}
work=$(mktemp -d)
pid=""
simpid=""
trap 'kill $pid $simpid 2>/dev/null || true; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen KORVALIS_DATA_DIR="$data"
export KORVALIS_SIM_SOCKET="$work/devsim.sock"
"$devsim" serve --mouse receiver 2>"$work/devsim.log" &
simpid=$!
for _ in $(seq 50); do [ -S "$KORVALIS_SIM_SOCKET" ] && break; sleep 0.1; done

run() { # language tag, LANG value, whether to check the memory
    home="$work/$1"
    mkdir -p "$home/run" "$home/config" "$home/data"
    chmod 700 "$home/run"
    sock="$home/run/automation.sock"
    env XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
        LANG="$2" LC_ALL= LC_MESSAGES= KORVALIS_DEBUG=1 KORVALIS_AUTOMATION="$sock" \
        "$program" 2>"$work/app-$1.log" &
    pid=$!
    status=0
    python3 - "$sock" "$devsim" "$shots" "$1" "$3" <<'PY' || status=$?
import json, os, socket, subprocess, sys, time
sock_path, devsim, shots, tag, check = sys.argv[1:6]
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
def wait(what, done, seconds=30):
    end = time.time() + seconds
    while not done():
        assert time.time() < end, what
        time.sleep(0.1)
def fill(edit, text):
    assert ask(cmd="type", control=edit, text="")["ok"], edit
    for _ in range(6):
        ask(cmd="key", key="backspace")
    assert ask(cmd="type", control=edit, text=text)["ok"]
def shoot_memory():
    out = subprocess.run([devsim, "dump"], capture_output=True, text=True, check=True).stdout
    return bytes.fromhex(json.loads(out)["devices"]["mouse"]["shoot"])

wait("the mouse's strip item", lambda: shown("device_item_ms") is not None)
assert ask(cmd="click", control="device_item_ms")["ok"]
wait("the mouse page", lambda: shown("system_Op_tab") is not None)
time.sleep(0.5)  # the page reads the mouse first
assert ask(cmd="click", control="system_Op_tab")["ok"]
wait("the recoil editor", lambda: shown("bullet_x_eidt") is not None)
assert ask(cmd="click", control="shoot_gun_op_2")["ok"]
assert ask(cmd="click", control="bullet_op_4")["ok"]
wait("bullet 5 chosen", lambda: shown("bullet_select_index")["text"] == "5")
assert ask(cmd="click", control="bullet_x_check")["ok"]  # the other direction
fill("bullet_x_eidt", "12")
fill("bullet_y_eidt", "30")
fill("bullet_delay_eidt", "80")
assert ask(cmd="click", control="bullet_select_index")["ok"]  # the edit loses the focus
if check == "1":
    assert ask(cmd="click", control="shootdate_save_btn")["ok"]
    def written():
        m = shoot_memory()
        if m[0:4] != bytes([0xAA, 0x55, 0x68, 0x0B]):
            return False
        start = m[20] | m[21] << 8  # the third gun's record
        x = m[start + 4 + 4 * (6 * 4 + 2):][:4]  # bullet 5's moves: events 26 and 27
        y = m[start + 4 + 4 * (6 * 4 + 3):][:4]
        return x[0:2] == bytes([5, 0]) and x[3] == 12 and y == bytes([80, 0, y[2], 30]) and y[2] & 0x7F == 5
    wait("the shoot memory holds the block with the bullet", written)
    print("shoot memory:", shoot_memory()[:28].hex())
# A typed distance above what the mouse takes is held to 255.
fill("bullet_y_eidt", "300")
assert ask(cmd="click", control="bullet_select_index")["ok"]
wait("a typed 300 is held to 255", lambda: shown("bullet_y_eidt")["text"] == "255")
fill("bullet_y_eidt", "30")
assert ask(cmd="click", control="bullet_select_index")["ok"]
wait("30 stored again", lambda: shown("bullet_y_eidt")["text"] == "30")
if shots:
    os.makedirs(shots, exist_ok=True)
    path = os.path.join(shots, "mouse-recoil-%s.png" % tag)
    assert ask(cmd="snapshot", path=path)["ok"], path
    print("wrote", path)
assert ask(cmd="menu", item="exit")["ok"]
PY
    if [ "$status" -ne 0 ]; then
        echo "--- the program's last lines" >&2
        tail -n 40 "$work/app-$1.log" >&2
        exit "$status"
    fi
    wait $pid
    pid=""
}

run en en_US.UTF-8 1
if [ -n "$shots" ]; then
    run zh zh_CN.UTF-8 0
fi
echo "recoil whole program: ok"
