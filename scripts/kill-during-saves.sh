#!/usr/bin/env bash
# Kills a worker with SIGKILL during profile saves, 1000 times by default, and checks that each
# next start finds no temporary file, no unreadable document and no list/document name mismatch.
# Usage: scripts/kill-during-saves.sh [rounds] (builds the driver in build/ first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVALIS_BUILD_DIR:-$root/build}
cmake --build "$build" --target korvalis-kill-during-saves
"$build/bench/kill-during-saves/korvalis-kill-during-saves" "${1:-1000}"
