#!/bin/bash
# Renders the main window against simulated devices (offscreen) and writes one picture per
# device page: docs/screenshots/device-<kind>-<language>.png for keyboard, mouse, mousepad,
# headset.
#
#   scripts/demo-screenshots.sh [build folder] [output folder] [en|zh]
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
"$sim" --socket "$KORVALIS_SIM_SOCKET" serve --keyboard cable --mouse receiver --mousepad --headset >/dev/null &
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

# Each strip item carries its kind's name ("device_item_kb", …); a click on it opens its page.
shoot() { # kind, item names to try
    local kind=$1
    shift
    for item in "$@"; do
        if ask "{\"cmd\":\"click\",\"window\":\"MainWnd\",\"control\":\"$item\"}" | grep -q '"ok":true'; then
            sleep 1
            ask "{\"cmd\":\"snapshot\",\"window\":\"MainWnd\",\"path\":\"$out/device-$kind-$language.png\"}" >/dev/null
            echo "$out/device-$kind-$language.png"
            return 0
        fi
    done
    echo "no strip item for $kind" >&2
    return 1
}
status=0
shoot keyboard device_item_kb || status=1
shoot mouse device_item_ms || status=1
shoot mousepad device_item_hard_mp device_item_soft_mp || status=1
shoot headset device_item_hd || status=1
# The headset's virtual 7.1 tab.
if ask '{"cmd":"click","window":"MainWnd","control":"Virtual7.1_Op_tab"}' | grep -q '"ok":true'; then
    sleep 1
    ask "{\"cmd\":\"snapshot\",\"window\":\"MainWnd\",\"path\":\"$out/headset-surround-$language.png\"}" >/dev/null
    echo "$out/headset-surround-$language.png"
else
    status=1
fi
ask '{"cmd":"menu","window":"MainWnd","item":"exit"}' >/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
exit $status
