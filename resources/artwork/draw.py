#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws every picture of Telvario and writes it into resources/.

    python3 resources/artwork/draw.py            # redraw all pictures
    python3 resources/artwork/draw.py --preview DIR
                                                # also write 4x zoomed PNGs

All pictures use the sixteen colours of the classic VGA palette, so that the
category strips can be stored as 16-colour bitmaps and the toolbar pictures
and the application icon look like members of the same family. Olive
(128, 128, 0) is the transparent colour and is never used for drawing.

The 16-pixel pictures are drawn pixel by pixel from the maps in small.py; the
32-pixel category pictures and the application icon are drawn from shapes in
large.py. Only the Python standard library is used.
"""

import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.dirname(HERE)
sys.path.insert(0, HERE)

from canvas import PALETTE, TRANSPARENT  # noqa: E402
import large  # noqa: E402
import small  # noqa: E402

CATEGORIES = ["emergency", "personal", "business", "restaurants", "accomodations", "sports"]
TOOLBAR = ["new", "delete", "save", "print", "largeicons", "smallicons", "list", "details"]
APP_ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]


def write_bmp4(path, canvases):
    """Writes canvases side by side as one 4-bit (16-colour) BMP."""
    height = canvases[0].h
    width = sum(c.w for c in canvases)
    row_bytes = ((width * 4 + 31) // 32) * 4
    pixels = bytearray()
    for y in reversed(range(height)):  # BMP rows run bottom-up
        row = []
        for c in canvases:
            for x in range(c.w):
                v = c.get(x, y)
                row.append(TRANSPARENT if v is None else v)
        packed = bytearray()
        for i in range(0, len(row), 2):
            hi = row[i]
            lo = row[i + 1] if i + 1 < len(row) else 0
            packed.append((hi << 4) | lo)
        packed.extend(b"\0" * (row_bytes - len(packed)))
        pixels.extend(packed)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(pixels), 2835, 2835,
                       16, 16)
    with open(path, "wb") as f:
        f.write(header + info + palette + pixels)


def write_png(path, canvas, zoom=1):
    """Writes a canvas as an RGBA PNG, optionally enlarged without smoothing."""
    w, h = canvas.w * zoom, canvas.h * zoom
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            v = canvas.get(x // zoom, y // zoom)
            if v is None:
                raw.extend(b"\0\0\0\0")
            else:
                r, g, b = PALETTE[v]
                raw.extend(bytes((r, g, b, 255)))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def app_icon(size):
    """The application icon: drawn at 16 and 32, enlarged pixel for pixel above."""
    if size == 16:
        return small.picture("app")
    if size in (24, 48):
        return large.app_icon(size)
    base = large.app_icon(32)
    return base.scaled(size // 32)


def contact_sheet(*rows):
    """All pictures on the toolbar's grey, at their size and at 4x."""
    from canvas import Canvas
    gap = 4
    width = max(sum(c.w * 5 + 3 * gap for c in row) for row in rows) + gap
    height = sum(max(c.h for c in row) * 4 + 2 * gap for row in rows) + gap
    sheet = Canvas(width, height)
    for y in range(height):
        for x in range(width):
            sheet.px[y][x] = 7
    top = gap
    for row in rows:
        left = gap
        for c in row:
            big = c.scaled(4)
            for y in range(c.h):
                for x in range(c.w):
                    if c.px[y][x] is not None:
                        sheet.px[top + y][left + x] = c.px[y][x]
            left += c.w + gap
            for y in range(big.h):
                for x in range(big.w):
                    if big.px[y][x] is not None:
                        sheet.px[top + y][left + x] = big.px[y][x]
            left += big.w + 2 * gap
        top += max(c.h for c in row) * 4 + 2 * gap
    return sheet


def main():
    preview = None
    if len(sys.argv) == 3 and sys.argv[1] == "--preview":
        preview = sys.argv[2]
        os.makedirs(preview, exist_ok=True)

    smalls = [small.picture(name) for name in CATEGORIES]
    larges = [large.category(name) for name in CATEGORIES]
    write_bmp4(os.path.join(RESOURCES, "SmallImages.bmp"), smalls)
    write_bmp4(os.path.join(RESOURCES, "LargeImages.bmp"), larges)

    os.makedirs(os.path.join(RESOURCES, "toolbar"), exist_ok=True)
    toolbar = {name: small.picture(name) for name in TOOLBAR}
    for name, c in toolbar.items():
        write_png(os.path.join(RESOURCES, "toolbar", name + ".png"), c)

    os.makedirs(os.path.join(RESOURCES, "appicon"), exist_ok=True)
    icons = {size: app_icon(size) for size in APP_ICON_SIZES}
    for size, c in icons.items():
        write_png(os.path.join(RESOURCES, "appicon", "telvario-%d.png" % size), c)

    if preview:
        for name, c in zip(CATEGORIES, smalls):
            write_png(os.path.join(preview, "small-%s.png" % name), c, 4)
        for name, c in zip(CATEGORIES, larges):
            write_png(os.path.join(preview, "large-%s.png" % name), c, 4)
        for name, c in toolbar.items():
            write_png(os.path.join(preview, "toolbar-%s.png" % name), c, 4)
        for size in (16, 24, 32, 48):
            write_png(os.path.join(preview, "app-%d.png" % size), icons[size], 4)
        sheet = contact_sheet(smalls + list(toolbar.values()) + [icons[16]], larges +
                              [icons[32]], [icons[24], icons[48]])
        write_png(os.path.join(preview, "sheet.png"), sheet)


if __name__ == "__main__":
    main()
