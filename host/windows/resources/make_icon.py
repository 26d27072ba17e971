#!/usr/bin/env python3
"""Draws the brand mark, a white "M" on a blue rounded square, for both hosts: app_icon.ico
(256, 48, 32 and 16 pixels) beside this script, and the Linux icon theme's PNG sizes and scalable
SVG under host/linux/resources/icons/hicolor/.

Run by hand when the picture changes; the builds use the committed files.
"""
import math
import os
import struct
import sys
import zlib

SIZES = (256, 48, 32, 16)
LINUX_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
ICON_NAME = "com.mirevale.Mirevale"
TOP, BOTTOM = (0x3A, 0x7B, 0xF0), (0x1D, 0x4C, 0xB8)
# The "M" as one stroke through these points, in units of the icon's side.
STROKE = [(0.28, 0.72), (0.28, 0.30), (0.50, 0.56), (0.72, 0.30), (0.72, 0.72)]
STROKE_WIDTH = 0.105
CORNER = 0.22
SAMPLES = 4


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


# Rounded square over [LO, HI].
LO, HI = 0.04, 0.96


def inside_rounded_square(x, y):
    lo, hi, r = LO, HI, CORNER
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return math.hypot(x - cx, y - cy) <= r


def on_stroke(x, y):
    return any(segment_distance(x, y, *STROKE[i], *STROKE[i + 1]) <= STROKE_WIDTH / 2
               for i in range(len(STROKE) - 1))


def render(size):
    """Rows of (r, g, b, a) from the top."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            cover = white = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    if inside_rounded_square(x, y):
                        cover += 1
                        white += on_stroke(x, y)
            n = SAMPLES * SAMPLES
            t = py / max(1, size - 1)
            base = [TOP[c] + (BOTTOM[c] - TOP[c]) * t for c in range(3)]
            if cover:
                w = white / cover
                colour = [round(base[c] * (1 - w) + 255 * w) for c in range(3)]
            else:
                colour = [0, 0, 0]
            row.append((*colour, round(255 * cover / n)))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = b"\0" * (mask_stride * size)  # the alpha channel decides; the AND mask is all opaque
    return header + pixels + mask


def ico():
    images = [png(render(s)) if s >= 256 else dib(render(s)) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def svg():
    """The same shapes as render(), in units of a 512 side."""
    s = 512

    def n(v):
        return f"{v * s:g}"

    def hex_colour(c):
        return "#%02x%02x%02x" % c

    points = " ".join(f"{n(x)},{n(y)}" for x, y in STROKE)
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="{s}" height="{s}" viewBox="0 0 {s} {s}">
  <defs>
    <linearGradient id="fill" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="{s}">
      <stop offset="0" stop-color="{hex_colour(TOP)}"/>
      <stop offset="1" stop-color="{hex_colour(BOTTOM)}"/>
    </linearGradient>
  </defs>
  <rect x="{n(LO)}" y="{n(LO)}" width="{n(HI - LO)}" height="{n(HI - LO)}" rx="{n(CORNER)}" fill="url(#fill)"/>
  <polyline points="{points}" fill="none" stroke="#ffffff" stroke-width="{n(STROKE_WIDTH)}"
            stroke-linecap="round" stroke-linejoin="round"/>
</svg>
"""


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main(root):
    here = os.path.dirname(os.path.abspath(__file__))
    write(os.path.join(here, "app_icon.ico"), ico())
    theme = os.path.join(root, "host", "linux", "resources", "icons", "hicolor")
    for size in LINUX_SIZES:
        write(os.path.join(theme, f"{size}x{size}", "apps", ICON_NAME + ".png"), png(render(size)))
    write(os.path.join(theme, "scalable", "apps", ICON_NAME + ".svg"), svg().encode())


if __name__ == "__main__":
    main(os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")))
