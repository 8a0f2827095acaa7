# SPDX-License-Identifier: GPL-3.0-or-later
"""The 32-by-32 category icons and the application icon, drawn from shapes
in pixel coordinates."""

import math

from canvas import Canvas


def emergency():
    c = Canvas(32, 32)
    c.paint(c.rect(2, 2, 29, 29) - {(2, 2), (29, 2), (2, 29), (29, 29)}, "w", "k")
    c.paint(c.rect(12, 5, 19, 26) | c.rect(5, 12, 26, 19), "r", "m")
    # a touch of shade along the lower and right edge of the badge
    c.hline(3, 28, 28, "s")
    c.vline(28, 3, 28, "s")
    return c


def personal():
    c = Canvas(32, 32)
    body = c.ellipse(16, 31, 13, 13) & c.rect(0, 0, 31, 29)
    c.paint(body, "b", "k")
    c.paint(c.disk(16, 11, 7.5), "y", "k")
    for x in (13, 18):
        c.dot(x, 10, "k")
    c.hline(13, 18, 14, "k")
    c.dot(12, 13, "k")
    c.dot(19, 13, "k")
    # collar
    c.hline(13, 18, 19, "w")
    c.hline(14, 17, 20, "w")
    return c


def business():
    c = Canvas(32, 32)
    handle = c.rect(11, 4, 20, 10) - c.rect(13, 6, 18, 10)
    c.paint(handle, "d", "k")
    case = c.rect(2, 9, 29, 28) - {(2, 9), (29, 9), (2, 28), (29, 28)}
    c.paint(case, "m", "k")
    c.hline(3, 28, 10, "r")
    c.hline(2, 29, 17, "k")
    c.paint(c.rect(13, 15, 18, 20), "y", "k")
    return c


def restaurants():
    c = Canvas(32, 32)
    c.paint(c.disk(16, 16, 10.5), "w", "k")
    c.paint(c.disk(16, 16, 7), "s", None)
    c.paint(c.disk(16, 16, 6), "w", None)
    # fork, left
    for x in (2, 4, 6):
        c.vline(x, 3, 10, "k")
    c.paint(c.rect(2, 10, 6, 12), "k")
    c.paint(c.rect(3, 13, 5, 28) | {(4, 29)}, "s", "k")
    # knife, right
    blade = c.polygon([(26, 3), (29.5, 3), (29.5, 16), (26, 16)]) | {(27, 2), (28, 2)}
    c.paint(blade, "w", "k")
    c.paint(c.rect(26, 16, 29, 29), "s", "k")
    return c


def accomodations():
    c = Canvas(32, 32)
    rounded = {(1, 4), (5, 4), (26, 12), (30, 12)}
    c.paint(c.rect(1, 4, 5, 28) - rounded, "m", "k")     # headboard
    c.paint(c.rect(26, 12, 30, 28) - rounded, "m", "k")  # footboard
    c.dot(3, 6, "r")
    c.dot(28, 14, "r")
    c.paint(c.rect(5, 19, 26, 22), "w", "k")            # mattress
    c.paint(c.rect(5, 22, 26, 25), "m", "k")            # side rail
    c.paint(c.rect(6, 11, 13, 19) - {(6, 11), (13, 11)}, "w", "k")  # pillow
    c.hline(7, 12, 18, "s")
    blanket = c.rect(12, 14, 26, 23) - {(12, 14)}
    c.paint(blanket, "b", "k")
    c.hline(12, 25, 21, "n")
    return c


def sports(size=32):
    c = Canvas(size, size)
    mid = size / 2
    r = size / 2 - 1
    ball = c.disk(mid, mid, r)
    c.paint(ball, "w", None)
    pr = size * 0.16
    seam = size * 0.36
    for k in range(5):
        a = -math.pi / 2 + 2 * math.pi * k / 5
        x0, y0 = mid + pr * math.cos(a), mid + pr * math.sin(a)
        x1, y1 = mid + seam * math.cos(a), mid + seam * math.sin(a)
        c.paint(c.bar(x0, y0, x1, y1, 1.0) & ball, "k")
        ex, ey = mid + r * 1.02 * math.cos(a), mid + r * 1.02 * math.sin(a)
        c.paint(c.regular(ex, ey, size * 0.2, 5, a + math.pi / 2 + math.pi / 5) & ball, "k")
    c.paint(c.regular(mid, mid, pr * 1.2, 5), "k")
    c.paint(ball, None, "k")
    return c


def category(name):
    return {
        "emergency": emergency,
        "personal": personal,
        "business": business,
        "restaurants": restaurants,
        "accomodations": accomodations,
        "sports": sports,
    }[name]()


def app_icon(size):
    """A blue phonebook with a white telephone on its cover and the page
    edges showing on the right."""
    c = Canvas(size, size)
    s = size / 32
    def R(v):
        return int(round(v * s))
    pages = c.rect(R(24), R(3), R(30), R(30)) - c.rect(R(30), R(3), R(30), R(3))
    c.paint(pages, "w", "k")
    for i in range(R(6), R(29), max(2, R(3))):
        c.hline(R(25), R(29) - 1, i, "s")
    cover = c.rect(R(1), R(1), R(26), R(29))
    c.paint(cover, "b", "k")
    c.vline(R(1) + 1, R(1) + 1, R(29) - 1, "n")
    # the telephone: handset above, body with a dial below
    handset = c.polygon([(4 * s, 11 * s), (6 * s, 7 * s), (21 * s, 7 * s), (23 * s, 11 * s),
                         (19 * s, 12 * s), (18 * s, 10 * s), (9 * s, 10 * s), (8 * s, 12 * s)])
    c.paint(handset, "w", "k")
    body = c.polygon([(9 * s, 12 * s), (18 * s, 12 * s), (22 * s, 25 * s), (5 * s, 25 * s)])
    c.paint(body, "w", "k")
    c.paint(c.disk(13.5 * s, 19 * s, 4 * s), "s", "k")
    c.paint(c.disk(13.5 * s, 19 * s, 1.6 * s), "w", "k")
    return c
