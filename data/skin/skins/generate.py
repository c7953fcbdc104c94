#!/usr/bin/env python3
"""Writes the skin picker's background pictures (and the default one, common/background.png):
dark gradients with a soft glow, so the window's light text stays readable on every one.
Standard library only; run again after changing a palette."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 1000, 640

# name: (top-left colour, bottom-right colour, glow colour, glow centre x, y as fractions)
PICTURES = {
    "../common/background.png": ((15, 17, 21), (12, 13, 17), (30, 24, 22), 0.85, 0.1),
    "ember.png": ((26, 12, 8), (10, 10, 14), (110, 38, 12), 0.8, 0.15),
    "ocean.png": ((6, 18, 32), (8, 10, 18), (12, 70, 110), 0.2, 0.2),
    "aurora.png": ((8, 22, 20), (14, 10, 26), (20, 100, 80), 0.5, 0.0),
    "graphite.png": ((28, 30, 34), (14, 15, 18), (60, 64, 72), 0.15, 0.9),
}


def png(path, pixel):
    rows = bytearray()
    for y in range(H):
        rows.append(0)
        for x in range(W):
            rows += bytes(pixel(x, y))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def picture(a, b, glow, gx, gy):
    def pixel(x, y):
        t = (x / W + y / H) / 2
        d = math.hypot(x / W - gx, (y / H - gy) * H / W)
        g = max(0.0, 1 - d / 0.7) ** 2
        return [max(0, min(255, round(a[i] + (b[i] - a[i]) * t + (glow[i] - a[i]) * g * 0.6))) for i in range(3)]
    return pixel


def main():
    for name, (a, b, glow, gx, gy) in PICTURES.items():
        png(os.path.normpath(os.path.join(HERE, name)), picture(a, b, glow, gx, gy))


if __name__ == "__main__":
    main()
