// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of windows for a person to look at. They are saved only when
// TELVARIO_GRAB_DIR names a directory, so that a test run leaves nothing in
// a folder that other runs share.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <QtGlobal>

namespace testgrab {

// The directory for the pictures; empty when none are wanted.
inline QString directory() {
    return qEnvironmentVariable("TELVARIO_GRAB_DIR");
}

// Saves `w` as it looks now under `fileName` in that directory.
inline void save(QWidget& w, const QString& fileName) {
    const QString dir = directory();
    if (!dir.isEmpty())
        w.grab().save(dir + QLatin1Char('/') + fileName);
}

}  // namespace testgrab
