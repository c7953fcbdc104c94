# Sourced by the scripts/*-screenshots.sh that drive the program against the simulator:
#   session_arguments "$@"     [build folder] [output folder] [en|zh]: sets root, build, out,
#                              language, locale, app and sim, and makes the output folder
#   start_session SERVE-ARGS   a private home, korvalis-devsim serving SERVE-ARGS, the program
#                              offscreen with its automation socket at $work/run/auto.sock (extra
#                              environment for it in $session_env); both end with the script
#   ask JSON                   one automation command, its answer line
#   click NAME, snap NAME      a control of the main window clicked; the main window saved as
#                              $out/NAME-$language.png (its path printed)
#   end_session                asks the program to exit and waits for it

session_arguments() {
    root=$(cd "$(dirname "${BASH_SOURCE[1]}")/.." && pwd)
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
}

sim_pid=""
app_pid=""
session_env=()

session_cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    [[ -n ${work:-} ]] && rm -rf "$work"
}

start_session() {
    work=$(mktemp -d /tmp/korvalis-shots.XXXXXX)
    mkdir -p "$work/run" "$work/cfg" "$work/data"
    chmod 700 "$work/run"
    trap session_cleanup EXIT
    export KORVALIS_SIM_SOCKET="$work/devsim.sock"
    "$sim" --socket "$KORVALIS_SIM_SOCKET" serve "$@" >/dev/null &
    sim_pid=$!
    for _ in $(seq 50); do [[ -S $KORVALIS_SIM_SOCKET ]] && break; sleep 0.1; done
    env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/cfg" \
        XDG_DATA_HOME="$work/data" KORVALIS_DATA_DIR="$root/data" LANG=$locale LC_ALL= LC_MESSAGES= \
        KORVALIS_AUTOMATION="$work/run/auto.sock" "${session_env[@]}" "$app" &
    app_pid=$!
    for _ in $(seq 100); do [[ -S $work/run/auto.sock ]] && break; sleep 0.1; done
}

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

click() { ask "{\"cmd\":\"click\",\"window\":\"MainWnd\",\"control\":\"$1\"}" | grep -q '"ok":true'; }

snap() {
    ask "{\"cmd\":\"snapshot\",\"window\":\"MainWnd\",\"path\":\"$out/$1-$language.png\"}" >/dev/null
    echo "$out/$1-$language.png"
}

end_session() {
    ask '{"cmd":"menu","window":"MainWnd","item":"exit"}' >/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}
