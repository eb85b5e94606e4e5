#!/usr/bin/env python3
"""Draws the canvas cursors of resources/cursors.qrc. Run from the repository root; needs only Python.

Every cursor is black on a white outline so it shows on light and dark pictures alike. Pointer
cursors have their tip at (1, 1), the pipettes at (1, 31); the others are centred on their image.
"""
import math
import os
import struct
import zlib

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
RED = (200, 40, 40)
GREY = (0, 0, 0)
SAMPLES = 4


class Canvas:
    def __init__(self, width, height):
        self.w = width
        self.h = height
        self.px = [[(0.0, 0.0, 0.0, 0.0) for _ in range(width)] for _ in range(height)]

    def paint(self, inside, colour, opacity=1.0):
        """Source-over of colour where inside(x, y) holds, with 4 x 4 samples a pixel."""
        r, g, b = (c / 255.0 for c in colour)
        for y in range(self.h):
            for x in range(self.w):
                hits = 0
                for j in range(SAMPLES):
                    for i in range(SAMPLES):
                        if inside(x + (i + 0.5) / SAMPLES, y + (j + 0.5) / SAMPLES):
                            hits += 1
                if not hits:
                    continue
                a = opacity * hits / (SAMPLES * SAMPLES)
                dr, dg, db, da = self.px[y][x]
                oa = a + da * (1 - a)
                if oa <= 0:
                    continue
                mix = lambda s, d: (s * a + d * da * (1 - a)) / oa
                self.px[y][x] = (mix(r, dr), mix(g, dg), mix(b, db), oa)

    def write_png(self, path):
        raw = bytearray()
        for row in self.px:
            raw.append(0)
            for r, g, b, a in row:
                raw += bytes((round(r * 255), round(g * 255), round(b * 255), round(a * 255)))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        png += chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


# ---- Shapes: functions of a point answering whether it lies inside ----

def polygon(points):
    def inside(x, y):
        result = False
        n = len(points)
        for k in range(n):
            x1, y1 = points[k]
            x2, y2 = points[(k + 1) % n]
            if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
                result = not result
        return result
    return inside


def segment_distance(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    px, py = ax + t * dx - x, ay + t * dy - y
    return math.sqrt(px * px + py * py)


def polyline(points, width, closed=False):
    pairs = list(zip(points, points[1:]))
    if closed:
        pairs.append((points[-1], points[0]))
    return lambda x, y: any(segment_distance(x, y, a, b) <= width / 2 for a, b in pairs)


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def arc_points(cx, cy, r, start_deg, end_deg, steps=40):
    return [(cx + r * math.cos(math.radians(start_deg + (end_deg - start_deg) * k / steps)),
             cy + r * math.sin(math.radians(start_deg + (end_deg - start_deg) * k / steps)))
            for k in range(steps + 1)]


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def outlined_lines(c, points_list, width=1.5, colour=BLACK, closed=False):
    """Lines in colour over a white outline one pixel wider on each side."""
    c.paint(union(*(polyline(p, width + 2, closed) for p in points_list)), WHITE)
    c.paint(union(*(polyline(p, width, closed) for p in points_list)), colour)


def outlined_fill(c, shape_fill, shape_edge_points, fill=WHITE, edge=BLACK, closed=True):
    c.paint(union(shape_fill, polyline(shape_edge_points, 3, closed)), WHITE)
    c.paint(shape_fill, fill)
    c.paint(polyline(shape_edge_points, 1.2, closed), edge)


def arrow_head(tip, direction, size=5):
    dx, dy = direction
    n = math.hypot(dx, dy)
    dx, dy = dx / n, dy / n
    bx, by = tip[0] - dx * size, tip[1] - dy * size
    return [tip, (bx - dy * size * 0.7, by + dx * size * 0.7), (bx + dy * size * 0.7, by - dx * size * 0.7)]


def double_arrow(c, a, b):
    direction = (b[0] - a[0], b[1] - a[1])
    heads = [arrow_head(b, direction), arrow_head(a, (-direction[0], -direction[1]))]
    c.paint(union(polyline([a, b], 4.5), *(polygon(h) for h in heads), *(polyline(h, 2.5, True) for h in heads)),
            WHITE)
    c.paint(union(polyline([a, b], 2), *(polygon(h) for h in heads)), BLACK)


# ---- The pointer and its badges ----

ARROW = [(1, 1), (1, 17), (5, 13.5), (8, 20), (10.5, 19), (7.5, 12.5), (12.5, 12.5)]


def pointer(badge=None):
    c = Canvas(32, 32)
    outlined_fill(c, polygon(ARROW), ARROW)
    if badge:
        badge(c)
    return c


def badge_disabled(c):
    outlined_lines(c, [arc_points(23, 23, 5, 0, 360), [(19.5, 26.5), (26.5, 19.5)]], 1.8, RED)


def badge_edit(c):
    outlined_lines(c, [[(17, 29), (28, 18)]], 3)
    c.paint(polygon([(15, 31), (17.5, 26.5), (19.5, 28.5)]), BLACK)


def badge_edit_soft(c):
    c.paint(disc(23, 23, 7), WHITE, 0.6)
    for r, o in ((6, 0.25), (4.5, 0.45), (3, 0.7), (1.5, 1.0)):
        c.paint(disc(23, 23, r), BLACK, o)


def badge_plus(c, cx=23, cy=23):
    outlined_lines(c, [[(cx - 4, cy), (cx + 4, cy)], [(cx, cy - 4), (cx, cy + 4)]], 2)


def badge_minus(c, cx=23, cy=23):
    outlined_lines(c, [[(cx - 4, cy), (cx + 4, cy)]], 2)


def badge_add_remove(c):
    badge_plus(c, 19, 21)
    badge_minus(c, 27, 28)


def badge_trans_curve(c):
    pts = [(15 + t, 24 - 5 * math.sin(t / 14 * 2 * math.pi)) for t in range(0, 15)]
    outlined_lines(c, [pts], 1.5)


def badge_trans_string(c):
    outlined_lines(c, [[(15, 27), (18, 19), (21, 27), (24, 19), (27, 27), (30, 19)]], 1.3)


def node(c, cx, cy):
    c.paint(polygon([(cx - 2.5, cy - 2.5), (cx + 2.5, cy - 2.5), (cx + 2.5, cy + 2.5), (cx - 2.5, cy + 2.5)]), WHITE)
    c.paint(polygon([(cx - 1.5, cy - 1.5), (cx + 1.5, cy - 1.5), (cx + 1.5, cy + 1.5), (cx - 1.5, cy + 1.5)]), BLACK)


def badge_edit1(c):
    outlined_lines(c, [[(16, 28), (28, 18)]], 1.2)
    node(c, 22, 23)


def badge_edit2(c):
    outlined_lines(c, [[(16, 28), (28, 18)]], 1.2)
    node(c, 17, 27)
    node(c, 27, 19)


# ---- Handles and tools ----

def move():
    c = Canvas(32, 32)
    double_arrow(c, (3, 16), (29, 16))
    double_arrow(c, (16, 3), (16, 29))
    return c


def rotate():
    c = Canvas(32, 32)
    pts = arc_points(16, 16, 10, -60, 220)
    end = pts[-1]
    before = pts[-3]
    head = arrow_head((end[0] + (end[0] - before[0]) * 1.5, end[1] + (end[1] - before[1]) * 1.5),
                      (end[0] - before[0], end[1] - before[1]), 6)
    c.paint(union(polyline(pts, 4.5), polygon(head), polyline(head, 2.5, True)), WHITE)
    c.paint(union(polyline(pts, 2), polygon(head)), BLACK)
    return c


def scale(a, b):
    c = Canvas(32, 32)
    double_arrow(c, a, b)
    return c


def bucket():
    c = Canvas(32, 32)
    body = [(6, 14), (16, 4), (27, 15), (17, 25)]
    outlined_fill(c, polygon(body), body)
    outlined_lines(c, [[(6, 14), (17, 25)]], 1.2)
    c.paint(union(disc(27, 24, 2.6), polygon([(25, 23), (27, 17), (29, 23)])), WHITE)
    c.paint(union(disc(27, 24, 1.6), polygon([(25.8, 23), (27, 19), (28.2, 23)])), BLACK)
    return c


def pipette(tip_colour=None, bulb=True):
    c = Canvas(32, 32)
    # The glass from the tip at the lower left up to the bulb.
    glass = [(1, 31), (3, 25), (18, 10), (22, 14), (7, 29)]
    outlined_fill(c, polygon(glass), glass)
    if tip_colour:
        c.paint(polygon([(1.5, 30.5), (3.5, 25.5), (8, 21), (11, 24), (6.5, 28.5)]), tip_colour)
    if bulb:
        c.paint(union(disc(24, 8, 6.5), polyline([(17, 11), (21, 15)], 5)), WHITE)
        c.paint(union(disc(24, 8, 5), polyline([(17.5, 11.5), (20.5, 14.5)], 3)), BLACK)
    return c


def picker_mix():
    c = pipette(BLACK, bulb=False)
    c.paint(polyline([(16, 12), (20, 16)], 4), BLACK)
    square = [(19, 2), (31, 2), (31, 14), (19, 14)]
    c.paint(polygon(square), WHITE)
    c.paint(polygon([(20, 3), (30, 3), (20, 13)]), RED)
    c.paint(polygon([(30, 3), (30, 13), (20, 13)]), (40, 80, 200))
    c.paint(polyline(square, 1.0, True), BLACK)
    return c


def pick_color_circle():
    """The frame drawn over the colour picker's swatch: a ring round its two half discs (the swatch is
    41 pixels wide and sits one pixel in) and the line between them; the inside stays clear."""
    c = Canvas(43, 43)
    outlined_lines(c, [arc_points(21.5, 21.5, 20, 0, 360, 96), [(2, 21.5), (41, 21.5)]], 1.2)
    return c


def cross():
    c = Canvas(31, 31)
    outlined_lines(c, [[(15.5, 1), (15.5, 12)], [(15.5, 19), (15.5, 30)], [(1, 15.5), (12, 15.5)],
                       [(19, 15.5), (30, 15.5)]], 1.0)
    c.paint(disc(15.5, 15.5, 1.0), BLACK)
    return c


def brush():
    c = Canvas(11, 11)
    c.paint(polyline(arc_points(5.5, 5.5, 4, 0, 360), 2.6), WHITE)
    c.paint(polyline(arc_points(5.5, 5.5, 4, 0, 360), 1.0), BLACK)
    return c


# ---- Layer marks with a soft shadow ----

def with_shadow(draw):
    c = Canvas(32, 32)
    draw(c, 2, 2, True)
    draw(c, 0, 0, False)
    return c


def eye_invisible(c, ox, oy, shadow):
    outer = ellipse(16 + ox, 15 + oy, 12, 7)
    inner = ellipse(16 + ox, 15 + oy, 10, 5)
    slash = polyline([(5 + ox, 26 + oy), (27 + ox, 4 + oy)], 4.5 if shadow else 2.5)
    if shadow:
        c.paint(union(outer, slash), GREY, 0.35)
        return
    c.paint(union(outer, polyline([(5, 26), (27, 4)], 4.5)), WHITE)
    c.paint(lambda x, y: outer(x, y) and not inner(x, y), BLACK)
    c.paint(disc(16, 15, 3.2), BLACK)
    c.paint(slash, RED)


def padlock(c, ox, oy, shadow):
    body = polygon([(7 + ox, 14 + oy), (25 + ox, 14 + oy), (25 + ox, 28 + oy), (7 + ox, 28 + oy)])
    shackle = polyline(arc_points(16 + ox, 13 + oy, 6, 180, 360) + [(22 + ox, 15 + oy)], 3)
    shackle_left = polyline([(10 + ox, 13 + oy), (10 + ox, 15 + oy)], 3)
    if shadow:
        c.paint(union(body, shackle, shackle_left), GREY, 0.35)
        return
    c.paint(union(body, polyline(arc_points(16, 13, 6, 180, 360), 5), polyline([(7, 14), (25, 14), (25, 28),
                                                                                (7, 28)], 2.5, True)), WHITE)
    c.paint(union(shackle, shackle_left), BLACK)
    c.paint(body, (40, 40, 40))
    c.paint(union(disc(16, 20, 1.8), polyline([(16, 20), (16, 24.5)], 1.4)), WHITE)


# ---- Field markers: drawn over the canvas at a quarter of their size ----

def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= width / 2


MARKER_COLOURS = {"": (170, 170, 170), "_blue": (100, 160, 240), "_red": (255, 200, 60)}


def field_centre(colour):
    """A ring with a dot: the centre of a light field."""
    c = Canvas(84, 84)
    c.paint(ring(42, 42, 30, 10), BLACK, 0.6)
    c.paint(ring(42, 42, 30, 6), colour)
    c.paint(disc(42, 42, 9), colour)
    return c


def field_handle(colour, kind):
    """A handle of a field: a square (a, mass), a diamond (b, depth) or a triangle (c, length)."""
    c = Canvas(84, 84)
    shapes = {
        "a": [(18, 18), (66, 18), (66, 66), (18, 66)],
        "b": [(42, 8), (76, 42), (42, 76), (8, 42)],
        "c": [(42, 10), (76, 72), (8, 72)],
    }
    shape = polygon(shapes[kind])
    c.paint(shape, BLACK, 0.6)
    inner = [(42 + (x - 42) * 0.8, 42 + (y - 42) * 0.8) for x, y in shapes[kind]]
    c.paint(polygon(inner), colour)
    return c


def key_square(size, colour):
    c = Canvas(size, size)
    c.paint(polygon([(0, 0), (size, 0), (size, size), (0, size)]), BLACK)
    c.paint(polygon([(1, 1), (size - 1, 1), (size - 1, size - 1), (1, size - 1)]), colour)
    return c


def main():
    out = "resources/cursors"
    icons = "resources/icons/final/hires"
    os.makedirs(out, exist_ok=True)
    os.makedirs(icons, exist_ok=True)
    images = {
        "transparent.png": Canvas(32, 32),
        "brush.png": brush(),
        "basic.png": pointer(),
        "basic_disabled.png": pointer(badge_disabled),
        "basic_edit.png": pointer(badge_edit),
        "basic_edit_soft.png": pointer(badge_edit_soft),
        "basic_add_remove.png": pointer(badge_add_remove),
        "basic_trans_curve.png": pointer(badge_trans_curve),
        "basic_trans_string.png": pointer(badge_trans_string),
        "basic_edit1.png": pointer(badge_edit1),
        "basic_edit2.png": pointer(badge_edit2),
        "basic_plus.png": pointer(badge_plus),
        "basic_minus.png": pointer(badge_minus),
        "move1.png": move(),
        "rotate1.png": rotate(),
        "scale_vert.png": scale((16, 3), (16, 29)),
        "scale_horiz.png": scale((3, 16), (29, 16)),
        "scale_cross1.png": scale((5, 5), (27, 27)),
        "scale_cross2.png": scale((27, 5), (5, 27)),
        "bucket.png": bucket(),
        "dropper.png": pipette(),
        "color_picker.png": pipette(BLACK),
        "color_picker_mix.png": picker_mix(),
        "cross.png": cross(),
        "pick_color_circle.png": pick_color_circle(),
    }
    for suffix, colour in MARKER_COLOURS.items():
        images["snap_17%s.png" % suffix] = field_centre(colour)
        for kind in "abc":
            images["snap_13%s_%s.png" % (suffix, kind)] = field_handle(colour, kind)
    images["snap_key.png"] = key_square(7, WHITE)
    # The point marks of editable paths: key (snap) points white, others grey, red in the
    # add-or-remove mode.
    images["snap_nokey.png"] = key_square(7, (150, 150, 150))
    images["snap_key_delete.png"] = key_square(7, (255, 170, 170))
    images["snap_nokey_delete.png"] = key_square(7, (200, 40, 40))
    images["snap_center.png"] = key_square(13, (200, 200, 200))
    os.makedirs(os.path.join(out, "hires"), exist_ok=True)
    key = Canvas(64, 64)
    key.paint(polygon([(32, 2), (62, 32), (32, 62), (2, 32)]), BLACK)
    key.paint(polygon([(32, 8), (56, 32), (32, 56), (8, 32)]), (255, 200, 60))
    images["hires/snap_nokey.png"] = key
    for name, canvas in images.items():
        canvas.write_png(os.path.join(out, name))
    with_shadow(eye_invisible).write_png(os.path.join(icons, "mrv-eye-invisible-shadow.png"))
    with_shadow(padlock).write_png(os.path.join(icons, "layer-locked-shadow.png"))


if __name__ == "__main__":
    main()
