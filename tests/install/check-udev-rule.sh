#!/usr/bin/env bash
# The rule must grant the seat user access to the hidraw nodes of the six supported vendor and
# product pairs, and to nothing else; it never widens modes or owners.
set -euo pipefail
rule=$1
expected="0c76:1630
320f:1004
320f:5001
320f:505b
3938:1253
3938:1254"
found=$(grep -v '^#' "$rule" | grep -o 'ATTRS{idVendor}=="[0-9a-f]*", ATTRS{idProduct}=="[0-9a-f]*"' |
        sed -E 's/.*"([0-9a-f]+)".*"([0-9a-f]+)"/\1:\2/' | sort)
if [[ "$found" != "$expected" ]]; then
  printf 'rule covers:\n%s\nexpected:\n%s\n' "$found" "$expected" >&2
  exit 1
fi
if grep -v '^#' "$rule" | grep -Eq 'MODE|OWNER|GROUP'; then
  echo "rule must not set MODE, OWNER or GROUP" >&2
  exit 1
fi
grep -q 'SUBSYSTEM!="hidraw", GOTO' "$rule" || { echo "rule is not limited to hidraw" >&2; exit 1; }
[[ $(grep -v '^#' "$rule" | grep -c 'TAG+="uaccess"') == 6 ]] || { echo "every device needs uaccess" >&2; exit 1; }
echo "udev rule OK"
