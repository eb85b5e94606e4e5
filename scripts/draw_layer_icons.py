#!/usr/bin/env python3
"""Draws the layer icons of resources/layers.qrc. Run from the repository root; needs only Python.

referential.png (16 x 16): an amber disc with a white "R", the mark of a reference layer on its
thumbnail.
"""
import struct
import zlib

SIZE = 16
AMBER = (240, 160, 32)
WHITE = (255, 255, 255)
# The letter, 6 x 9 pixels, with its top left corner at (5, 3).
GLYPH = [
    "11110.",
    "1...1.",
    "1...1.",
    "1...1.",
    "11110.",
    "1.1...",
    "1..1..",
    "1...1.",
    "1....1",
]


def disc_coverage(x, y, samples=4):
    """Share of the pixel inside a disc of radius 7.5 around the icon centre."""
    inside = 0
    for j in range(samples):
        for i in range(samples):
            px = x + (i + 0.5) / samples - 8.0
            py = y + (j + 0.5) / samples - 8.0
            inside += px * px + py * py <= 7.5 * 7.5
    return inside / (samples * samples)


def referential_pixels():
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            gx, gy = x - 5, y - 3
            if 0 <= gy < len(GLYPH) and 0 <= gx < len(GLYPH[0]) and GLYPH[gy][gx] == "1":
                row.append(WHITE + (255,))
            else:
                row.append(AMBER + (round(255 * disc_coverage(x, y)),))
        rows.append(row)
    return rows


def write_png(path, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(channel for pixel in row for channel in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


if __name__ == "__main__":
    write_png("resources/icons/16x16/referential.png", referential_pixels())
