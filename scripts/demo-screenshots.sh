#!/bin/bash
# Renders the main window against simulated devices (offscreen) and writes one picture per
# device page: docs/screenshots/device-<kind>-<language>.png for keyboard, mouse, mousepad,
# headset, and headset-surround-<language>.png (the headset's virtual 7.1 tab).
#
#   scripts/demo-screenshots.sh [build folder] [output folder] [en|zh]
#
# The build folder must hold korvalis-control-center and korvalis-devsim
# (ninja -C <build> korvalis-control-center korvalis-devsim).
set -euo pipefail
source "$(dirname "$0")/lib/screenshot-session.sh"
session_arguments "$@"
start_session --keyboard cable --mouse receiver --mousepad --headset

sleep 3 # detection polls every 100 ms; the window settles its size shortly after

# Each strip item carries its kind's name ("device_item_kb", …); a click on it opens its page.
shoot() { # kind, item names to try
    local kind=$1
    shift
    for item in "$@"; do
        if click "$item"; then
            sleep 1
            snap "device-$kind"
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
if click Virtual7.1_Op_tab; then
    sleep 1
    snap headset-surround
else
    status=1
fi
end_session
exit $status
