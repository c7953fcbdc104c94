#!/bin/bash
# Renders the macro panel against the simulated keyboard and mouse (offscreen), as a user would go
# through it: docs/screenshots/keyboard-macro-recording-<language>.png (a recording running, its
# stop button pulsing, the keys pressed so far as rows) and mouse-macros-<language>.png (the mouse
# page's macro tab).
#
#   scripts/macro-screenshots.sh [build folder] [output folder] [en|zh]
#
# The build folder must hold korvalis-control-center and korvalis-devsim.
set -euo pipefail
source "$(dirname "$0")/lib/screenshot-session.sh"
session_arguments "$@"
session_env=(KORVALIS_INPUT_CAPTURE=window)
start_session --keyboard cable --mouse cable
python3 - "$work/run/auto.sock" "$out" "$language" <<'PY'
import json, socket, sys, time
sock_path, out, language = sys.argv[1:4]
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM); s.connect(sock_path); f = s.makefile("rw")
def ask(**cmd):
    f.write(json.dumps(cmd) + "\n"); f.flush()
    answer = json.loads(f.readline())
    if not answer.get("ok"):
        raise SystemExit("%s: %s" % (cmd, answer))
    return answer
def click(name, window="MainWnd"):
    ask(cmd="click", window=window, control=name)
    time.sleep(0.2)
def snap(name, window="MainWnd"):
    path = "%s/%s-%s.png" % (out, name, language)
    ask(cmd="snapshot", window=window, path=path)
    print(path)
time.sleep(3)  # detection polls every 100 ms; the window settles its size shortly after
click("device_item_kb")
time.sleep(1)
click("macro_Op_tab")
click("macro_btn_name_add")
click("macro_btn_name_add")
click("macro_check_time")
click("macro_btn_starredio")
for code in (42, 30, 48, 46):  # Shift, A, B, C: each pressed and released
    ask(cmd="rawkey", window="MainWnd", code=code)
time.sleep(0.3)
snap("keyboard-macro-recording")
click("macro_btn_stopredio")
click("device_item_ms")
time.sleep(1)
click("macro_Op_tab")
click("macro_btn_name_add")
click("macro_inset_moveleftkey_btn")
click("macro_inset_moveupkey_btn")
time.sleep(0.3)
snap("mouse-macros")
ask(cmd="menu", window="MainWnd", item="exit")
PY
wait "$app_pid" 2>/dev/null || true
app_pid=""
