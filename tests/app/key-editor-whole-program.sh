#!/bin/sh
# The real program and the real simulator: on the keyboard page's keys tab a key is chosen, a key
# press is captured from the window (as the window system delivers it, by its key code), saved and
# saved to the device: the simulated keyboard's key matrix holds the new code
# ("korvalis-devsim dump"). Then a write the keyboard refuses shows "message_text_7".
#   key-editor-whole-program.sh <program> <devsim> <data folder>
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
python3 - "$sock" "$devsim" "$data" <<'PY'
import json, os, re, socket, subprocess, sys, time
sock_path, devsim, data = sys.argv[1:4]
english = dict(re.findall(r'<Text id="([^"]*)">([^<]*)</Text>', open(os.path.join(data, "skin/lang/lan_en.xml"), encoding="utf-8").read()))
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
def shown(name, window="MainWnd"):
    answer = ask(cmd="tree", window=window)
    if not answer.get("ok"):
        return None
    for c in controls(answer["tree"]):
        if c["name"] == name and c["visible"]:
            return c
    return None
def matrix():
    out = subprocess.run([devsim, "dump"], capture_output=True, text=True, check=True).stdout
    hexes = json.loads(out)["devices"]["keyboard"]["keyMatrix"]
    return [hexes[i:i + 6] for i in range(0, len(hexes), 6)]
def wait(what, done, seconds=10):
    end = time.time() + seconds
    while not done():
        assert time.time() < end, what
        time.sleep(0.1)
def ok(**cmd):
    answer = ask(**cmd)
    assert answer.get("ok"), (cmd, answer)
    return answer

wait("the keyboard page", lambda: shown("device_key_light") is not None)
ok(cmd="click", window="MainWnd", control="system_Op_tab")
wait("the keyboard is read", lambda: (shown("keyboard_onboard_profile") or {"text": ""})["text"].endswith(": 0"))
before = matrix()
assert before.count("20001e") == 1, "the 1 key"
ok(cmd="click", window="MainWnd", control="key_Op_tab")
ok(cmd="click", window="MainWnd", control="key_22")
wait("the key editor", lambda: shown("keyset_layout") is not None)
ok(cmd="select", window="MainWnd", control="keyset_function_combo", data="6")
wait("the keyboard key tab", lambda: shown("keyset_keyboard_text_edit") is not None)
ok(cmd="click", window="MainWnd", control="keyset_keyboard_text_edit")  # the capture starts
time.sleep(0.3)
ok(cmd="rawkey", window="MainWnd", code=30)  # A, as X11 and Wayland report it minus 8
wait("the captured key's name", lambda: shown("keyset_keyboard_text_edit")["text"] == english["keyboard_key_A"])
wait("the key's new label", lambda: (shown("key_22") or {"text": ""})["text"] == english["keyboard_key_A"])
assert shown("key_butt_prosave")["enabled"], "an unsaved edit"
assert not shown("DeviceProfileItem")["enabled"], "the profile bar waits for the edit"
ok(cmd="click", window="MainWnd", control="key_butt_prosave")
wait("the key matrix holds A", lambda: matrix().count("200004") == before.count("200004") + 1)
after = matrix()
assert after.count("20001e") == 0, "the 1 key became A"
assert [a for a, b in zip(before, after) if a != b] == ["20001e"], "only that key changed"
wait("saved state", lambda: not shown("key_butt_prosave")["enabled"])

# The keyboard refuses the next key matrix: the user is told.
subprocess.run([devsim, "fault", "keyboard", "status-ff", "--code", "9"], check=True, capture_output=True)
ok(cmd="click", window="MainWnd", control="keyset_keyboard_text_edit")
time.sleep(0.3)
ok(cmd="rawkey", window="MainWnd", code=48)  # B
wait("B captured", lambda: shown("keyset_keyboard_text_edit")["text"] == english["keyboard_key_B"])
ok(cmd="click", window="MainWnd", control="key_butt_prosave")
wait("the failure message", lambda: shown("MessageText", "MsgWnd") is not None)
assert shown("MessageText", "MsgWnd")["text"] == english["message_text_7"], shown("MessageText", "MsgWnd")
ok(cmd="click", window="MsgWnd", control="confirm_btn")
assert ask(cmd="menu", window="MainWnd", item="exit")["ok"]
print("key editor whole program: ok")
PY
wait $pid
