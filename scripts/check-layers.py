#!/usr/bin/env python3
"""Fails when a layer under src/ includes from a layer above it, or includes conditionally.

The order is the one of the root CMakeLists.txt: each layer may include itself and the layers it
lists here, nothing else. A folder under src/ that is not in the table fails too, so a new layer
has to be placed before it can be used.

Usage: scripts/check-layers.py [source root]   (default: the checkout this script lives in)
"""
import pathlib
import re
import sys

BELOW_EDITORS = ["lighting", "profiles", "update", "device_link", "controls", "ui", "platform"]
ALLOWED = {
    "platform": [],
    "sim": ["platform"],
    "device_link": ["platform"],
    "ui": ["platform"],
    "ui/qt": ["ui", "platform"],
    "controls": ["ui", "platform"],
    "profiles": ["device_link", "platform"],
    "lighting": ["device_link", "platform"],
    "update": ["platform"],
    "editors": BELOW_EDITORS,
    "devices": ["editors"] + BELOW_EDITORS,
    "discovery": ["devices", "editors"] + BELOW_EDITORS,
    "app": ["discovery", "devices", "editors"] + BELOW_EDITORS,
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
CONDITIONAL = re.compile(r"__has_include")


def layer_of(relative: str) -> str:
    """The layer of a path relative to src/ ("ui/qt/QtHost.h" -> "ui/qt")."""
    parts = relative.split("/")
    if len(parts) >= 2 and parts[0] == "ui" and parts[1] == "qt":
        return "ui/qt"
    return parts[0]


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    src = root / "src"
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".hpp", ".cpp", ".c", ".inc") or not path.is_file():
            continue
        relative = path.relative_to(src).as_posix()
        own = layer_of(relative)
        if own not in ALLOWED:
            faults.append(f"src/{relative}: folder '{own}' is not a known layer (add it to scripts/check-layers.py)")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            if CONDITIONAL.search(line):
                faults.append(f"src/{relative}:{number}: conditional include; a layer's dependencies are fixed")
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if "/" not in target:
                continue  # a neighbour in the same folder
            other = layer_of(target)
            if other not in ALLOWED or not (src / target).exists():
                continue  # generated headers (BuildConfig.h) and third-party paths
            if other != own and other not in ALLOWED[own]:
                faults.append(f"src/{relative}:{number}: layer '{own}' includes \"{target}\" from layer '{other}' above it")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} layering fault(s)", file=sys.stderr)
        return 1
    print("layers: every include points downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
