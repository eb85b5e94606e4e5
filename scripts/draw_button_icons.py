#!/usr/bin/env python3
"""Draws the small button icons of the panels, dock title bars and dialogs (resources/buttons.qrc)
and the feedback icons with the busy animation (resources/online.qrc). Run from the repository root;
needs only Python.

Drawn like the layer panel's icons (scripts/draw_layer_icons.py): simple light grey shapes on
transparent, supersampled, with dark grey for second parts and the accent amber for what the button
makes. icons/final/hires/ holds 48 x 48 icons for the 24-pixel buttons; icons/final/ holds 24 x 24
ones where a button asks for the normal resolution too, with grey copies in icons/final/disabled/.

add-2, remove-2: a plus and a minus. upload: an arrow rising from a tray.
tools-edit: a pencil. tools-random: a die. tools-render-2: a four-pointed spark, light round an
amber core, so that it shows on the amber of a checked button too.
tools-render-animation: a film strip with a spark. use_value: an arrow into a bar.
zoom-in, zoom-out: a magnifier with a plus or a minus; zoom-100: a magnifier holding "1:1";
zoom-fit: four corners around a frame.
rotate-left, rotate-right: a circular arrow turning that way; rotate-reset: a dial at zero with a
circular arrow back to it; rotate-mirror: a triangle, its mirror image outlined, across a dashed
axis; rotate_tint: a circular arrow round an amber drop.
swap: two arrows, up and down, side by side. folder: a folder.
titlebar-close, titlebar-float (20 x 20, drawn by the style sheet on the docks' title bars): a
cross and two overlapping windows.
feedback_thumb, feedback_idea, feedback_bug (48 x 48): a raised thumb, a light bulb, a beetle.
icons/32x32/loading.gif: eight dots in a ring, one bright dot going round (eight frames).
"""
import math
import os
import struct

from draw_layer_icons import DARK, GREY, ellipse, line, rect, render, ring, write_png

AMBER = (204, 139, 28)
LIGHT = (235, 235, 235)


def disc(cx, cy, r):
    return ellipse(cx, cy, r, r)


def polygon(points):
    """Even-odd fill of a closed polygon in unit coordinates."""
    def inside(u, v):
        result = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > v) != (yj > v) and u < (xj - xi) * (v - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def outline(x0, y0, x1, y1, w):
    return lambda u, v: rect(x0, y0, x1, y1)(u, v) and not rect(x0 + w, y0 + w, x1 - w, y1 - w)(u, v)


def arc(cx, cy, r, w, start, end):
    """A ring segment from angle start to end (degrees, counterclockwise from 3 o'clock, y up)."""
    def inside(u, v):
        d = math.hypot(u - cx, v - cy)
        if abs(d - r) > w / 2:
            return False
        a = math.degrees(math.atan2(cy - v, u - cx)) % 360
        return (a - start) % 360 <= (end - start) % 360
    return inside


def arrow_head(tip_u, tip_v, angle, size):
    """A filled triangle whose tip points along angle (degrees, y up)."""
    a = math.radians(angle)
    du, dv = math.cos(a), -math.sin(a)
    back_u, back_v = tip_u - du * size, tip_v - dv * size
    side_u, side_v = -dv * size * 0.6, du * size * 0.6
    return polygon([(tip_u, tip_v), (back_u + side_u, back_v + side_v), (back_u - side_u, back_v - side_v)])


def turning_arrow(clockwise, colour=GREY, cx=0.5, cy=0.52, r=0.3):
    """Three quarters of a circle, open at the top, with an arrow head at the end it turns to."""
    end = 135 if clockwise else 45
    heading = end - 90 if clockwise else end + 90
    a, h = math.radians(end), math.radians(heading)
    size = 0.22
    tip_u = cx + r * math.cos(a) + math.cos(h) * size * 0.7
    tip_v = cy - r * math.sin(a) - math.sin(h) * size * 0.7
    return [(colour, arc(cx, cy, r, 0.1, 135, 45)), (colour, arrow_head(tip_u, tip_v, heading, size))]


def plus(colour, cx=0.5, cy=0.5, half=0.28, w=0.12):
    return [(colour, rect(cx - half, cy - w / 2, cx + half, cy + w / 2)),
            (colour, rect(cx - w / 2, cy - half, cx + w / 2, cy + half))]


def minus(colour, cx=0.5, cy=0.5, half=0.28, w=0.12):
    return [(colour, rect(cx - half, cy - w / 2, cx + half, cy + w / 2))]


def magnifier(inner):
    return [(GREY, ring(0.42, 0.42, 0.3, 0.3, 0.08)), (GREY, line(0.64, 0.64, 0.88, 0.88, 0.13))] + inner


def upload(colour):
    return [(colour, rect(0.15, 0.72, 0.85, 0.84)), (colour, rect(0.15, 0.55, 0.25, 0.84)),
            (colour, rect(0.75, 0.55, 0.85, 0.84)), (colour, rect(0.44, 0.32, 0.56, 0.64)),
            (colour, arrow_head(0.5, 0.1, 90, 0.26))]


def spark(cx, cy, r, colour):
    """A four-pointed star."""
    k = r * 0.28
    return [(colour, polygon([(cx, cy - r), (cx + k, cy - k), (cx + r, cy), (cx + k, cy + k), (cx, cy + r),
                              (cx - k, cy + k), (cx - r, cy), (cx - k, cy - k)]))]


def die():
    shapes = [(GREY, rect(0.14, 0.14, 0.86, 0.86))]
    for u, v in ((0.32, 0.32), (0.68, 0.32), (0.5, 0.5), (0.32, 0.68), (0.68, 0.68)):
        shapes.append(((60, 60, 60), disc(u, v, 0.08)))
    return shapes


def pencil():
    return [(GREY, line(0.3, 0.7, 0.75, 0.25, 0.2)), (DARK, line(0.68, 0.32, 0.78, 0.22, 0.2)),
            (AMBER, polygon([(0.13, 0.87), (0.2, 0.66), (0.34, 0.8)]))]


def film_strip():
    shapes = [(GREY, rect(0.1, 0.2, 0.9, 0.8))]
    for i in range(5):
        u = 0.16 + i * 0.16
        shapes.append(((60, 60, 60), rect(u, 0.24, u + 0.07, 0.31)))
        shapes.append(((60, 60, 60), rect(u, 0.69, u + 0.07, 0.76)))
    return shapes + spark(0.5, 0.5, 0.17, AMBER)


def folder():
    return [(AMBER, polygon([(0.08, 0.22), (0.38, 0.22), (0.46, 0.32), (0.92, 0.32), (0.92, 0.82),
                              (0.08, 0.82)])),
            ((240, 180, 70), polygon([(0.08, 0.82), (0.16, 0.42), (0.98, 0.42), (0.92, 0.82)]))]


def thumb():
    return [(GREY, rect(0.12, 0.45, 0.28, 0.88)),
            (GREY, polygon([(0.34, 0.46), (0.5, 0.12), (0.6, 0.16), (0.56, 0.42), (0.86, 0.42), (0.9, 0.52),
                            (0.82, 0.86), (0.34, 0.86)]))]


def bulb():
    return [(AMBER, disc(0.5, 0.4, 0.27)), (AMBER, polygon([(0.36, 0.55), (0.64, 0.55), (0.6, 0.72),
                                                              (0.4, 0.72)])),
            (GREY, rect(0.38, 0.74, 0.62, 0.8)), (GREY, rect(0.41, 0.83, 0.59, 0.89)),
            (LIGHT, line(0.42, 0.32, 0.5, 0.24, 0.06))]


def beetle():
    shapes = []
    for v in (0.45, 0.6, 0.75):
        shapes.append((DARK, line(0.15, v - 0.05, 0.85, v + 0.05, 0.05)))
        shapes.append((DARK, line(0.15, v + 0.05, 0.85, v - 0.05, 0.05)))
    return shapes + [(DARK, line(0.42, 0.24, 0.3, 0.1, 0.05)), (DARK, line(0.58, 0.24, 0.7, 0.1, 0.05)),
                     (GREY, ellipse(0.5, 0.62, 0.22, 0.28)), (GREY, disc(0.5, 0.3, 0.12)),
                     ((60, 60, 60), line(0.5, 0.4, 0.5, 0.88, 0.04))]


def one_to_one():
    bar = lambda u: (GREY, rect(u - 0.03, 0.3, u + 0.03, 0.54))
    return [bar(0.3), bar(0.54), (GREY, disc(0.42, 0.36, 0.035)), (GREY, disc(0.42, 0.48, 0.035))]


def fit():
    shapes = [(DARK, rect(0.3, 0.3, 0.7, 0.7))]
    for u0, v0, du, dv in ((0.1, 0.1, 1, 1), (0.9, 0.1, -1, 1), (0.1, 0.9, 1, -1), (0.9, 0.9, -1, -1)):
        shapes.append((GREY, line(u0, v0, u0 + du * 0.22, v0, 0.09)))
        shapes.append((GREY, line(u0, v0, u0, v0 + dv * 0.22, 0.09)))
    return shapes


def mirror():
    shapes = [(GREY, polygon([(0.42, 0.2), (0.42, 0.8), (0.1, 0.8)])),
              (GREY, lambda u, v: polygon([(0.58, 0.2), (0.58, 0.8), (0.9, 0.8)])(u, v) and
               not polygon([(0.64, 0.4), (0.64, 0.74), (0.81, 0.74)])(u, v))]
    for i in range(5):
        shapes.append((AMBER, rect(0.48, 0.1 + i * 0.18, 0.52, 0.2 + i * 0.18)))
    return shapes


def use_value():
    return [(GREY, rect(0.74, 0.15, 0.86, 0.85)), (GREY, rect(0.12, 0.44, 0.5, 0.56)),
            (GREY, arrow_head(0.7, 0.5, 0, 0.26))]


def swap():
    return [(GREY, rect(0.27, 0.3, 0.37, 0.88)), (GREY, arrow_head(0.32, 0.08, 90, 0.26)),
            (GREY, rect(0.63, 0.12, 0.73, 0.7)), (GREY, arrow_head(0.68, 0.92, 270, 0.26))]


def cross(w):
    return [(GREY, line(0.22, 0.22, 0.78, 0.78, w)), (GREY, line(0.78, 0.22, 0.22, 0.78, w))]


def float_windows():
    return [(DARK, outline(0.1, 0.1, 0.66, 0.6, 0.12)), (GREY, outline(0.34, 0.4, 0.9, 0.9, 0.12))]


HIRES = {
    "add-2": plus(GREY),
    "remove-2": minus(GREY),
    "tools-edit": pencil(),
    "tools-random": die(),
    "tools-render-2": spark(0.5, 0.5, 0.42, LIGHT) + spark(0.5, 0.5, 0.2, AMBER),
    "tools-render-animation": film_strip(),
    "use_value": use_value(),
    "zoom-in": magnifier(plus(GREY, 0.42, 0.42, 0.15, 0.08)),
    "zoom-out": magnifier(minus(GREY, 0.42, 0.42, 0.15, 0.08)),
    "zoom-100": magnifier(one_to_one()),
    "zoom-fit": fit(),
    "rotate-left": turning_arrow(False),
    "rotate-right": turning_arrow(True),
    "rotate-reset": [(DARK, line(0.5, 0.52, 0.5, 0.28, 0.08)), (DARK, disc(0.5, 0.52, 0.07))] + turning_arrow(False),
    "rotate-mirror": mirror(),
    "rotate_tint": turning_arrow(True) + [(AMBER, disc(0.5, 0.55, 0.13)),
                                           (AMBER, polygon([(0.5, 0.3), (0.39, 0.5), (0.61, 0.5)]))],
    "swap": swap(),
    "folder": folder(),
}

# Buttons that ask for the normal resolution too, with a disabled look: the same shapes in dark grey.
NORMAL = {
    "add-2": lambda colour: plus(colour),
    "remove-2": lambda colour: minus(colour),
    "upload": upload,
}

FEEDBACK = {"feedback_thumb": thumb(), "feedback_idea": bulb(), "feedback_bug": beetle()}
TITLEBAR = {"titlebar-close": cross(0.16), "titlebar-float": float_windows()}


def lzw(indices, min_code_size):
    """GIF's variable-length LZW code stream of a list of colour indices."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    table = {(i,): i for i in range(clear)}
    size, next_code = min_code_size + 1, end + 1
    bits, nbits, out = 0, 0, bytearray()

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    emit(clear)
    current = ()
    for index in indices:
        grown = current + (index,)
        if grown in table:
            current = grown
            continue
        emit(table[current])
        if next_code < 4096:
            table[grown] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            size, next_code = min_code_size + 1, end + 1
        current = (index,)
    emit(table[current])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def write_gif(path, frames, palette, delay_cs):
    """An endlessly looping GIF; index 0 is transparent. frames: rows of palette indices."""
    height, width = len(frames[0]), len(frames[0][0])
    colours = palette + [(0, 0, 0)] * (256 - len(palette))
    data = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0)
    data += bytes(c for colour in colours for c in colour)
    data += b"!\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for rows in frames:
        data += b"!\xf9\x04" + struct.pack("<BHB", 0x09, delay_cs, 0) + b"\x00"
        data += b"," + struct.pack("<HHHHB", 0, 0, width, height, 0)
        stream = lzw([i for row in rows for i in row], 8)
        data += b"\x08" + b"".join(bytes([len(stream[i:i + 255])]) + stream[i:i + 255]
                                  for i in range(0, len(stream), 255)) + b"\x00"
    with open(path, "wb") as f:
        f.write(data + b";")


def spinner_frames(size=32, dots=8):
    """Eight dots in a ring; the bright one moves on by one dot per frame and the others fade
    behind it. GIF has no partial transparency: each dot is solid, its shade says its age."""
    palette = [(57, 57, 57), AMBER, (170, 170, 170), (140, 140, 140), (115, 115, 115), (95, 95, 95)]
    frames = []
    for frame in range(dots):
        rows = []
        for y in range(size):
            row = []
            for x in range(size):
                index = 0
                for d in range(dots):
                    a = 2 * math.pi * d / dots
                    cx, cy = size / 2 + 11 * math.sin(a), size / 2 - 11 * math.cos(a)
                    if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= 3.2:
                        age = (frame - d) % dots
                        index = 1 + min(age, 4)
                row.append(index)
            rows.append(row)
        frames.append(rows)
    return frames, palette


if __name__ == "__main__":
    base = "resources/icons/final/"
    for sub in ("hires", "disabled"):
        os.makedirs(base + sub, exist_ok=True)
    for name, shapes in HIRES.items():
        write_png(base + "hires/%s.png" % name, render(48, 48, shapes))
    for name, shapes in NORMAL.items():
        write_png(base + "%s.png" % name, render(24, 24, shapes(GREY)))
        write_png(base + "disabled/%s.png" % name, render(24, 24, shapes(DARK)))
    for name, shapes in FEEDBACK.items():
        write_png(base + "%s.png" % name, render(48, 48, shapes))
    for name, shapes in TITLEBAR.items():
        write_png(base + "%s.png" % name, render(20, 20, shapes))
    os.makedirs("resources/icons/32x32", exist_ok=True)
    frames, palette = spinner_frames()
    write_gif("resources/icons/32x32/loading.gif", frames, palette, 10)
