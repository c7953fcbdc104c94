#!/bin/sh
# The real program and the real simulator: on the keyboard page's macro tab a macro is added and
# key presses are recorded with the in-window capture at a constant 30 ms, then saved; the ".mac"
# file holds the four events. The macro is assigned to the "1" key and saved to the device: the
# simulated keyboard's macro memory holds the macro block byte for byte ("korvalis-devsim dump").
#   macro-whole-program.sh <program> <devsim> <data folder>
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
export KORVALIS_SIM_SOCKET="$work/devsim.sock" KORVALIS_INPUT_CAPTURE=window
"$devsim" serve --keyboard cable 2>"$work/devsim.log" &
simpid=$!
for _ in $(seq 50); do [ -S "$KORVALIS_SIM_SOCKET" ] && break; sleep 0.1; done
sock="$work/run/automation.sock"
KORVALIS_AUTOMATION="$sock" "$program" 2>"$work/app.log" &
pid=$!
python3 - "$sock" "$devsim" "$work/data/KORVALISControlCenter/keyboard" <<'PY'
import json, os, socket, subprocess, sys, time
sock_path, devsim, folder = sys.argv[1:4]
end = time.time() + 15
while not os.path.exists(sock_path):
    assert time.time() < end, "the program did not start"
    time.sleep(0.05)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM); s.connect(sock_path); f = s.makefile("rw")
def ask(**cmd):
    f.write(json.dumps(cmd) + "\n"); f.flush()
    return json.loads(f.readline())
def ok(**cmd):
    answer = ask(**cmd)
    assert answer.get("ok"), (cmd, answer)
    return answer
def controls(node):
    yield node
    for child in node.get("children", []):
        yield from controls(child)
def shown(name):
    answer = ask(cmd="tree", window="MainWnd")
    if not answer.get("ok"):
        return None
    for c in controls(answer["tree"]):
        if c["name"] == name and c["visible"]:
            return c
    return None
def wait(what, done, seconds=10):
    end = time.time() + seconds
    while True:
        value = done()
        if value:
            return value
        assert time.time() < end, what
        time.sleep(0.1)
def macro_memory():
    out = subprocess.run([devsim, "dump"], capture_output=True, text=True, check=True).stdout
    return json.loads(out)["devices"]["keyboard"]["macro"]
def macro_list():
    try:
        return json.load(open(os.path.join(folder, "macro.config"), encoding="utf-8"))["MacroInfo"]
    except (OSError, ValueError, KeyError):
        return []

wait("the keyboard page", lambda: shown("device_key_light") is not None)
ok(cmd="click", window="MainWnd", control="system_Op_tab")
wait("the keyboard is read", lambda: (shown("keyboard_onboard_profile") or {"text": ""})["text"].endswith(": 0"))
ok(cmd="click", window="MainWnd", control="macro_Op_tab")
wait("the macro tab", lambda: shown("macro_btn_name_add") is not None)
ok(cmd="click", window="MainWnd", control="macro_btn_name_add")
info = wait("macro.config lists the new macro", lambda: macro_list())
assert [m["MacroName"] for m in info] == ["macro_1"], info
wait("the action area", lambda: (shown("macro_btn_starredio") or {}).get("enabled"))

# A constant 30 ms between the recorded actions.
ok(cmd="click", window="MainWnd", control="macro_check_time")
ok(cmd="click", window="MainWnd", control="macro_fixed_time_edit")
for _ in range(4):
    ok(cmd="key", window="MainWnd", key="backspace")
ok(cmd="type", window="MainWnd", control="macro_fixed_time_edit", text="30")
wait("the delay typed", lambda: shown("macro_fixed_time_edit")["text"] == "30")
ok(cmd="click", window="MainWnd", control="macro_btn_starredio")
wait("recording", lambda: shown("macro_btn_stopredio") is not None)
assert not shown("DeviceProfileItem")["enabled"], "the profile bar waits while recording"
ok(cmd="rawkey", window="MainWnd", code=30)  # A, as X11 and Wayland report it minus 8
ok(cmd="rawkey", window="MainWnd", code=48)  # B
time.sleep(0.3)
ok(cmd="click", window="MainWnd", control="macro_btn_stopredio")
wait("the recording ends", lambda: shown("macro_btn_starredio") is not None)
assert shown("DeviceProfileItem")["enabled"]

path = os.path.join(folder, info[0]["Guid"] + ".mac")
doc = wait("the macro file", lambda: os.path.exists(path) and json.load(open(path, encoding="utf-8")))
assert doc["MacroName"] == "macro_1" and doc["Guid"] == info[0]["Guid"] and doc["Version"] == 64, doc
expected = [{"Action": a, "Button": b, "Type": 10, "Delay": "30"} for a, b in
            (("down", 4), ("up", 4), ("down", 5), ("up", 5))]
assert doc["Events"] == expected, doc["Events"]

# Assigned to the "1" key (page key 22) and saved to the keyboard.
ok(cmd="click", window="MainWnd", control="key_Op_tab")
ok(cmd="click", window="MainWnd", control="key_22")
wait("the key editor", lambda: shown("keyset_layout") is not None)
ok(cmd="select", window="MainWnd", control="keyset_function_combo", data="9")
wait("the macro list of the key editor", lambda: shown("keyset_macro_combo") is not None)
ok(cmd="select", window="MainWnd", control="keyset_macro_combo", index=0)
time.sleep(0.2)
ok(cmd="click", window="MainWnd", control="key_butt_prosave")
block = ("aa55" "2600" "0100" + "00" * 10 + "1200"        # L = 38, one macro, its record at 18
         "0400" "0000" "1e008a04" "1e000a04" "1e008a05" "1e000a05")
wait("the macro memory holds the block", lambda: macro_memory().startswith(block))
assert ask(cmd="menu", window="MainWnd", item="exit")["ok"]
print("macro whole program: ok")
PY
wait $pid
