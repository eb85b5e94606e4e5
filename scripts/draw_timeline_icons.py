#!/usr/bin/env python3
"""Draws the transport and key icons of the timeline dock (resources/timeline.qrc). Run from the
repository root; needs only Python.

Each icon is 32 x 32, light grey shapes on a transparent ground: bars for the range ends,
triangles for stepping and playing, a square for stop and a diamond (with a plus or a minus) for
the key buttons.
"""
import struct
import zlib

SIZE = 32
GREY = (210, 210, 210)
KEY = (204, 139, 28)


def blank():
    return [[(0, 0, 0, 0) for _ in range(SIZE)] for _ in range(SIZE)]


def covered(shape, x, y, samples=4):
    """Share of the pixel (x, y) inside shape(px, py)."""
    inside = 0
    for j in range(samples):
        for i in range(samples):
            if shape(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                inside += 1
    return inside / (samples * samples)


def paint(rows, shape, colour):
    for y in range(SIZE):
        for x in range(SIZE):
            a = covered(shape, x, y)
            if a > 0:
                old = rows[y][x]
                alpha = max(old[3], int(round(255 * a)))
                rows[y][x] = (colour[0], colour[1], colour[2], alpha)


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def triangle(tip_x, base_x, top, bottom):
    """A triangle pointing to tip_x, its base at base_x spanning top..bottom."""
    mid = (top + bottom) / 2
    half = (bottom - top) / 2

    def inside(x, y):
        lo, hi = min(tip_x, base_x), max(tip_x, base_x)
        if not lo <= x <= hi:
            return False
        share = abs(x - tip_x) / abs(base_x - tip_x)
        return abs(y - mid) <= half * share
    return inside


def diamond(cx, cy, r):
    return lambda x, y: abs(x - cx) + abs(y - cy) <= r


def icon(*parts):
    rows = blank()
    for shape, colour in parts:
        paint(rows, shape, colour)
    return rows


def write_png(path, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


ICONS = {
    "timeline-start": icon((rect(8, 8, 11, 24), GREY), (triangle(12, 24, 8, 24), GREY)),
    "timeline-end": icon((rect(21, 8, 24, 24), GREY), (triangle(20, 8, 8, 24), GREY)),
    "timeline-previous-frame": icon((triangle(9, 22, 9, 23), GREY)),
    "timeline-next-frame": icon((triangle(23, 10, 9, 23), GREY)),
    "timeline-previous-keyframe": icon((triangle(6, 16, 9, 23), GREY), (diamond(22, 16, 5), KEY)),
    "timeline-next-keyframe": icon((diamond(10, 16, 5), KEY), (triangle(26, 16, 9, 23), GREY)),
    "timeline-play": icon((triangle(25, 9, 7, 25), GREY)),
    "timeline-stop": icon((rect(9, 9, 23, 23), GREY)),
    "timeline-key-add": icon((diamond(16, 16, 9), KEY), (rect(11, 15, 21, 17), GREY), (rect(15, 11, 17, 21), GREY)),
    "timeline-key-remove": icon((diamond(16, 16, 9), KEY), (rect(11, 15, 21, 17), GREY)),
}

if __name__ == "__main__":
    for name, rows in ICONS.items():
        write_png("resources/icons/final/hires/%s.png" % name, rows)
