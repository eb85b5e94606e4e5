#!/usr/bin/env python3
"""Draws the layer icons of resources/layers.qrc. Run from the repository root; needs only Python.

referential.png (16 x 16): an amber disc with a white "R", the mark of a reference layer on its
thumbnail.

The layer panel's icons are drawn from simple shapes, supersampled: open and closed eyes (64 x 64,
a grey set for paint layers and a blue set for vector layers), open and closed padlocks (32 x 48)
and the 48 x 48 button icons (clean, import, add, duplicate, merge, remove, export, wet and dry).
"""
import math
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


def render(width, height, shapes, samples=4):
    """shapes: list of (colour, inside(u, v)) in unit coordinates (0..1 across the icon), later
    shapes over earlier ones."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for j in range(samples):
                for i in range(samples):
                    u = (x + (i + 0.5) / samples) / width
                    v = (y + (j + 0.5) / samples) / height
                    colour = None
                    for c, inside in shapes:
                        if inside(u, v):
                            colour = c
                    if colour is not None:
                        for k in range(3):
                            acc[k] += colour[k]
                        acc[3] += 1
            n = samples * samples
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(acc[k] / acc[3]) for k in range(3)) + (round(255 * acc[3] / n),))
        rows.append(row)
    return rows


def ellipse(cx, cy, rx, ry):
    return lambda u, v: ((u - cx) / rx) ** 2 + ((v - cy) / ry) ** 2 <= 1.0


def ring(cx, cy, rx, ry, w):
    return lambda u, v: ellipse(cx, cy, rx, ry)(u, v) and not ellipse(cx, cy, rx - w, ry - w)(u, v)


def rect(x0, y0, x1, y1):
    return lambda u, v: x0 <= u <= x1 and y0 <= v <= y1


def line(x0, y0, x1, y1, w):
    def inside(u, v):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(u - (x0 + t * dx), v - (y0 + t * dy)) <= w / 2
    return inside


def eye(colour, open_):
    if open_:
        return [(colour, ring(0.5, 0.5, 0.45, 0.28, 0.07)), (colour, ellipse(0.5, 0.5, 0.14, 0.14))]
    return [(colour, lambda u, v: ring(0.5, 0.42, 0.45, 0.28, 0.07)(u, v) and v >= 0.42),
            (colour, line(0.3, 0.68, 0.25, 0.8, 0.06)), (colour, line(0.5, 0.7, 0.5, 0.83, 0.06)),
            (colour, line(0.7, 0.68, 0.75, 0.8, 0.06))]


def padlock(colour, locked):
    shackle = ring(0.5, 0.38, 0.3, 0.22, 0.1)
    if locked:
        arch = lambda u, v: shackle(u, v) and v <= 0.45
    else:
        arch = lambda u, v: ring(0.5, 0.3, 0.3, 0.22, 0.1)(u, v) and v <= 0.3 and u <= 0.75
    return [(colour, arch), (colour, rect(0.12, 0.45, 0.88, 0.95))]


GREY = (200, 200, 200)
BLUE = (120, 170, 240)
DARK = (120, 120, 120)
WATER = (90, 150, 230)
SHEET = [(GREY, rect(0.2, 0.15, 0.8, 0.85))]


def button(shapes):
    return render(48, 48, shapes)


BUTTONS = {
    "hires/layer-clean.png": [(GREY, line(0.25, 0.8, 0.75, 0.2, 0.1)), (GREY, rect(0.15, 0.7, 0.45, 0.9))],
    "hires/layer-import.png": SHEET + [(DARK, line(0.5, 0.3, 0.5, 0.7, 0.1)), (DARK, line(0.5, 0.72, 0.32, 0.52, 0.1)),
                                       (DARK, line(0.5, 0.72, 0.68, 0.52, 0.1))],
    "hires/layer-add-2.png": SHEET + [(DARK, line(0.5, 0.3, 0.5, 0.7, 0.1)), (DARK, line(0.3, 0.5, 0.7, 0.5, 0.1))],
    "layer-add-vector-3.png": [(BLUE, rect(0.2, 0.15, 0.8, 0.85)), (DARK, line(0.3, 0.5, 0.7, 0.5, 0.1)),
                               (DARK, line(0.5, 0.3, 0.5, 0.7, 0.1))],
    "disabled/layer-add-vector-3.png": [(DARK, rect(0.2, 0.15, 0.8, 0.85))],
    "hires/layer-duplicate-5.png": [(DARK, rect(0.1, 0.1, 0.65, 0.7)), (GREY, rect(0.35, 0.3, 0.9, 0.9))],
    "hires/layer-collapse-2.png": [(GREY, rect(0.15, 0.15, 0.85, 0.4)), (GREY, rect(0.15, 0.6, 0.85, 0.85)),
                                   (DARK, line(0.5, 0.3, 0.5, 0.7, 0.08))],
    "hires/layer-remove-2.png": SHEET + [(DARK, line(0.3, 0.5, 0.7, 0.5, 0.1))],
    "layer-vk2psd.png": SHEET + [(DARK, line(0.3, 0.5, 0.7, 0.5, 0.08)), (DARK, line(0.55, 0.35, 0.7, 0.5, 0.08)),
                                 (DARK, line(0.55, 0.65, 0.7, 0.5, 0.08))],
    "disabled/layer-vk2psd.png": [(DARK, rect(0.2, 0.15, 0.8, 0.85))],
    "hires/mrv-tools-show_wet-2.png": [(WATER, ellipse(0.5, 0.6, 0.25, 0.25)), (WATER, line(0.5, 0.15, 0.5, 0.5, 0.15))],
    "hires/mrv-tools-wet-canvas.png": SHEET + [(WATER, ellipse(0.5, 0.55, 0.2, 0.2))],
    "hires/mrv-tools-dry-canvas.png": SHEET + [(DARK, ring(0.5, 0.55, 0.2, 0.2, 0.06))],
    "hires/mrv-tools-fast-dry.png": SHEET + [(DARK, ring(0.5, 0.55, 0.2, 0.2, 0.06)),
                                             (DARK, line(0.5, 0.55, 0.62, 0.45, 0.06))],
}


if __name__ == "__main__":
    import os

    write_png("resources/icons/16x16/referential.png", referential_pixels())
    base = "resources/icons/final/"
    for sub in ("hires", "disabled"):
        os.makedirs(base + sub, exist_ok=True)
    write_png(base + "hires/mrv-eye-visible.png", render(64, 64, eye(GREY, True)))
    write_png(base + "hires/mrv-eye-invisible.png", render(64, 64, eye(DARK, False)))
    write_png(base + "eye-visible-vector.png", render(64, 64, eye(BLUE, True)))
    write_png(base + "eye-invisible-vector.png", render(64, 64, eye(DARK, False)))
    write_png(base + "hires/layer-locked-small.png", render(32, 48, padlock(GREY, True)))
    write_png(base + "hires/layer-unlocked-small.png", render(32, 48, padlock(DARK, False)))
    write_png(base + "hires/layer-unlocked-small-B.png", render(32, 48, padlock(GREY, False)))
    for name, shapes in BUTTONS.items():
        write_png(base + name, button(shapes))
