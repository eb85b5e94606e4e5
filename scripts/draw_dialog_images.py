#!/usr/bin/env python3
"""Draws the images of the about and tutorial dialogs (resources/dialogs.qrc). Run from the
repository root; needs only Python.

images/halvane_logo_hires.png (1600 x 480): a light ramp from amber to violet in a rounded band,
with three bright field points over it, on transparent. images/halvane_logo.png (800 x 240), the
splash screen's: the same at half size.
images/tutorial_default.png (1200 x 700): black at alpha 230, the page shown without tutorial pages.
icons/final/tutorial-{previous,next}[-off].png (50 x 50): a left or right arrow in a disc, white,
grey when off.
icons/final/tutorial-close.png (24 x 24): a white cross in a disc.
images/drag.png (28 x 28), the picture of a colour dragged from a swatch (resources/palette.qrc): a
rounded frame, dark outside and light inside, around a clear middle that the program fills with the
dragged colour.
icons/final/hires/palette-*.png (24 x 24), the small buttons of the gradient panel (resources/palette.qrc):
palette (four swatches), to-white and to-black (a grey ramp ending in white or black), symmetry (two
mirrored triangles), invert (a disc half light, half dark), repeat (a ramp with an arrow to the right).
icons/final/help-hint.png (15 x 15): the question mark beside a dialog's option: a dark "?" on an
amber disc.
"""
import math
import struct
import zlib


def write_png(path, width, height, pixel):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
                chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def logo(x, y):
    w, h = 1600, 480
    # The band: a rounded rectangle 1400 x 200 around the centre.
    cx, cy = w / 2, h / 2
    hw, hh, r = 700, 100, 100
    dx = max(abs(x + 0.5 - cx) - (hw - r), 0)
    dy = max(abs(y + 0.5 - cy) - (hh - r), 0)
    inside = math.hypot(dx, dy) <= r
    amber, violet = (240, 160, 40), (110, 50, 200)
    if inside:
        t = (x - (cx - hw)) / (2 * hw)
        rgb = mix(amber, violet, min(max(t, 0.0), 1.0))
        light = 1.0 - abs(y + 0.5 - cy) / (2.2 * hh)
        rgb = tuple(min(255, round(c * (0.6 + 0.5 * light))) for c in rgb)
        alpha = 255
    else:
        rgb, alpha = (0, 0, 0), 0
    for px, py in ((420, 220), (800, 270), (1180, 210)):
        d = math.hypot(x - px, y - py)
        if d < 36:
            glow = 1.0 - d / 36
            rgb = mix(rgb, (255, 255, 240), glow)
            alpha = max(alpha, round(255 * glow))
    return (*rgb, alpha)


def disc_icon(size, grey, shape):
    def pixel(x, y):
        c = (size - 1) / 2
        u, v = (x - c) / c, (y - c) / c
        if u * u + v * v > 1.0:
            return (0, 0, 0, 0)
        on = shape(u, v)
        base = (120, 120, 120) if grey else (255, 255, 255)
        return (*base, 255) if on else (40, 40, 40, 160)
    return pixel


def left_arrow(u, v):
    return (u > -0.45 and abs(v) < 0.55 * (u + 0.45) / 0.9 and u < 0.45)


def right_arrow(u, v):
    return left_arrow(-u, v)


def cross(u, v):
    return abs(u) < 0.6 and abs(v) < 0.6 and (abs(u - v) < 0.22 or abs(u + v) < 0.22)


def half_size(pixel):
    """The picture of pixel(x, y) at half size: each pixel averages four, weighted by their alpha."""
    def reduced(x, y):
        samples = [pixel(2 * x + i, 2 * y + j) for j in (0, 1) for i in (0, 1)]
        alpha = sum(s[3] for s in samples)
        if alpha == 0:
            return (0, 0, 0, 0)
        return (*(round(sum(s[k] * s[3] for s in samples) / alpha) for k in range(3)), round(alpha / 4))
    return reduced


write_png("resources/images/halvane_logo_hires.png", 1600, 480, logo)
write_png("resources/images/halvane_logo.png", 800, 240, half_size(logo))
write_png("resources/images/tutorial_default.png", 1200, 700, lambda x, y: (0, 0, 0, 230))
write_png("resources/icons/final/tutorial-previous.png", 50, 50, disc_icon(50, False, left_arrow))
write_png("resources/icons/final/tutorial-previous-off.png", 50, 50, disc_icon(50, True, left_arrow))
write_png("resources/icons/final/tutorial-next.png", 50, 50, disc_icon(50, False, right_arrow))
write_png("resources/icons/final/tutorial-next-off.png", 50, 50, disc_icon(50, True, right_arrow))
write_png("resources/icons/final/tutorial-close.png", 24, 24, disc_icon(24, False, cross))


def palette_icon(name):
    def pixel(x, y):
        u, v = x / 23.0, y / 23.0
        clear = (0, 0, 0, 0)
        if name == "palette":
            if 3 <= x <= 20 and 3 <= y <= 20 and x not in (11, 12) and y not in (11, 12):
                colours = [(230, 70, 60), (250, 190, 40), (60, 160, 230), (120, 200, 90)]
                return (*colours[(x > 11) + 2 * (y > 11)], 255)
            return clear
        if name in ("to-white", "to-black"):
            if 4 <= y <= 19 and 2 <= x <= 21:
                t = (x - 2) / 19.0
                end = 255 if name == "to-white" else 0
                g = round(140 + (end - 140) * t)
                return (g, g, g, 255)
            return clear
        if name == "symmetry":
            if 3 <= y <= 20:
                half = abs(y - 11.5) / 8.5
                if 2 <= x <= 10 and x - 2 >= 8 * half:
                    return (200, 200, 200, 255)
                if 13 <= x <= 21 and 21 - x >= 8 * half:
                    return (200, 200, 200, 255)
            return clear
        if name == "invert":
            d = math.hypot(x - 11.5, y - 11.5)
            if d <= 9.5:
                return (235, 235, 235, 255) if x < 12 else (40, 40, 40, 255)
            if d <= 10.5:
                return (160, 160, 160, 255)
            return clear
        if name == "repeat":
            if 8 <= y <= 15 and 2 <= x <= 16:
                g = round(80 + 150 * (x - 2) / 14.0)
                return (g, g, g, 255)
            if 17 <= x <= 22 and abs(y - 11.5) <= (22 - x) * 1.2:
                return (230, 230, 230, 255)
            return clear
        return clear
    return pixel


for icon in ("palette", "to-white", "to-black", "symmetry", "invert", "repeat"):
    write_png("resources/icons/final/hires/palette-%s.png" % icon, 24, 24, palette_icon(icon))


def question_mark(u, v):
    """A "?" in the square (-1, -1) to (1, 1): a hook over the top, a stem and a dot."""
    # The hook: a ring round (0, -0.28) from the left end over the top to the lower right.
    d = math.hypot(u, v + 0.28)
    angle = math.degrees(math.atan2(v + 0.28, u))  # 0 to the right, -90 at the top
    if 0.2 <= d <= 0.44 and not (-20 < angle < 120 and v > -0.28 and u < 0.02) and not (90 < angle < 200):
        if v < 0.05:
            return True
    # The stem, from the hook's lower end down.
    if abs(u) <= 0.12 and -0.02 <= v <= 0.3:
        return True
    # The dot.
    return math.hypot(u, v - 0.56) <= 0.14


def help_hint(x, y):
    """Four samples a pixel: the disc's and the mark's edges are smooth at 15 pixels."""
    size, c = 15, 7.0
    amber, dark = (204, 139, 28), (40, 30, 20)
    total = [0.0, 0.0, 0.0]
    alpha = 0.0
    for j in (0.25, 0.75):
        for i in (0.25, 0.75):
            u, v = (x + i - 0.5 - c) / c, (y + j - 0.5 - c) / c
            if u * u + v * v > 1.0:
                continue
            rgb = dark if question_mark(u * 1.15, v * 1.15) else amber
            for k in range(3):
                total[k] += rgb[k]
            alpha += 1.0
    if alpha == 0:
        return (0, 0, 0, 0)
    return (*(round(t / alpha) for t in total), round(255 * alpha / 4))


write_png("resources/icons/final/help-hint.png", 15, 15, help_hint)


def drag_frame(x, y):
    # Distance outside a rounded square of radius 5 inset by half a pixel: negative inside.
    size, radius = 28, 5.0
    cx = min(max(x + 0.5, radius), size - radius)
    cy = min(max(y + 0.5, radius), size - radius)
    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy) - (radius - 0.5)
    if d > 0.5:
        return (0, 0, 0, 0)
    if d > -0.5:
        return (32, 32, 32, 255)
    if d > -1.5:
        return (208, 208, 208, 255)
    return (0, 0, 0, 0)


write_png("resources/images/drag.png", 28, 28, drag_frame)
