#!/usr/bin/env python3
"""Draws the page icons of resources/preferences.qrc (48 x 48). Run from the repository root; needs
only Python.

general.png: a grey cog wheel. keyboard_shortcuts.png: a dark key board with two rows of keys.
tools.png: a brush stroke. palette.png: three colour dots.
"""
import math
import struct
import zlib

SIZE = 48
SAMPLES = 4


def write_png(path, shade):
    """shade(x, y) gives (r, g, b, a) for a point in pixel units."""
    raw = b""
    for y in range(SIZE):
        raw += b"\0"
        for x in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for j in range(SAMPLES):
                for i in range(SAMPLES):
                    r, g, b, a = shade(x + (i + 0.5) / SAMPLES, y + (j + 0.5) / SAMPLES)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha > 0:
                pixel = [round(acc[k] / acc[3]) for k in range(3)] + [round(alpha * 255)]
            else:
                pixel = [0, 0, 0, 0]
            raw += bytes(pixel)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                  + chunk(b"IEND", b""))


CLEAR = (0, 0, 0, 0)


def cog(x, y):
    dx, dy = x - 24, y - 24
    r = math.hypot(dx, dy)
    angle = math.atan2(dy, dx)
    teeth = 17 + 4 * (math.cos(angle * 8) > 0.3)
    if r < 7:
        return CLEAR
    if r < teeth:
        return (170, 170, 170, 1)
    return CLEAR


def keyboard(x, y):
    if not (4 <= x < 44 and 12 <= y < 36):
        return CLEAR
    for row, top in enumerate((16, 24)):
        for col in range(5):
            left = 8 + col * 7
            if left <= x < left + 5 and top <= y < top + 5:
                return (220, 220, 220, 1)
    return (70, 70, 70, 1)


def tools(x, y):
    # A thick diagonal stroke with a round end.
    t = max(0.0, min(1.0, ((x - 10) * 1 + (y - 38) * -1) / (2 * 28 * 28) * 28))
    px, py = 10 + 28 * t, 38 - 28 * t
    if math.hypot(x - px, y - py) < 5:
        return (200, 150, 60, 1)
    return CLEAR


def palette(x, y):
    for cx, cy, colour in ((16, 18, (220, 60, 60)), (32, 18, (60, 170, 80)), (24, 32, (60, 100, 220))):
        if math.hypot(x - cx, y - cy) < 7:
            return colour + (1,)
    return CLEAR


if __name__ == "__main__":
    for name, shade in (("general", cog), ("keyboard_shortcuts", keyboard), ("tools", tools),
                        ("palette", palette)):
        write_png("resources/icons/preferences/%s.png" % name, shade)
