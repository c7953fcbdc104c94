#!/bin/bash
# Renders the keyboard page against the simulated keyboard (offscreen), as a user would go through
# it: docs/screenshots/keyboard-lighting-<language>.png (an effect mid-frame),
# keyboard-profile-menu-<language>.png (the profile bar's menu open) and
# keyboard-system-<language>.png (the system tab), keyboard-key-focus-<language>.png (a key
# reached with Tab and the arrows, with the focus ring), keyboard-keys-<language>.png (the key
# assignment editor with a captured Shift+A) and keyboard-keys-macro-<language>.png (its macro tab),
# keyboard-macros-<language>.png (the macro panel with a new macro).
#
#   scripts/keyboard-screenshots.sh [build folder] [output folder] [en|zh]
#
# The build folder must hold korvalis-control-center and korvalis-devsim
# (ninja -C <build> korvalis-control-center korvalis-devsim).
set -euo pipefail
source "$(dirname "$0")/lib/screenshot-session.sh"
session_arguments "$@"
start_session --keyboard cable

sleep 3 # detection polls every 100 ms; the window settles its size shortly after

status=0
click device_item_kb || status=1
sleep 1
snap keyboard-lighting
click profile_fun_spread_btn || status=1
sleep 0.5
snap keyboard-profile-menu
click profile_fun_spread_btn || status=1
click system_Op_tab || status=1
sleep 0.5
snap keyboard-system
# The key picture reached with Tab and walked with the arrows: the focus ring on a key.
click deng_Op_tab || true
for _ in $(seq 80); do
    ask '{"cmd":"key","window":"MainWnd","key":"tab"}' >/dev/null
    ask '{"cmd":"state","window":"MainWnd"}' | grep -qE '"focus":"key_[0-9]' && break
done
ask '{"cmd":"key","window":"MainWnd","key":"right"}' >/dev/null
ask '{"cmd":"key","window":"MainWnd","key":"down"}' >/dev/null
sleep 0.5
snap keyboard-key-focus
click key_Op_tab || status=1
click key_22 || status=1
ask '{"cmd":"select","window":"MainWnd","control":"keyset_function_combo","data":"6"}' | grep -q '"ok":true' || status=1
click key_ComBox_check_2 || status=1
click keyset_keyboard_text_edit || status=1
sleep 0.3
ask '{"cmd":"rawkey","window":"MainWnd","code":30}' | grep -q '"ok":true' || status=1
sleep 0.5
snap keyboard-keys
ask '{"cmd":"select","window":"MainWnd","control":"keyset_function_combo","data":"9"}' | grep -q '"ok":true' || status=1
ask '{"cmd":"select","window":"MainWnd","control":"keyset_macro_over_combo","index":4}' | grep -q '"ok":true' || status=1
sleep 0.5
snap keyboard-keys-macro
# The macro panel: a new macro with a click and a pointer move inserted by hand.
click macro_Op_tab || status=1
click macro_btn_name_add || status=1
click macro_inset_moveleftkey_btn || status=1
click macro_inset_moveupkey_btn || status=1
sleep 0.5
snap keyboard-macros
end_session
exit $status
