// SPDX-License-Identifier: GPL-3.0-or-later
// Links handed to the desktop's own programs: tel: to its telephone program,
// mailto: to its mail program. The desktop opens them (through the portal or
// xdg-open); before that, xdg-mime is asked whether any program is set for
// the link's scheme, because xdg-open, once started, cannot report that none
// is, and without one it hands the link to a web browser.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace desktoplinks {

// Whether the desktop names a program for links of `scheme` ("tel",
// "mailto"); nothing when it cannot be asked (no xdg-mime).
std::optional<bool> hasHandler(const QString& scheme);

enum class Opened {
    Yes,
    // No program takes links of this scheme.
    NoHandler,
};

// Opens `link` with the program that the desktop sets for its scheme:
// through QDesktopServices, or through xdg-open where the platform plugin
// offers no such service.
Opened open(const QUrl& link);

}  // namespace desktoplinks
