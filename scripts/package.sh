#!/usr/bin/env bash
# Builds the Debian package from this checkout as a distribution would (debian/, dpkg-buildpackage
# with the hardening flags), checks it with lintian, desktop-file-validate and appstreamcli, and
# installs it into a temporary root where the programs must start and find their data.
# Usage: scripts/package.sh [OUTDIR]   (default: build/package; the .deb ends up there)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/package}")
"$root/scripts/install-deps.sh" --package

name=korvalis-control-center
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
rm -rf "$out"
mkdir -p "$out/src"
# The tree as a clean clone has it (tracked and new files, nothing ignored such as build trees).
(cd "$root" && git ls-files -z --cached --others --exclude-standard) |
  (cd "$root" && xargs -0 cp --parents -t "$out/src") 2>/dev/null || {
  # Outside a git checkout: everything but build trees.
  (cd "$root" && tar --exclude='./build*' -cf - .) | tar -C "$out/src" -xf -
}
mv "$out/src" "$out/$name-$version"

echo "== building $name $version"
(cd "$out/$name-$version" &&
  DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -b -us -uc >"$out/build.log" 2>&1) || {
  tail -40 "$out/build.log"
  echo "package.sh: dpkg-buildpackage failed (whole log in $out/build.log)" >&2
  exit 1
}
deb=$(ls "$out"/${name}_"${version}"_*.deb)
changes=$(ls "$out"/${name}_"${version}"_*.changes)

echo "== lintian"
# --fail-on warning: errors and warnings fail the build; the remaining tags (info, pedantic) are
# printed for the record. Overrides, each with its reason, are in debian/*.lintian-overrides.
lintian --fail-on error,warning --display-info --pedantic --tag-display-limit 0 "$changes"

echo "== installing into a temporary root"
stage="$out/root"
dpkg-deb -x "$deb" "$stage"
desktop-file-validate "$stage/usr/share/applications/$name.desktop"
appstreamcli validate --no-net "$stage/usr/share/metainfo/com.korvalis.ControlCenter.metainfo.xml"
for page in "$stage"/usr/share/man/man1/*.1.gz; do
  # Every page formats without a warning from the manual page checker.
  if LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null | grep .; then
    echo "package.sh: $page has formatting warnings" >&2
    exit 1
  fi
done

bin="$stage/usr/bin"
data=$("$bin/$name" --data-folder)
[[ "$data" == "$stage/usr/share/$name/" ]] || {
  echo "package.sh: the installed program looks for its data in $data" >&2
  exit 1
}
"$bin/korvalis-ctl" --help >/dev/null
# The headset audio libraries are found through the data folder's SDK/ link.
KORVALIS_AUDIO_LIBRARY=sim "$bin/korvalis-ctl" audio >/dev/null || {
  echo "package.sh: the installed korvalis-ctl cannot load the simulated audio library" >&2
  exit 1
}

# The installed programs against the installed simulator: the device list, then the window with
# the four simulated devices, its picture written once the devices have been started.
run=$(mktemp -d)
trap 'kill $sim 2>/dev/null || true; rm -rf "$run"' EXIT
chmod 700 "$run"
export XDG_RUNTIME_DIR="$run" XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data"
export KORVALIS_SIM_SOCKET="$run/sim.sock" QT_QPA_PLATFORM=offscreen
"$bin/korvalis-devsim" serve --all >/dev/null 2>&1 &
sim=$!
for _ in $(seq 100); do [[ -S "$KORVALIS_SIM_SOCKET" ]] && break; sleep 0.05; done
listed=$("$bin/korvalis-ctl" list)
for kind in keyboard mouse mousepad headset; do
  grep -qi "$kind" <<<"$listed" || { echo "package.sh: korvalis-ctl list lacks the $kind:" >&2; echo "$listed" >&2; exit 1; }
done
DISPLAY=:0 timeout 60 "$bin/$name" --screenshot "$run/window.png"
[[ -s "$run/window.png" ]] || { echo "package.sh: the installed program wrote no picture of its window" >&2; exit 1; }
echo "== $deb built, checked and started from a temporary root"
