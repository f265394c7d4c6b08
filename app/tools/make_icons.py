#!/usr/bin/env python3
"""Draws the Quorvel icon, a white speaker with two sound waves on a rounded
square in the page's pink-to-violet gradient, and writes:

  app/icons/icon.png                        512 x 512
  app/icons/icon.ico                        16 to 256 pixels, PNG entries
  app/icons/hicolor/NxN/apps/quorvel.png    16 to 256 pixels, for the icon theme

Only the standard library is used. Run it from anywhere after changing the
drawing; its outputs are committed, and the build takes the pixels the
program draws itself from them (icon_sources.py).
"""

import math
import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

GRADIENT_FROM = (0xFF, 0x6B, 0x9D)
GRADIENT_TO = (0xC4, 0x4D, 0xFF)
CORNER = 0.22
WAVE_CENTRE = (0.54, 0.5)
WAVES = ((0.12, 0.19), (0.27, 0.34))
# At tray sizes a pixel is 1/16 of the icon: thinner waves would fade away.
SMALL_WAVES = ((0.11, 0.22), (0.31, 0.42))
SMALL_SIZE = 32
WAVE_HALF_ANGLE = math.radians(48)
CONE = ((0.34, 0.38), (0.54, 0.20), (0.54, 0.80), (0.34, 0.62))


def in_rounded_square(x, y):
    dx = max(CORNER - x, x - (1 - CORNER), 0)
    dy = max(CORNER - y, y - (1 - CORNER), 0)
    return 0 <= x <= 1 and 0 <= y <= 1 and dx * dx + dy * dy <= CORNER * CORNER


def in_convex(points, x, y):
    sign = 0
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        cross = (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0)
        if cross != 0:
            if sign == 0:
                sign = 1 if cross > 0 else -1
            elif (cross > 0) != (sign > 0):
                return False
    return True


def in_speaker(x, y, waves):
    if 0.20 <= x <= 0.36 and 0.38 <= y <= 0.62:
        return True
    if in_convex(CONE, x, y):
        return True
    dx, dy = x - WAVE_CENTRE[0], y - WAVE_CENTRE[1]
    if dx <= 0 or abs(math.atan2(dy, dx)) > WAVE_HALF_ANGLE:
        return False
    radius = math.hypot(dx, dy)
    return any(inner <= radius <= outer for inner, outer in waves)


def render(size):
    """RGBA rows, straight alpha, with each pixel sampled on a grid."""
    samples = 8 if size <= 64 else 3
    waves = SMALL_WAVES if size <= SMALL_SIZE else WAVES
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            covered = white = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    y = (py + (sy + 0.5) / samples) / size
                    if in_rounded_square(x, y):
                        covered += 1
                        white += in_speaker(x, y, waves)
            alpha = covered / (samples * samples)
            if covered == 0:
                row += bytes(4)
                continue
            # 135 degrees: from the top-left corner to the bottom-right one.
            t = min(max(((px + 0.5) / size + (py + 0.5) / size) / 2, 0), 1)
            share = white / covered
            colour = [
                round((GRADIENT_FROM[i] * (1 - t) + GRADIENT_TO[i] * t) * (1 - share) + 255 * share) for i in range(3)
            ]
            row += bytes(colour + [round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(data for _, data in images)


THEME_SIZES = (16, 24, 32, 48, 64, 128, 256)


def main():
    icons = ROOT / "app" / "icons"
    icons.mkdir(parents=True, exist_ok=True)
    (icons / "icon.png").write_bytes(png(512, render(512)))
    (icons / "icon.ico").write_bytes(ico([(size, png(size, render(size))) for size in (16, 24, 32, 48, 64, 128, 256)]))
    for size in THEME_SIZES:
        folder = icons / "hicolor" / f"{size}x{size}" / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "quorvel.png").write_bytes(png(size, render(size)))


if __name__ == "__main__":
    main()
