#!/bin/sh
# korvalis-ctl while the program runs: the command goes to the program over its single-instance
# socket, so the device's page (keyboard, mouse, mouse pad) shows the change (backups and restores too) (automation tree), its profile document keeps it
# and the keyboard's record holds it ("korvalis-devsim dump"). A refused value reaches neither.
# The program is started as the session's autostart entry starts it ("--hidden"; no tray here, so
# minimised): the keyboard is opened without the window ever being shown.
#   ctl-while-running.sh <program> <korvalis-ctl> <devsim> <data folder>
set -eu
program=$1
ctl=$2
devsim=$3
data=$4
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
KORVALIS_AUTOMATION="$sock" "$program" --hidden 2>"$work/app.log" &
pid=$!
python3 - "$sock" "$devsim" "$ctl" <<'PY'
import json, os, socket, subprocess, sys, time
sock_path, devsim, ctl = sys.argv[1:4]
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
    # On the keyboard page: the mouse page has controls of the same names.
    tree = ask(cmd="tree", window="MainWnd")["tree"]
    page = next((c for c in controls(tree) if c["class"] == "HalvorynKeyboardDevice"), tree)
    for c in controls(page):
        if c["name"] == name:
            return c
    return None
def dump():
    out = subprocess.run([devsim, "dump"], capture_output=True, text=True, check=True).stdout
    return json.loads(out)["devices"]["keyboard"]
def run(*args):
    return subprocess.run([ctl, *args], capture_output=True, text=True)
def wait(what, done, seconds=10):
    end = time.time() + seconds
    while not done():
        assert time.time() < end, what
        time.sleep(0.1)
wait("the keyboard page", lambda: control("device_key_light") is not None and control("device_key_light")["visible"])
wait("the keyboard is read", lambda: (control("keyboard_onboard_profile") or {"text": ""})["text"].endswith(": 0"))
main = [w for w in ask(cmd="windows")["windows"] if w["class"] == "MainWnd"][0]
assert main["minimized"] or not main["visible"], main

r = run("report-rate", "keyboard", "250")
assert r.returncode == 0, r.stderr
option = control("polling_rate_option_2")
assert option is not None and option["selected"], option
assert not control("polling_rate_option_0")["selected"]
assert dump()["keyboardRecords"][0]["pollingRate"] == 2

r = run("lighting", "keyboard", "--effect", "static", "--colour", "ff8000", "--brightness", "3")
assert r.returncode == 0, r.stderr
params = bytes.fromhex(dump()["parameters"])
assert params[1] == 6 and params[2] == 3 and params[6:9] == bytes([0xff, 0x80, 0x00]), params[:27].hex()
assert params[22] == 2, "the report rate stays"
shown = json.loads(run("--json", "profile", "show", "keyboard").stdout)
assert shown["lighting"]["effect"] == "static" and shown["lighting"]["colour"] == "ff8000", shown
assert shown["reportRate"] == 250, shown

# A profile imported from outside and then used: the page's profile bar follows.
exported = os.path.join(os.environ["XDG_RUNTIME_DIR"], "exported.Json")
assert run("profile", "export", "keyboard", "profile1", exported).returncode == 0
r = run("profile", "import", "keyboard", exported)
assert r.returncode == 0, r.stderr
added = r.stdout.strip()
assert run("lighting", "keyboard", "--colour", "000000").returncode == 0
r = run("profile", "use", "keyboard", added)
assert r.returncode == 0, r.stderr
assert bytes.fromhex(dump()["parameters"])[6:9] == bytes([0xff, 0x80, 0x00]), "the used profile's colour"
tree = list(controls(ask(cmd="tree", window="MainWnd")["tree"]))
assert any(c.get("text") == added and c["visible"] for c in tree), "the profile bar shows " + added

# A key assignment goes through the page too: the keyboard key that carried A now carries B.
m = dump()["keyMatrix"]
a = next(k for k in range(0, len(m), 6) if m[k:k + 6] == "200004")
r = run("keymap", "keyboard", "A", "B")
assert r.returncode == 0, r.stderr
assert dump()["keyMatrix"][a:a + 6] == "200005", dump()["keyMatrix"][a:a + 6]

# Backup and restore go through the page's own link; after a restore the page shows what the
# keyboard holds again (here: the profile it plays).
backup = os.path.join(os.environ["XDG_RUNTIME_DIR"], "keyboard.backup")
r = run("backup", "keyboard", backup)
assert r.returncode == 0, r.stderr
saved = dump()
assert json.load(open(backup))["version"] == 2
# korvalis-ctl on its own (another runtime folder: no program to ask) writes the same file, once
# the page's own writes after the key assignment have settled.
alone = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(os.environ["XDG_RUNTIME_DIR"], "alone"))
os.makedirs(alone["XDG_RUNTIME_DIR"], mode=0o700)
direct = os.path.join(os.environ["XDG_RUNTIME_DIR"], "direct.backup")
for attempt in range(5):
    r = subprocess.run([ctl, "backup", "keyboard", direct], capture_output=True, text=True, env=alone)
    assert r.returncode == 0, r.stderr
    mine, theirs = json.load(open(backup)), json.load(open(direct))
    if mine == theirs:
        break
    time.sleep(0.5)
    assert run("backup", "keyboard", backup).returncode == 0
    saved = dump()
assert mine == theirs, ("the program and korvalis-ctl write one format",
                        {k: (mine.get(k), theirs.get(k)) for k in set(mine) | set(theirs) if mine.get(k) != theirs.get(k)})
subprocess.run([devsim, "notify", "keyboard", "0x1102"], check=True, capture_output=True)
wait("profile 2 on the page", lambda: (control("keyboard_onboard_profile") or {"text": ""})["text"].endswith(": 2"))
assert run("lighting", "keyboard", "--colour", "00ff00").returncode == 0
damaged = os.path.join(os.environ["XDG_RUNTIME_DIR"], "damaged.backup")
doc = json.load(open(backup))
doc["parameters"] = doc["parameters"][:-2] + ("00" if doc["parameters"][-2:] != "00" else "01")
json.dump(doc, open(damaged, "w"))
changed = dump()
r = run("restore", "keyboard", damaged)
assert r.returncode == 3 and "checksum" in r.stderr, (r.returncode, r.stderr)
assert dump()["parameters"] == changed["parameters"], "a damaged backup writes nothing"
r = run("restore", "keyboard", backup)
assert r.returncode == 0, r.stderr
restored = dump()
assert restored["parameters"] == saved["parameters"] and restored["keyMatrix"] == saved["keyMatrix"]
kept = json.load(open(backup))
page = 2 * 512 * kept["customGroup"]
assert restored["lightPages"][page:page + len(kept["customColours"])] == kept["customColours"], "the per-key colours restored"
wait("profile 0 on the page again", lambda: (control("keyboard_onboard_profile") or {"text": ""})["text"].endswith(": 0"))

# The mouse and the pad through their pages: the DPI edit and the report rate options show what
# was set, the devices' records hold it.
def page_control(cls, name):
    tree = ask(cmd="tree", window="MainWnd")["tree"]
    page = next((c for c in controls(tree) if c["class"] == cls), None)
    return next((c for c in controls(page) if c["name"] == name), None) if page else None
def parameters_of(kind):
    out = subprocess.run([devsim, "dump"], capture_output=True, text=True, check=True).stdout
    return bytes.fromhex(json.loads(out)["devices"][kind]["parameters"])
wait("the mouse is read", lambda: (page_control("HalvorynMouseDevice", "DPI_edit_0") or {"text": ""})["text"] == "800")
r = run("dpi", "mouse", "--stage", "2", "--value", "1650")
assert r.returncode == 0, r.stderr
assert page_control("HalvorynMouseDevice", "DPI_edit_1")["text"] == "1650"
record = parameters_of("mouse")
assert record[14 + 9 + 2] | record[14 + 9 + 3] << 8 == 1650 // 50, record[:66].hex()
r = run("dpi", "mouse", "--stage", "2", "--value", "1625")
assert r.returncode == 3 and "steps of 50" in r.stderr, (r.returncode, r.stderr)
assert page_control("HalvorynMouseDevice", "DPI_edit_1")["text"] == "1650"
r = run("report-rate", "mouse", "2000")
assert r.returncode == 0, r.stderr
assert page_control("HalvorynMouseDevice", "polling_rate_option_4")["selected"]
assert parameters_of("mouse")[11] == 4
wait("the pad's page", lambda: page_control("HalvorynMousePadDevice", "mousepad_device_key_light") is not None)
r = run("lighting", "mousepad", "--effect", "static", "--colour", "123456")
assert r.returncode == 0, r.stderr
assert parameters_of("mousepad")[6:9] == bytes([0x12, 0x34, 0x56]), parameters_of("mousepad")[:21].hex()
shown = json.loads(run("--json", "profile", "show", "mousepad").stdout)
assert shown["lighting"]["effect"] == "static" and shown["lighting"]["colour"] == "123456", shown

# The DPI answer is the mouse's write: a record the mouse refuses is an error (exit 2) that says
# so, though the page keeps the value typed.
def fault(*args):
    subprocess.run([devsim, "fault", "mouse", "cable", *args], check=True, capture_output=True)
fault("status-ff", "--code", "6", "--count", "4")
r = run("dpi", "mouse", "--stage", "3", "--value", "2000")
fault("clear")
assert r.returncode == 2 and "did not take the DPI" in r.stderr, (r.returncode, r.stderr)
assert page_control("HalvorynMouseDevice", "DPI_edit_2")["text"] == "2000"
r = run("dpi", "mouse", "--stage", "3", "--value", "2000")
assert r.returncode == 0, r.stderr
record = parameters_of("mouse")
assert record[14 + 18 + 2] | record[14 + 18 + 3] << 8 == 2000 // 50, record[:66].hex()

# A mouse key assignment goes through the mouse page: its key information list shows it and the
# mouse's matrix holds it.
def mouse_matrix():
    out = subprocess.run([devsim, "dump"], capture_output=True, text=True, check=True).stdout
    return json.loads(out)["devices"]["mouse"]["keyMatrix"]
back = mouse_matrix().find("100800")
r = run("keymap", "mouse", "back", "B")
assert r.returncode == 0, r.stderr
assert mouse_matrix()[back:back + 6] == "200005", mouse_matrix()
tree = ask(cmd="tree", window="MainWnd")["tree"]
page = next(c for c in controls(tree) if c["class"] == "HalvorynMouseDevice")
info = next(c for c in controls(page) if c["name"] == "device_setkeyinfo_list")
assert any(c.get("text") == "B" for c in controls(info)), "the key information list shows B"

# Backup and restore of the mouse and the pad go through their pages too; after a restore the
# pages show what the devices hold again.
for kind, change, shows in (
        ("mouse", ("dpi", "mouse", "--stage", "2", "--value", "3000"), ("DPI_edit_1", "1650")),
        ("mousepad", ("lighting", "mousepad", "--colour", "abcdef"), None),
        ("headset", ("lighting", "headset", "--colour", "fedcba"), None)):
    saved_file = os.path.join(os.environ["XDG_RUNTIME_DIR"], kind + ".backup")
    if kind == "headset":
        wait("the headset's page", lambda: page_control("HalvorynHS6533Device", "hs6533_device_key_light") is not None)
        assert run("lighting", "headset", "--colour", "0a0b0c").returncode == 0
    r = run("backup", kind, saved_file)
    assert r.returncode == 0, r.stderr
    assert json.load(open(saved_file))["device"] == kind
    kept = parameters_of(kind)
    assert run(*change).returncode == 0
    assert parameters_of(kind) != kept
    r = run("restore", kind, saved_file)
    assert r.returncode == 0, r.stderr
    assert parameters_of(kind)[:len(kept)] == kept, kind + " restored"
    if shows:
        cls = "HalvorynMouseDevice"
        wait("the mouse page shows the restored DPI", lambda: page_control(cls, shows[0])["text"] == shows[1])
shown = json.loads(run("--json", "profile", "show", "mousepad").stdout)
assert shown["lighting"]["colour"] == "123456", shown
# The headset's page took the restored document, not its own copy of the one before.
shown = json.loads(run("--json", "profile", "show", "headset").stdout)
assert shown["lighting"]["colour"] == "0a0b0c", shown
assert run("lighting", "headset", "--brightness", "1").returncode == 0
assert parameters_of("headset")[6:9] == bytes([0x0a, 0x0b, 0x0c]), "the page plays the restored colour"

before = dump()["parameters"]
r = run("lighting", "keyboard", "--brightness", "9")
assert r.returncode == 3, (r.returncode, r.stderr)
assert dump()["parameters"] == before
# A mouse that has left: the program says so (exit 2) and nothing is claimed done.
subprocess.run([devsim, "unplug", "mouse", "cable"], check=True, capture_output=True)
wait("the mouse page closes its link", lambda: run("dpi", "mouse", "--stage", "1", "--value", "800").returncode == 2)
r = run("dpi", "mouse", "--stage", "1", "--value", "800")
assert r.returncode == 2 and "no mouse is connected" in r.stderr, (r.returncode, r.stderr)
assert ask(cmd="menu", window="MainWnd", item="exit")["ok"]
print("korvalis-ctl while the program runs: ok")
PY
wait $pid
