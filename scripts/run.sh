#!/usr/bin/env bash
# Builds the program and starts it. With --demo (or KORVALIS_DEMO=1) it runs against simulated
# devices, for machines without the hardware.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVALIS_BUILD_DIR:-$root/build}
demo=${KORVALIS_DEMO:-0}
args=()
for a in "$@"; do
  case "$a" in
    --demo) demo=1 ;;
    *) args+=("$a") ;;
  esac
done
"$root/scripts/build.sh" -DKORVALIS_BUILD_TESTS=OFF -DKORVALIS_BUILD_BENCH=OFF >/dev/null
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "No display found. Start the program under a virtual display instead:" >&2
  echo "  xvfb-run -a $0 ${*}" >&2
  exit 1
fi
program="$build/apps/korvalis-control-center/korvalis-control-center"
if [[ "$demo" != 1 ]]; then
  exec "$program" "${args[@]}"
fi

# Demo: a private korvalis-devsim serves a keyboard on its cable, a mouse on its receiver, the
# mouse pad and the headset; the program finds them through KORVALIS_SIM_SOCKET. The simulator
# is stopped when the program ends.
export KORVALIS_DEMO=1
demo_dir=$(mktemp -d "${TMPDIR:-/tmp}/korvalis-demo.XXXXXX")
export KORVALIS_SIM_SOCKET="$demo_dir/devsim.sock"
"$build/apps/korvalis-devsim/korvalis-devsim" --socket "$KORVALIS_SIM_SOCKET" serve \
  --keyboard cable --mouse receiver --mousepad --headset &
devsim=$!
cleanup() {
  kill "$devsim" 2>/dev/null || true
  wait "$devsim" 2>/dev/null || true
  rm -rf "$demo_dir"
}
trap cleanup EXIT INT TERM
for _ in $(seq 1 100); do
  [[ -S "$KORVALIS_SIM_SOCKET" ]] && break
  if ! kill -0 "$devsim" 2>/dev/null; then
    echo "korvalis-devsim did not start" >&2
    exit 1
  fi
  sleep 0.05
done
echo "Demo devices: $KORVALIS_SIM_SOCKET (change them with: korvalis-devsim --socket $KORVALIS_SIM_SOCKET plug|unplug …)" >&2
status=0
"$program" "${args[@]}" || status=$?
exit "$status"
