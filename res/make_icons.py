#!/usr/bin/env python3
"""Draws the overlay's icon and writes res/icons/overlay-{16,32,48,256}.png and
res/overlay.ico (16, 32, 48 and 256 pixel images). Standard library only; the
outputs are committed, so the build never runs this.

The picture: a microphone in amber on a dark rounded square, with one sound
arc on each side. Every shape is a distance function sampled 4 x 4 times per
pixel, so each size is drawn from the same geometry with smooth edges."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
BACKGROUND = (0x1D, 0x1A, 0x17)
BORDER = (0x3A, 0x33, 0x2C)
AMBER = (0xE0, 0xA3, 0x3A)
SAMPLES = 4


def rounded_box(x, y, cx, cy, half_w, half_h, radius):
    """Signed distance to a rounded rectangle (negative inside)."""
    qx = abs(x - cx) - half_w + radius
    qy = abs(y - cy) - half_h + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def arc(x, y, cx, cy, radius, width, start, end):
    """Distance to a stroked circular arc between two angles (radians, y down)."""
    angle = math.atan2(y - cy, x - cx)
    if start <= angle <= end:
        return abs(math.hypot(x - cx, y - cy) - radius) - width / 2
    ends = [(cx + radius * math.cos(a), cy + radius * math.sin(a)) for a in (start, end)]
    return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - width / 2


def segment(x, y, ax, ay, bx, by, width):
    """Distance to a stroked line segment with round caps."""
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy) - width / 2


def shade(x, y):
    """Colour and coverage (RGBA floats) of one point of the unit square."""
    tile = rounded_box(x, y, 0.5, 0.5, 0.47, 0.47, 0.16)
    if tile > 0:
        return (0.0, 0.0, 0.0, 0.0)
    capsule = rounded_box(x, y, 0.5, 0.40, 0.11, 0.20, 0.11)
    holder = arc(x, y, 0.5, 0.44, 0.19, 0.055, 0.0, math.pi)
    stem = segment(x, y, 0.5, 0.63, 0.5, 0.76, 0.055)
    foot = segment(x, y, 0.38, 0.78, 0.62, 0.78, 0.055)
    # The sound arcs are one arc and its mirror image (the picture is symmetric).
    waves = arc(0.5 + abs(x - 0.5), y, 0.5, 0.40, 0.33, 0.05, -math.pi * 0.22, math.pi * 0.22)
    mark = min(capsule, holder, stem, foot, waves)
    if mark <= 0:
        return (*AMBER, 1.0)
    if tile > -0.025:
        return (*BORDER, 1.0)
    return (*BACKGROUND, 1.0)


def render(size):
    """Rows of (r, g, b, a) bytes, top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    r, g, b, a = shade(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(c / acc[3]) for c in acc[:3]) + (round(alpha * 255),))
        rows.append(row)
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    size = len(rows)
    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def dib(rows):
    """An icon image in the classic form: 32-bit BGRA rows bottom-up, then
    the 1-bit AND mask (rows padded to 32 bits)."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, blob in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        data += blob
    return directory + entries + data


def main():
    os.makedirs(os.path.join(HERE, "icons"), exist_ok=True)
    drawn = {size: render(size) for size in (16, 32, 48, 256)}
    for size, rows in drawn.items():
        with open(os.path.join(HERE, "icons", f"overlay-{size}.png"), "wb") as out:
            out.write(png(rows))
    with open(os.path.join(HERE, "overlay.ico"), "wb") as out:
        # The large image is stored as PNG, as Windows expects at 256 pixels
        # (Explorer's large views, the installer, "Apps & features").
        out.write(ico([(size, dib(drawn[size])) for size in (16, 32, 48)] + [(256, png(drawn[256]))]))


if __name__ == "__main__":
    main()
