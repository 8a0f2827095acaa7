// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program puts its own top-level windows: wholly on the available
// area of a screen (off its panels), the window manager's frame included, at
// any scale.
//
// The frame is not known before a window is shown: X11 window managers
// frame a window only when it is mapped, and Qt learns the frame's size
// from them afterwards. A window is therefore placed with the frame that an
// already framed window of the program has (a window manager frames the
// program's windows alike), or with none when no window is framed yet, and
// placed once more from the same request as soon as its own frame is known
// and differs from that guess. That second placement is the only one the
// program makes by itself; a window the user has moved afterwards stays
// where the user put it.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace windowplacement {

// The frame around `window` as the window manager draws it, or the guess
// for it described above while the window has none yet.
QMargins expectedFrame(const QWidget* window);

// `outer` (a frame's rectangle) made no larger than `area`, then shifted by
// the least that brings it inside `area`.
QRect fitInto(const QRect& outer, const QRect& area);

// Places `window` with its frame's top-left corner at `frameTopLeft` and
// its contents at `size`, both changed only as far as needed to bring the
// whole frame onto the available area of `screen` (or, without one, of the
// screen that holds the middle of the request, else the primary screen).
void place(QWidget* window, const QPoint& frameTopLeft, const QSize& size,
           QScreen* screen = nullptr);

// Places `window` at its present size with the middle of its frame at
// `centre`, as far as the available area of `screen` allows.
void centreAt(QWidget* window, const QPoint& centre, QScreen* screen);

// Centres `window` on the available area of the screen its parent window
// is on (the window's own screen when it has no parent).
void centreOnScreen(QWidget* window);

}  // namespace windowplacement
