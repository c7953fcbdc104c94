#!/bin/bash
# Renders the mouse page against the simulated mouse (offscreen): docs/screenshots/
# mouse-dpi-<language>.png (the performance tab's DPI stages and report rate),
# mouse-pointer-<language>.png (its pointer page) and mouse-keys-<language>.png (the key
# information list with a button chosen in the key assignment editor). The mouse is on its
# receiver.
#
#   scripts/mouse-screenshots.sh [build folder] [output folder] [en|zh]
#
# The build folder must hold korvalis-control-center and korvalis-devsim
# (ninja -C <build> korvalis-control-center korvalis-devsim).
set -euo pipefail
source "$(dirname "$0")/lib/screenshot-session.sh"
session_arguments "$@"
start_session --mouse receiver

sleep 3 # detection polls every 100 ms; the window settles its size shortly after

status=0
click cursor_Op_tab || status=1
click mouse_device_seting_option_0 || status=1
sleep 0.5
snap mouse-dpi
click mouse_device_seting_option_1 || status=1
sleep 0.5
snap mouse-pointer
click key_Op_tab || status=1
click key_3 || status=1
sleep 0.5
snap mouse-keys
end_session
exit $status
