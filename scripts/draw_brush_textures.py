#!/usr/bin/env python3
"""Draws the wet-media brush pictures of resources/wetbrush.qrc. Run from the repository root.

images/morvain/brush_texture_01.png (128 x 128, grey): bristle grain of the portable brushes.
images/morvain/brush_texture_05.png (256 x 256, grey): grain of the SIMD brushes.
images/morvain/brush_mask_01.png (64 x 64, grey): a soft round mask, white in the middle.
"""
import math
import os
import struct
import zlib


def lcg(seed):
    state = seed
    while True:
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        yield (state >> 16) & 0x7FFF


def write_png(path, size, rows):
    raw = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 0, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def grain(size, seed, streak):
    rnd = lcg(seed)
    cols = [next(rnd) / 32767.0 for _ in range(size)]
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            v = 0.55 * cols[x] + 0.45 * (next(rnd) / 32767.0)
            v = v * streak + (1 - streak) * (next(rnd) / 32767.0)
            row.append(max(0, min(255, int(round(140 + v * 115)))))
        rows.append(row)
    return rows


def mask(size):
    c = (size - 1) / 2.0
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - c, y - c) / c
            v = 1.0 if d < 0.6 else max(0.0, 1.0 - (d - 0.6) / 0.4)
            row.append(int(round(255 * v)))
        rows.append(row)
    return rows


if __name__ == "__main__":
    write_png("resources/images/morvain/brush_texture_01.png", 128, grain(128, 5, 0.8))
    write_png("resources/images/morvain/brush_texture_05.png", 256, grain(256, 9, 0.6))
    write_png("resources/images/morvain/brush_mask_01.png", 64, mask(64))
