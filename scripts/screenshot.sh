#!/bin/sh
# Renders the main, message (also with the keyboard's focus ring) and about windows in English and Simplified Chinese to PNG files,
# driving the real program through its automation socket.
#
#   scripts/screenshot.sh [build folder] [output folder] [--xvfb]
#
# Under Qt's offscreen platform by default; with --xvfb under a virtual X server (1920 × 1080,
# so the window fit picks its high-DPI size).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
out=${2:-"$root/docs/screenshots"}
mode=${3:-offscreen}
program="$build/apps/korvalis-control-center/korvalis-control-center"
[ -x "$program" ] || { echo "screenshot.sh: build the program first ($program)" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

shoot() { # language tag, LANG value
    tag=$1
    home="$work/$tag"
    mkdir -p "$home/run" "$home/config" "$home/data"
    chmod 700 "$home/run"
    sock="$home/run/automation.sock"
    env XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
        LANG="$2" LC_ALL= LC_MESSAGES= KORVALIS_AUTOMATION="$sock" KORVALIS_DATA_DIR="$root/data" \
        $launcher "$program" &
    pid=$!
    python3 - "$sock" "$out" "$tag" <<'PY'
import json, os, socket, sys, time
sock_path, out, tag = sys.argv[1:4]
deadline = time.time() + 15
while not os.path.exists(sock_path):
    if time.time() > deadline:
        sys.exit("no automation socket")
    time.sleep(0.05)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sock_path)
f = s.makefile("rw")
def ask(**cmd):
    f.write(json.dumps(cmd) + "\n"); f.flush()
    answer = json.loads(f.readline())
    if not answer.get("ok"):
        raise SystemExit("%s: %s" % (cmd, answer))
    return answer
def wait_window(cls):
    end = time.time() + 5
    while time.time() < end:
        if any(w["class"] == cls and w["visible"] for w in ask(cmd="windows")["windows"]):
            time.sleep(0.3)
            return
        time.sleep(0.05)
    raise SystemExit("window %s did not open" % cls)
time.sleep(1.0)  # the window fit runs 100 ms after start-up
ask(cmd="snapshot", window="MainWnd", path=os.path.join(out, "main-%s.png" % tag))
ask(cmd="message", text="message_text_22", buttons=1)
wait_window("MsgWnd")
ask(cmd="snapshot", window="MsgWnd", path=os.path.join(out, "message-%s.png" % tag))
# The focus ring after the keyboard was used: Tab to the close button, then to Cancel.
ask(cmd="key", window="MsgWnd", key="tab")
ask(cmd="key", window="MsgWnd", key="tab")
time.sleep(0.2)
ask(cmd="snapshot", window="MsgWnd", path=os.path.join(out, "message-focus-%s.png" % tag))
ask(cmd="click", window="MsgWnd", control="cancel_btn")
time.sleep(0.3)
ask(cmd="menu", window="MainWnd", item="about_menu")
wait_window("AboutWnd")
ask(cmd="snapshot", window="AboutWnd", path=os.path.join(out, "about-%s.png" % tag))
ask(cmd="click", window="AboutWnd", control="closebtn")
time.sleep(0.3)
ask(cmd="menu", window="MainWnd", item="exit")
PY
    wait $pid
}

launcher=""
if [ "$mode" = "--xvfb" ]; then
    display=:$(( 90 + $$ % 100 ))
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
    export DISPLAY="$display"
    unset QT_QPA_PLATFORM || true
    sleep 1
else
    export QT_QPA_PLATFORM=offscreen
fi
shoot en en_US.UTF-8
shoot zh zh_CN.UTF-8
echo "screenshots in $out"
