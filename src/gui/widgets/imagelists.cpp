// SPDX-License-Identifier: GPL-3.0-or-later
// The category strips are cut once per call; callers keep the result (the
// main window fills its two lists at start-up and the editor copies them).

#include "gui/widgets/imagelists.h"

#include <QFile>
#include <algorithm>

// The pictures are compiled into the GUI library, a static library: the
// linker keeps its resource data only when something refers to it.
static void initResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)done;
}

namespace imagelists {

namespace {

QImage loadStrip(const char* resource) {
    initResources();
    return QImage(QString::fromLatin1(resource), "BMP");
}

const char* const kToolbarPictures[] = {"new",        "delete",     "save", "print",
                                        "largeicons", "smallicons", "list", "details"};

const int kAppIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

}  // namespace

QList<QPixmap> cutStrip(const QImage& strip, int size) {
    QList<QPixmap> images;
    if (strip.isNull() || size <= 0)
        return images;
    // Olive is matched on the colour itself, whatever palette index or pixel
    // format carries it.
    QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if ((line[x] | 0xff000000u) == kTransparentColor)
                line[x] = qRgba(0, 0, 0, 0);
    }
    for (int left = 0; left + size <= argb.width(); left += size)
        images << QPixmap::fromImage(argb.copy(left, 0, size, argb.height()));
    return images;
}

QList<QPixmap> smallImages() {
    return cutStrip(loadStrip(":/SmallImages"), kSmallSize);
}

QList<QPixmap> largeImages() {
    return cutStrip(loadStrip(":/LargeImages"), kLargeSize);
}

QList<QIcon> categoryIcons() {
    const QList<QPixmap> small = smallImages();
    const QList<QPixmap> large = largeImages();
    QList<QIcon> icons;
    for (qsizetype i = 0; i < std::max(small.size(), large.size()); ++i) {
        QIcon icon;
        if (i < small.size())
            icon.addPixmap(small[i]);
        if (i < large.size())
            icon.addPixmap(large[i]);
        icons << icon;
    }
    return icons;
}

QIcon toolbarPicture(const QString& name) {
    initResources();
    for (const char* known : kToolbarPictures) {
        if (name != QLatin1String(known))
            continue;
        const QPixmap picture(QStringLiteral(":/toolbar/%1.png").arg(name));
        QIcon icon(picture);
        // On a screen with two device pixels per pixel the picture is doubled
        // pixel for pixel instead of being smoothed into a blur.
        icon.addPixmap(
            picture.scaled(picture.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        return icon;
    }
    return {};
}

QIcon applicationIcon() {
    initResources();
    QIcon icon;
    for (int size : kAppIconSizes) {
        const QString file = QStringLiteral(":/appicon/telvario-%1.png").arg(size);
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon;
}

}  // namespace imagelists
