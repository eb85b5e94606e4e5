#!/usr/bin/env python3
"""Draws the paper texture of resources/fluid.qrc. Run from the repository root; needs only Python.

images/morvain/paper_1.png (256 x 256, grey): a tileable cold-press paper grain, the height of the
paper the wet-media simulation steers water with. Light is high, dark is low.
"""
import math
import os
import struct
import zlib

SIZE = 256


def lcg(seed):
    state = seed
    while True:
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        yield (state >> 16) & 0x7FFF


def value_noise(cells, seed):
    """Tileable value noise with cells x cells lattice points, smoothly interpolated."""
    rnd = lcg(seed)
    lattice = [[next(rnd) / 32767.0 for _ in range(cells)] for _ in range(cells)]
    out = []
    step = SIZE / cells
    for y in range(SIZE):
        gy = y / step
        y0 = int(gy) % cells
        y1 = (y0 + 1) % cells
        fy = gy - int(gy)
        fy = fy * fy * (3 - 2 * fy)
        row = []
        for x in range(SIZE):
            gx = x / step
            x0 = int(gx) % cells
            x1 = (x0 + 1) % cells
            fx = gx - int(gx)
            fx = fx * fx * (3 - 2 * fx)
            top = lattice[y0][x0] * (1 - fx) + lattice[y0][x1] * fx
            bottom = lattice[y1][x0] * (1 - fx) + lattice[y1][x1] * fx
            row.append(top * (1 - fy) + bottom * fy)
        out.append(row)
    return out


def paper_pixels():
    layers = [(value_noise(8, 11), 0.25), (value_noise(32, 23), 0.35), (value_noise(128, 37), 0.4)]
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            v = sum(layer[y][x] * weight for layer, weight in layers)
            g = max(0, min(255, int(round(150 + (v - 0.5) * 160))))
            row += bytes((g, g, g))
        rows.append(bytes(row))
    return rows


def write_png(path, rows):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    write_png("resources/images/morvain/paper_1.png", paper_pixels())
