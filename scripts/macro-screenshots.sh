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
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
out=$(realpath -m "${2:-$root/docs/screenshots}")
language=${3:-en}
case $language in
en) locale=en_US.UTF-8 ;;
zh) locale=zh_CN.UTF-8 ;;
*) echo "language: en or zh" >&2; exit 2 ;;
esac
app="$build/apps/korvalis-control-center/korvalis-control-center"
sim="$build/apps/korvalis-devsim/korvalis-devsim"
for program in "$app" "$sim"; do
    [[ -x $program ]] || { echo "missing $program" >&2; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d /tmp/korvalis-macro-shots.XXXXXX)
mkdir -p "$work/run" "$work/cfg" "$work/data"
chmod 700 "$work/run"
sim_pid=""
app_pid=""
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export KORVALIS_SIM_SOCKET="$work/devsim.sock"
"$sim" --socket "$KORVALIS_SIM_SOCKET" serve --keyboard cable --mouse cable >/dev/null &
sim_pid=$!
for _ in $(seq 50); do [[ -S $KORVALIS_SIM_SOCKET ]] && break; sleep 0.1; done
env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/cfg" \
    XDG_DATA_HOME="$work/data" KORVALIS_DATA_DIR="$root/data" LANG=$locale LC_ALL= LC_MESSAGES= \
    KORVALIS_INPUT_CAPTURE=window KORVALIS_AUTOMATION="$work/run/auto.sock" "$app" &
app_pid=$!
for _ in $(seq 100); do [[ -S $work/run/auto.sock ]] && break; sleep 0.1; done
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
