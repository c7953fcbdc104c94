#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, only those missing.
# Usage: scripts/install-deps.sh [--fuzz] [--package]
#   --fuzz adds clang and its sanitizer runtimes; --package what building and checking the Debian
#   package needs (scripts/package.sh).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  # links the desktop program with the code start-up runs placed together
  lld
  libjsoncpp-dev libcurl4-openssl-dev libtinyxml2-dev libudev-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  fonts-noto-cjk fonts-noto-core xvfb xauth python3 openssl ca-certificates
  dbus at-spi2-core python3-pyatspi
  # the headset audio library, and the private sound server its tests start
  libpulse-dev libasound2-dev libpipewire-0.3-dev
  pipewire pipewire-bin pipewire-pulse wireplumber libspa-0.2-modules pulseaudio-utils
  dbus-daemon rubberband-ladspa
  # the audio companion's frequency analysis
  libkissfft-dev
)
for option in "$@"; do
  case "$option" in
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    --package) packages+=(debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream man-db) ;;
    *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
