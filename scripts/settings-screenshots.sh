#!/bin/bash
# Renders the settings window (with its update list checked against the local test update
# server), the skin picker and the main window in several languages, against simulated devices:
# docs/screenshots/settings-<lang>.png, main-skin-<lang>.png, skin-picker-<lang>.png.
#
#   scripts/settings-screenshots.sh [build folder] [output folder] [languages...]
#
# Languages are the files' tags: th tw de (the default), or any of cn en ja ko fr es pt ru it
# pl tr vi id. The build folder must hold korvalis-control-center and korvalis-devsim.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
out=$(realpath -m "${2:-$root/docs/screenshots}")
shift $(( $# > 2 ? 2 : $# ))
languages=("$@")
(( ${#languages[@]} )) || languages=(th tw de)
app="$build/apps/korvalis-control-center/korvalis-control-center"
sim="$build/apps/korvalis-devsim/korvalis-devsim"
for program in "$app" "$sim"; do
    [[ -x $program ]] || { echo "missing $program" >&2; exit 1; }
done
mkdir -p "$out"

locale_of() {
    case $1 in
    cn) echo zh_CN.UTF-8 ;; tw) echo zh_TW.UTF-8 ;; pt) echo pt_BR.UTF-8 ;; en) echo en_US.UTF-8 ;;
    ja) echo ja_JP.UTF-8 ;; ko) echo ko_KR.UTF-8 ;; vi) echo vi_VN.UTF-8 ;; id) echo id_ID.UTF-8 ;;
    *) echo "$1_$(echo "$1" | tr a-z A-Z).UTF-8" ;;
    esac
}

work=$(mktemp -d /tmp/korvalis-settings.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The local update server: every firmware has 0210 waiting, the program is up to date.
python3 - "$work/answers.json" <<'PY'
import json, sys
answers = {}
for key in ["KORVALIS_1_QM42R83B_TX3_1", "KORVALIS_1_QM42R82B_TX2_1", "KORVALIS_2_QM42R75B_1_R40_1"]:
    answers[key] = {"version": "0210", "name": "fw", "path": "/files/%s.bin" % key}
answers["KORVALIS_0_ALL_R40_TX3_TX2_1"] = {"version": "0", "version_name": "", "name": "AP"}
json.dump(answers, open(sys.argv[1], "w"))
PY
mkfifo "$work/server.in"
python3 "$root/tests/update/update_server.py" --answers "$work/answers.json" < "$work/server.in" > "$work/server.out" &
pids+=($!)
exec 3>"$work/server.in"
for _ in $(seq 50); do grep -q PORT "$work/server.out" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/PORT/ {print $2}' "$work/server.out")

export KORVALIS_SIM_SOCKET="$work/devsim.sock"
"$sim" --socket "$KORVALIS_SIM_SOCKET" serve --keyboard cable --mouse receiver >/dev/null &
pids+=($!)
for _ in $(seq 50); do [[ -S $KORVALIS_SIM_SOCKET ]] && break; sleep 0.1; done

ask() { # socket, one JSON command; prints the answer line
    python3 - "$1" "$2" <<'PY'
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

for tag in "${languages[@]}"; do
    home="$work/$tag"
    mkdir -p "$home/run" "$home/cfg" "$home/data"
    chmod 700 "$home/run"
    sock="$home/run/auto.sock"
    env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/cfg" \
        XDG_DATA_HOME="$home/data" KORVALIS_DATA_DIR="$root/data" LANG="$(locale_of "$tag")" LC_ALL= \
        LC_MESSAGES= KORVALIS_UPDATE_URL="http://127.0.0.1:$port" KORVALIS_AUTOMATION="$sock" "$app" &
    app_pid=$!
    for _ in $(seq 100); do [[ -S $sock ]] && break; sleep 0.1; done
    sleep 3 # detection, the device reads and the window fit
    ask "$sock" '{"cmd":"click","window":"MainWnd","control":"setbtn"}' >/dev/null
    sleep 2 # the update thread asks the local server
    ask "$sock" "{\"cmd\":\"snapshot\",\"window\":\"SetWnd\",\"path\":\"$out/settings-$tag.png\"}" >/dev/null
    ask "$sock" '{"cmd":"click","window":"SetWnd","control":"laterbtn"}' >/dev/null || true
    sleep 0.5
    ask "$sock" '{"cmd":"click","window":"MainWnd","control":"skinbtn"}' >/dev/null
    sleep 1
    ask "$sock" "{\"cmd\":\"snapshot\",\"window\":\"UISkinFrame\",\"path\":\"$out/skin-picker-$tag.png\"}" >/dev/null
    ask "$sock" '{"cmd":"click","window":"UISkinFrame","control":"skin_image_btn"}' >/dev/null || true
    sleep 0.5
    ask "$sock" "{\"cmd\":\"snapshot\",\"window\":\"MainWnd\",\"path\":\"$out/main-skin-$tag.png\"}" >/dev/null
    ask "$sock" '{"cmd":"menu","window":"MainWnd","item":"exit"}' >/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    echo "$out/settings-$tag.png"
done
