// SPDX-License-Identifier: GPL-3.0-or-later
// The program's pictures: the two category image lists cut from their
// 16-colour strips, the toolbar pictures and the application icon. All of
// them are compiled into the program from resources/.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace imagelists {

// Pixels of this colour in a strip are transparent.
inline constexpr QRgb kTransparentColor = 0xff808000;  // olive (128, 128, 0)

inline constexpr int kSmallSize = 16;
inline constexpr int kLargeSize = 32;

// Cuts a strip from left to right into images `size` wide and as high as the
// strip; a part narrower than `size` at the right end is dropped. Pixels of
// the olive colour become transparent.
QList<QPixmap> cutStrip(const QImage& strip, int size);

// The six category images, index = category, from the strips "SmallImages"
// (96 by 16) and "LargeImages" (192 by 32).
QList<QPixmap> smallImages();
QList<QPixmap> largeImages();

// One icon per category holding both sizes, for views that ask for either.
QList<QIcon> categoryIcons();

// A toolbar picture, 16 by 16: "new", "delete", "save", "print",
// "largeicons", "smallicons", "list", "details". An unknown name gives a
// null icon.
QIcon toolbarPicture(const QString& name);

// The application's icon at every size it is drawn in.
QIcon applicationIcon();

}  // namespace imagelists
