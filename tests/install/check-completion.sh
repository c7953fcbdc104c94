#!/bin/bash
# The generated bash completion of korvalis-ctl offers what a user types next: the commands, the
# verbs of profile and macro and then the devices, the devices after the other commands, and
# each command's own options.
#   check-completion.sh <cli-docs.py>
set -eu
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 "$1" generate "$out" >/dev/null
# shellcheck source=/dev/null
source "$out/bash-completion/korvalis-ctl"
failed=0
expect() {
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _korvalis_ctl
    if [[ "${COMPREPLY[*]}" != "$want" ]]; then
        echo "after '$*': offered '${COMPREPLY[*]}', expected '$want'"
        failed=1
    fi
}
devices="keyboard mouse mousepad headset"
expect "list show use export import" korvalis-ctl profile ""
expect "$devices" korvalis-ctl profile show ""
expect "list export import" korvalis-ctl macro ""
expect "$devices" korvalis-ctl --json macro list ""
expect "$devices" korvalis-ctl lighting ""
expect "" korvalis-ctl profile show mouse ""
expect "--stage" korvalis-ctl dpi mouse --st
expect "--speed" korvalis-ctl lighting mouse --sp
expect "report-rate restore" korvalis-ctl re
exit $failed
