#!/bin/bash
# Renders the lighting tab of every device page against simulated devices (offscreen), each in an
# effect that shows how the panel follows it: docs/screenshots/lighting-<shot>-<language>.png
#   keyboard-static    the keyboard in a single-colour effect, a colour typed in
#   keyboard-music     the keyboard's music lighting: its mode drop-down and the music colours
#   keyboard-custom    per-key colours, every key lit: the custom group and the whole-board buttons
#   mouse-spectrum     the mouse in a self-colouring effect: the colour parts dimmed
#   mousepad-static    the pad with a preset colour, speed and colour cycling dimmed
#   mousepad-ripple    the pad's pair ripple running across its pairs of lights
#   headset-flash      the headset flashing, direction dimmed
#   headset-wave       the headset's wave running over its lights
#
#   scripts/lighting-screenshots.sh [build folder] [output folder] [en|zh]
set -euo pipefail

source "$(dirname "$0")/lib/screenshot-session.sh"
session_arguments "$@"
start_session --keyboard cable --mouse cable --mousepad --headset
sleep 3 # detection, and the window settling its size

python3 - "$work/run/auto.sock" "$out" "$language" <<'PY'
import json, socket, sys, time
sock_path, out, language = sys.argv[1:4]
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM); s.connect(sock_path); f = s.makefile("rw")
def ask(**cmd):
    cmd.setdefault("window", "MainWnd")
    f.write(json.dumps(cmd) + "\n"); f.flush()
    answer = json.loads(f.readline())
    assert answer.get("ok"), (cmd, answer)
    return answer
def choose(combo, index):
    # The click opens the drop-down; escape closes it and leaves the arrow keys to the combo.
    ask(cmd="click", control=combo)
    ask(cmd="key", key="escape")
    for _ in range(40):
        ask(cmd="key", key=0x26)
    for _ in range(index):
        ask(cmd="key", key=0x28)
def fill(edit, text):
    ask(cmd="type", control=edit, text="")
    for _ in range(4):
        ask(cmd="key", key="backspace")
    ask(cmd="type", control=edit, text=text)
def page(item):
    ask(cmd="click", control=item)
    time.sleep(1)
# The pictures follow the lighting only while the pointer is over the window (0x2A1: it came in).
ask(cmd="post", msg=0x2A1)
def shoot(name):
    ask(cmd="click", control="deng_light_slider")  # leaves the last edit
    time.sleep(0.8)
    path = f"{out}/lighting-{name}-{language}.png"
    ask(cmd="snapshot", path=path)
    print(path)

page("device_item_kb")
choose("light_combo_modeSelect", 6)
fill("deng_edit_R", "40"); fill("deng_edit_G", "170"); fill("deng_edit_B", "255")
shoot("keyboard-static")
choose("light_combo_modeSelect", 29)
choose("light_combo_audiomodeSelect", 1)
shoot("keyboard-music")
choose("light_combo_modeSelect", 20)
ask(cmd="click", control="custom_bright_color_btn")
shoot("keyboard-custom")

page("device_item_ms")
choose("light_combo_modeSelect", 1)
shoot("mouse-spectrum")

page("device_item_hard_mp")
choose("light_combo_modeSelect", 3)
ask(cmd="click", control="color_option_3")
shoot("mousepad-static")
choose("light_combo_modeSelect", 7)
shoot("mousepad-ripple")

page("device_item_hd")
choose("light_combo_modeSelect", 4)
ask(cmd="click", control="color_option_6")
shoot("headset-flash")
choose("light_combo_modeSelect", 0)
shoot("headset-wave")
ask(cmd="menu", item="exit")
PY
wait "$app_pid" 2>/dev/null || true
app_pid=""
