#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the installed program finds the
# installed data folder (not the source tree's) and that the packaging files are in place.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
unset KORVALIS_DATA_DIR
found=$("$prefix/bin/korvalis-control-center" --data-folder)
expected="$prefix/share/korvalis-control-center/"
if [[ "$found" != "$expected" ]]; then
  echo "installed program uses '$found', expected '$expected'" >&2
  exit 1
fi
for f in bin/korvalis-audio-capture share/man/man1/korvalis-audio-capture.1 \
         share/korvalis-control-center/DefaultData share/korvalis-control-center/skin \
         lib/udev/rules.d/70-korvalis-control-center.rules \
         share/applications/korvalis-control-center.desktop \
         share/icons/hicolor/scalable/apps/korvalis-control-center.svg \
         "share/korvalis-control-center/SDK/$(uname -m)/libkorvalis-audioconf-sim.so"; do
  if [[ ! -e "$prefix/$f" ]]; then
    echo "missing after install: $f" >&2
    exit 1
  fi
done
echo "install tree OK: $expected"
