#!/bin/bash
# Renders the mouse page against the simulated mouse (offscreen): docs/screenshots/
# mouse-dpi-<language>.png (the performance tab's DPI stages and report rate),
# mouse-pointer-<language>.png (its pointer page) and mouse-keys-<language>.png (the key
# information list with a button chosen in the key assignment editor). The mouse is on its
# receiver.
#
#   scripts/mouse-screenshots.sh [build folder] [output folder] [en|zh]
#
# The build folder must hold korvalis-control-center and korvalis-devsim
# (ninja -C <build> korvalis-control-center korvalis-devsim).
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

work=$(mktemp -d /tmp/korvalis-demo.XXXXXX)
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
"$sim" --socket "$KORVALIS_SIM_SOCKET" serve --mouse receiver >/dev/null &
sim_pid=$!
for _ in $(seq 50); do [[ -S $KORVALIS_SIM_SOCKET ]] && break; sleep 0.1; done

env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/cfg" \
    XDG_DATA_HOME="$work/data" KORVALIS_DATA_DIR="$root/data" LANG=$locale LC_ALL= LC_MESSAGES= \
    KORVALIS_AUTOMATION="$work/run/auto.sock" "$app" &
app_pid=$!
for _ in $(seq 100); do [[ -S $work/run/auto.sock ]] && break; sleep 0.1; done

# One JSON command, one answer line.
ask() {
    python3 - "$work/run/auto.sock" "$1" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode() + b"\n")
answer = b""
while not answer.endswith(b"\n"):
    chunk = s.recv(65536)
    if not chunk:
        break
    answer += chunk
print(answer.decode().strip())
PY
}

sleep 3 # detection polls every 100 ms; the window settles its size shortly after

click() { ask "{\"cmd\":\"click\",\"window\":\"MainWnd\",\"control\":\"$1\"}" | grep -q '"ok":true'; }
snap() {
    ask "{\"cmd\":\"snapshot\",\"window\":\"MainWnd\",\"path\":\"$out/$1-$language.png\"}" >/dev/null
    echo "$out/$1-$language.png"
}
status=0
click cursor_Op_tab || status=1
click mouse_device_seting_option_0 || status=1
sleep 0.5
snap mouse-dpi
click mouse_device_seting_option_1 || status=1
sleep 0.5
snap mouse-pointer
click key_Op_tab || status=1
click key_3 || status=1
sleep 0.5
snap mouse-keys
ask '{"cmd":"menu","window":"MainWnd","item":"exit"}' >/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
exit $status
