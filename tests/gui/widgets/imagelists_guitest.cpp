// SPDX-License-Identifier: GPL-3.0-or-later
// The category image lists as the views and the editor get them: cut from
// the compiled-in 16-colour strips, left to right, olive transparent; and the
// toolbar pictures and application icon that the main window shows.
#include <gtest/gtest.h>

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "gui/widgets/imagelists.h"

namespace {

constexpr QRgb kOlive = 0xff808000;

QImage argb(const QPixmap& p) {
    return p.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Reads the bit depth and size straight from the BMP header, so that the
// strips stay real 16-colour bitmaps and not whatever Qt would accept.
struct BmpHeader {
    int width = 0, height = 0, bitCount = 0;
};
BmpHeader readBmpHeader(const QString& resource) {
    QFile f(resource);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << resource.toStdString();
    const QByteArray h = f.read(54);
    auto le32 = [&](int at) {
        return int(quint8(h[at]) | quint8(h[at + 1]) << 8 | quint8(h[at + 2]) << 16 |
                   quint8(h[at + 3]) << 24);
    };
    EXPECT_EQ(h.left(2), QByteArray("BM"));
    return {le32(18), le32(22), int(quint8(h[28]) | quint8(h[29]) << 8)};
}

struct StripCase {
    const char* resource;
    int size;
    QList<QPixmap> (*images)();
};

class CategoryStrip : public ::testing::TestWithParam<StripCase> {};

TEST_P(CategoryStrip, IsASixImage16ColourBitmap) {
    const StripCase c = GetParam();
    const BmpHeader h = readBmpHeader(QString::fromLatin1(c.resource));
    EXPECT_EQ(h.width, 6 * c.size);
    EXPECT_EQ(h.height, c.size);
    EXPECT_EQ(h.bitCount, 4);
}

// Every pixel of image i is the strip's pixel at (i * size + x, y), except
// that olive ones are fully transparent.
TEST_P(CategoryStrip, CutLeftToRightWithOliveTransparent) {
    const StripCase c = GetParam();
    const QImage strip =
        QImage(QString::fromLatin1(c.resource), "BMP").convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(strip.isNull());
    const QList<QPixmap> images = c.images();
    ASSERT_EQ(images.size(), 6);
    bool anyTransparent = false;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(images[i].size(), QSize(c.size, c.size)) << "image " << i;
        const QImage img = argb(images[i]);
        int opaque = 0;
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x) {
                const QRgb src = strip.pixel(i * c.size + x, y);
                const QRgb got = img.pixel(x, y);
                if (src == kOlive) {
                    anyTransparent = true;
                    ASSERT_EQ(qAlpha(got), 0) << "image " << i << " at " << x << "," << y;
                } else {
                    ++opaque;
                    ASSERT_EQ(got, src) << "image " << i << " at " << x << "," << y;
                }
            }
        // A picture, not an empty cell.
        EXPECT_GT(opaque, c.size * c.size / 4) << "image " << i;
    }
    EXPECT_TRUE(anyTransparent);
    // Six different pictures, not one repeated.
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j)
            EXPECT_NE(argb(images[i]), argb(images[j])) << i << " and " << j;
}

INSTANTIATE_TEST_SUITE_P(Sizes, CategoryStrip,
                         ::testing::Values(StripCase{":/SmallImages", 16, imagelists::smallImages},
                                           StripCase{":/LargeImages", 32, imagelists::largeImages}),
                         [](const auto& p) { return "Size" + std::to_string(p.param.size); });

// A fixture strip 7 wide cut into images 3 wide: the odd column at the right
// is dropped; olive is transparent in every pixel format a bitmap can load
// as, and a colour one step from olive is not.
TEST(CutStrip, DropsTheRemainderAndMatchesOliveExactly) {
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_Indexed8}) {
        QImage rgb(7, 2, QImage::Format_RGB32);
        rgb.fill(qRgb(0, 0, 255));
        rgb.setPixel(0, 0, kOlive);
        rgb.setPixel(4, 1, kOlive);
        rgb.setPixel(1, 0, qRgb(128, 128, 1));
        rgb.setPixel(6, 0, qRgb(255, 0, 0));
        const QImage strip =
            format == QImage::Format_RGB32 ? rgb : rgb.convertToFormat(format, Qt::ThresholdDither);
        const QList<QPixmap> images = imagelists::cutStrip(strip, 3);
        ASSERT_EQ(images.size(), 2) << format;
        const QImage a = argb(images[0]), b = argb(images[1]);
        EXPECT_EQ(a.size(), QSize(3, 2));
        EXPECT_EQ(qAlpha(a.pixel(0, 0)), 0);
        EXPECT_EQ(a.pixel(1, 0), qRgb(128, 128, 1));
        EXPECT_EQ(a.pixel(2, 1), qRgb(0, 0, 255));
        EXPECT_EQ(qAlpha(b.pixel(1, 1)), 0);  // strip column 4
        EXPECT_EQ(b.pixel(0, 0), qRgb(0, 0, 255));
    }
    EXPECT_TRUE(imagelists::cutStrip(QImage(), 16).isEmpty());
    EXPECT_TRUE(imagelists::cutStrip(QImage(10, 10, QImage::Format_RGB32), 16).isEmpty());
}

// The views ask the icon for 16 or 32 pixels and must get the list's own
// image, not a scaled copy of the other size.
TEST(CategoryIcons, HoldBothImagesOfEachCategory) {
    const QList<QIcon> icons = imagelists::categoryIcons();
    const QList<QPixmap> small = imagelists::smallImages();
    const QList<QPixmap> large = imagelists::largeImages();
    ASSERT_EQ(icons.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(argb(icons[i].pixmap(QSize(16, 16))), argb(small[i])) << i;
        EXPECT_EQ(argb(icons[i].pixmap(QSize(32, 32))), argb(large[i])) << i;
    }
}

TEST(ToolbarPictures, EveryButtonHasASharp16PixelPicture) {
    for (const char* name :
         {"new", "delete", "save", "print", "largeicons", "smallicons", "list", "details"}) {
        const QIcon icon = imagelists::toolbarPicture(QString::fromLatin1(name));
        ASSERT_FALSE(icon.isNull()) << name;
        EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16))) << name;
        const QImage img = argb(icon.pixmap(QSize(16, 16)));
        int opaque = 0, clear = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                (qAlpha(img.pixel(x, y)) == 255 ? opaque : clear) += 1;
        EXPECT_GT(opaque, 20) << name;
        EXPECT_GT(clear, 20) << name;
        // Doubled for dense screens pixel for pixel, not smoothed.
        const QImage twice = argb(icon.pixmap(QSize(32, 32)));
        ASSERT_EQ(twice.size(), QSize(32, 32)) << name;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(twice.pixel(x, y), img.pixel(x / 2, y / 2)) << name;
    }
    EXPECT_TRUE(imagelists::toolbarPicture(QStringLiteral("nothing")).isNull());
    EXPECT_TRUE(imagelists::toolbarPicture(QStringLiteral("../SmallImages")).isNull());
}

TEST(ApplicationIcon, ComesInTheSizesDesktopsAskFor) {
    const QIcon icon = imagelists::applicationIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int s : {16, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
}

}  // namespace
