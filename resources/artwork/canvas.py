# SPDX-License-Identifier: GPL-3.0-or-later
"""A tiny paletted canvas with the few shapes the pictures need.

Pixels hold an index into PALETTE or None for transparent. Shapes are filled
where a pixel's centre lies inside them, without smoothing, so that every
picture stays crisp in sixteen colours.
"""

import math

# The classic 16-colour palette, in the order of the 4-bit bitmaps.
PALETTE = [
    (0, 0, 0),        # 0 black
    (128, 0, 0),      # 1 maroon
    (0, 128, 0),      # 2 green
    (128, 128, 0),    # 3 olive: transparent
    (0, 0, 128),      # 4 navy
    (128, 0, 128),    # 5 purple
    (0, 128, 128),    # 6 teal
    (192, 192, 192),  # 7 silver
    (128, 128, 128),  # 8 gray
    (255, 0, 0),      # 9 red
    (0, 255, 0),      # 10 lime
    (255, 255, 0),    # 11 yellow
    (0, 0, 255),      # 12 blue
    (255, 0, 255),    # 13 fuchsia
    (0, 255, 255),    # 14 aqua
    (255, 255, 255),  # 15 white
]
TRANSPARENT = 3

# One letter per colour for the pixel maps; "." is transparent.
LETTERS = {
    "k": 0, "m": 1, "g": 2, "n": 4, "p": 5, "t": 6, "s": 7, "d": 8,
    "r": 9, "l": 10, "y": 11, "b": 12, "f": 13, "c": 14, "w": 15,
}


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[None] * w for _ in range(h)]

    @staticmethod
    def from_map(text):
        rows = [r.strip() for r in text.strip().splitlines()]
        c = Canvas(len(rows[0]), len(rows))
        for y, row in enumerate(rows):
            if len(row) != c.w:
                raise ValueError("row %d is %d wide, not %d: %s" % (y, len(row), c.w, row))
            for x, ch in enumerate(row):
                if ch != ".":
                    c.px[y][x] = LETTERS[ch]
        return c

    def get(self, x, y):
        return self.px[y][x]

    def set(self, x, y, colour):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = colour

    def scaled(self, factor):
        c = Canvas(self.w * factor, self.h * factor)
        for y in range(c.h):
            for x in range(c.w):
                c.px[y][x] = self.px[y // factor][x // factor]
        return c

    # --- shapes: each takes a colour letter, or None to return the mask only ---

    def paint(self, mask, fill, outline=None):
        """Fills the mask; with an outline colour its border pixels get that colour."""
        for (x, y) in mask:
            border = any((x + dx, y + dy) not in mask
                         for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            colour = outline if (outline and border) else fill
            if colour:
                self.set(x, y, LETTERS[colour])
        return mask

    def rect(self, x0, y0, x1, y1):
        """Pixels x0..x1, y0..y1 inclusive."""
        return {(x, y) for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)}

    def ellipse(self, cx, cy, rx, ry):
        return {(x, y) for y in range(self.h) for x in range(self.w)
                if ((x + 0.5 - cx) / rx) ** 2 + ((y + 0.5 - cy) / ry) ** 2 <= 1.0}

    def disk(self, cx, cy, r):
        return self.ellipse(cx, cy, r, r)

    def polygon(self, points):
        mask = set()
        n = len(points)
        for y in range(self.h):
            for x in range(self.w):
                px, py = x + 0.5, y + 0.5
                inside = False
                for i in range(n):
                    (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
                    if (ay > py) != (by > py):
                        if px < ax + (py - ay) * (bx - ax) / (by - ay):
                            inside = not inside
                if inside:
                    mask.add((x, y))
        return mask

    def bar(self, ax, ay, bx, by, width):
        """A straight bar of the given width between two points."""
        dx, dy = bx - ax, by - ay
        length = math.hypot(dx, dy)
        nx, ny = -dy / length * width / 2, dx / length * width / 2
        return self.polygon([(ax + nx, ay + ny), (bx + nx, by + ny),
                             (bx - nx, by - ny), (ax - nx, ay - ny)])

    def regular(self, cx, cy, r, n, turn=0.0):
        """A regular polygon with n corners, the first one straight up."""
        pts = []
        for i in range(n):
            a = -math.pi / 2 + turn + 2 * math.pi * i / n
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        return self.polygon(pts)

    def hline(self, x0, x1, y, colour):
        for x in range(x0, x1 + 1):
            self.set(x, y, LETTERS[colour])

    def vline(self, x, y0, y1, colour):
        for y in range(y0, y1 + 1):
            self.set(x, y, LETTERS[colour])

    def dot(self, x, y, colour):
        self.set(x, y, LETTERS[colour])
