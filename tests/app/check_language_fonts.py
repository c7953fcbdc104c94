#!/usr/bin/env python3
"""Fails when a language's texts have characters that none of its fonts can draw.

For every language of "Language.config" the faces the main window uses for it (the same rule as
CMainWnd's font choice: Simplified Chinese, Traditional Chinese and Thai have their own, every
other language the default face) are looked up through fontconfig, and every character of the
language file must be in one of them. A face that is not installed fails with the Debian
package that brings it (scripts/install-deps.sh installs them).

Usage: check_language_fonts.py <data folder>
"""
import json
import pathlib
import subprocess
import sys
import xml.etree.ElementTree as ET

FACES = {  # index -> faces, first to last; keep in step with CMainWnd.cpp
    0: ["Noto Sans CJK SC", "Noto Sans"],
    2: ["Noto Sans CJK TC", "Noto Sans"],
    15: ["Noto Sans Thai", "Noto Sans"],
}
DEFAULT_FACES = ["Noto Sans", "Noto Sans Symbols", "Noto Sans CJK JP"]
PACKAGES = {"Noto Sans": "fonts-noto-core", "Noto Sans Thai": "fonts-noto-core",
            "Noto Sans Symbols": "fonts-noto-core",
            "Noto Sans CJK SC": "fonts-noto-cjk", "Noto Sans CJK TC": "fonts-noto-cjk",
            "Noto Sans CJK JP": "fonts-noto-cjk"}


def charset(family):
    """The code points of the installed font of that family; None when it is not installed."""
    found = subprocess.run(["fc-match", "-f", "%{family}\n%{file}", family + ":style=Regular"],
                           capture_output=True, text=True, check=True).stdout.split("\n")
    if len(found) < 2 or family not in found[0].split(","):
        return None
    ranges = subprocess.run(["fc-query", "-f", "%{charset}", found[1]],
                            capture_output=True, text=True, check=True).stdout.split()
    points = set()
    for r in ranges:
        lo, _, hi = r.partition("-")
        points.update(range(int(lo, 16), int(hi or lo, 16) + 1))
    return points


def main():
    data = pathlib.Path(sys.argv[1])
    config = json.loads((data / "DefaultData" / "Language.config").read_text(encoding="utf-8"))
    cache = {}
    faults = []
    for index, entry in enumerate(config["Language"]):
        faces = FACES.get(index, DEFAULT_FACES)
        sets = []
        for face in faces:
            if face not in cache:
                cache[face] = charset(face)
            if cache[face] is None:
                faults.append("%s: font '%s' is not installed (Debian package %s)"
                              % (entry["Language_file"], face, PACKAGES.get(face, "?")))
            else:
                sets.append(cache[face])
        root = ET.parse(data / "skin" / "lang" / entry["Language_file"]).getroot()
        used = set()
        for text in root.iter("Text"):
            # Language names are drawn in the selector in their own script: checked with their own.
            if text.get("id", "").startswith("language_"):
                continue
            used.update(ord(c) for c in (text.text or "") if not c.isspace())
        missing = sorted(c for c in used if not any(c in s for s in sets))
        if sets and missing:
            faults.append("%s: %s cannot draw %s" % (entry["Language_file"], " / ".join(faces),
                                                   " ".join("U+%04X" % c for c in missing[:12])))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
