#!/bin/sh
# The real program as a screen reader meets it: under Xvfb, on a private D-Bus session with its
# own accessibility bus (at-spi2-core), an AT-SPI client (python3-pyatspi) finds the main window,
# walks its tree, reads names, roles and states of the framework's controls and presses a button.
#   atspi-whole-program.sh <program> <data folder>
# Ends with 77 (skipped) and the reason when a part of the desktop stack is not installed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = "--inside" ]; then
  # On the private session bus and display: the accessibility bus, the program, the client.
  "$KORVALIS_TEST_LAUNCHER" --launch-immediately >"$KORVALIS_TEST_WORK/launcher.log" 2>&1 &
  launcher=$!
  "$KORVALIS_TEST_PROGRAM" >"$KORVALIS_TEST_WORK/program.log" 2>&1 &
  program=$!
  rc=0
  "$KORVALIS_TEST_PYTHON" "$here/atspi_client.py" || rc=$?
  kill $program 2>/dev/null || true
  kill $launcher 2>/dev/null || true
  wait $program 2>/dev/null || true
  [ $rc -eq 0 ] || tail -20 "$KORVALIS_TEST_WORK/program.log"
  exit $rc
fi
program=$1
data=$2

skip() { echo "SKIPPED: $1"; exit 77; }
command -v Xvfb >/dev/null || skip "Xvfb is not installed (package xvfb)"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (package dbus)"
launcher=""
for l in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$l" ] && launcher=$l && break
done
[ -n "$launcher" ] || skip "at-spi-bus-launcher is not installed (package at-spi2-core)"
# The module comes with the system's Python, which may not be the first python3 on the path.
python=""
for p in python3 /usr/bin/python3; do
  if command -v "$p" >/dev/null && "$p" -c "import pyatspi" 2>/dev/null; then python=$p; break; fi
done
[ -n "$python" ] || skip "the pyatspi module is not installed (package python3-pyatspi)"

work=$(mktemp -d)
xvfb=""
trap '[ -n "$xvfb" ] && kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/config" "$work/data"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export KORVALIS_DATA_DIR="$data" LANG=en_US.UTF-8 QT_QPA_PLATFORM=xcb
# Qt talks to the accessibility bus without waiting for a screen reader to switch it on.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
export KORVALIS_TEST_PYTHON="$python" KORVALIS_TEST_PROGRAM="$program" KORVALIS_TEST_LAUNCHER="$launcher" KORVALIS_TEST_WORK="$work"

# Xvfb picks a free display itself and names it, so that runs side by side never share one. A
# display lost to a run starting at the same moment is no fault of the program: once more then.
run() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; return 1; }
  DISPLAY=":$(cat "$work/display")" dbus-run-session -- "$here/atspi-whole-program.sh" --inside
}
rc=0
run || rc=$?
if [ $rc -ne 0 ] && grep -q "could not connect to display" "$work/program.log" 2>/dev/null; then
  echo "the X display went away under the program; running again"
  kill $xvfb 2>/dev/null || true
  rc=0
  run || rc=$?
fi
exit $rc
