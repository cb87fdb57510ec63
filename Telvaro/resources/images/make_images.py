#!/usr/bin/env python3
"""Writes the simulated camera's two bitmaps (24-bit BMP, one pixel per millimetre).

Application1_7.bmp: the work holder (upper band) and the pick-up table (lower band) with
a millimetre grid, numbered columns of pads and dice, so every position looks different.
wafer.bmp: a round wafer of dice on a dark frame with a notch.
"""
import math
import struct
import sys
from pathlib import Path

DOTS_PER_METRE = 1000  # one pixel per millimetre


def write_bmp(path, width, height, pixel):
    row_size = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), DOTS_PER_METRE, DOTS_PER_METRE, 0, 0)
    tmp = path.with_suffix(".tmp")
    tmp.write_bytes(header + info + data)
    tmp.replace(path)


def head_view(x, y):
    # Work holder from 60 to 180 mm, pick-up table from 220 to 340 mm.
    grid = x % 10 == 0 or y % 10 == 0
    if 60 <= y < 180:
        base = (70, 90, 120)
        col, row = divmod(x, 20)[0], divmod(y - 60, 20)[0]
        inside = 4 <= x % 20 < 16 and 4 <= (y - 60) % 20 < 16
        if inside:
            shade = 140 + (col * 37 + row * 53) % 100
            return (shade, shade, 60)
    elif 220 <= y < 340:
        base = (100, 70, 60)
        col, row = divmod(x, 12)[0], divmod(y - 220, 12)[0]
        if 2 <= x % 12 < 10 and 2 <= (y - 220) % 12 < 10:
            shade = 120 + (col * 29 + row * 41) % 120
            return (60, shade, shade)
    else:
        base = (35, 35, 35)
    if grid:
        return tuple(min(255, c + 60) for c in base)
    # A slow gradient along X, so a column of the bitmap tells where it is.
    g = (x * 97) // 600
    return (base[0] + g // 3, base[1], base[2] + (97 - g) // 3)


def wafer_view(x, y):
    cx, cy, radius = 160, 160, 150
    d = math.hypot(x - cx, y - cy)
    if d > radius or (y > cy + radius - 8 and abs(x - cx) < 6):  # the notch at the bottom
        return (20, 20, 30)
    col, row = (x - 10) // 8, (y - 10) // 8
    if 1 <= (x - 10) % 8 < 7 and 1 <= (y - 10) % 8 < 7:
        shade = 110 + (col * 31 + row * 17) % 110
        return (shade, shade // 2 + 60, 200)
    return (170, 170, 190)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    write_bmp(out / "Application1_7.bmp", 600, 400, head_view)
    write_bmp(out / "wafer.bmp", 320, 320, wafer_view)


if __name__ == "__main__":
    main()
