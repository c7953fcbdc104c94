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
if [[ "$demo" == 1 ]]; then
  export KORVALIS_DEMO=1
fi
exec "$build/apps/korvalis-control-center/korvalis-control-center" "${args[@]}"
