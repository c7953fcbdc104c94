#!/bin/bash
# Renders the keyboard page playing music lighting against the simulated keyboard (offscreen):
# docs/screenshots/keyboard-audio-<language>.png — effect 29 chosen on the lighting tab, level
# frames sent to the main window as the audio companion sends them (copy-data kind 1, through
# the automation socket), the key picture drawing the columns and the music panel's level
# display showing the bands.
#
#   scripts/audio-screenshots.sh [build folder] [output folder] [en|zh] [audio mode 0-6]
set -euo pipefail
source "$(dirname "$0")/lib/screenshot-session.sh"
session_arguments "$@"
mode=${4:-0}
start_session --keyboard cable
sleep 3 # detection, then the window settles its size

python3 - "$work/run/auto.sock" "$out/keyboard-audio-$language.png" "$mode" <<'PY'
import json, math, socket, sys, time
sock_path, png, mode = sys.argv[1], sys.argv[2], int(sys.argv[3])
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sock_path)
f = s.makefile("rw")
def ask(**cmd):
    f.write(json.dumps(cmd) + "\n"); f.flush()
    answer = json.loads(f.readline())
    if not answer.get("ok"):
        raise SystemExit("%s: %s" % (cmd, answer))
    return answer
ask(cmd="click", window="MainWnd", control="device_item_kb")
time.sleep(0.5)
ask(cmd="select", window="MainWnd", control="light_combo_modeSelect", index=29)
time.sleep(0.3)
ask(cmd="select", window="MainWnd", control="light_combo_audiomodeSelect", index=mode)
ask(cmd="hover", window="MainWnd", control="device_key_light")
# Level frames as the companion sends them: each value swings between +s/2 and -s/2, so the
# change the window measures is s, and the band means settle near 4s/3 — a spectrum that falls
# off towards the high bands and moves a little from frame to frame.
for t in range(60):
    frame = []
    for band in range(100):
        s = 1800 * math.exp(-band / 7.0) * (0.75 + 0.25 * math.sin(t * 0.5 + band * 0.9))
        frame += [int(s / 2) if t % 2 else -int(s / 2)] * 5
    ask(cmd="copydata", window="MainWnd", kind=1, values=frame[:500])
    time.sleep(0.03)
time.sleep(0.1)
ask(cmd="snapshot", window="MainWnd", path=png)
print(png)
PY
