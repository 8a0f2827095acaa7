// SPDX-License-Identifier: GPL-3.0-or-later
// How long operations of the core report progress: the main window's status
// line implements it; tests record what was reported.
#pragma once

#include <QString>

class StatusReporter {
public:
    virtual ~StatusReporter() = default;
    // Sets the text of panel 0 (counts) or 1 (activity), then lets waiting
    // events through (at most every few milliseconds).
    virtual void UpdateStatusLine(int panel, const QString& text) = 0;
    // True when the next UpdateStatusLine will let events through: a bulk
    // operation hands over what it has buffered first, so that whatever runs
    // in between sees the list as it stands.
    virtual bool eventsDue() const { return false; }
};

// Reports nothing.
class NullStatusReporter : public StatusReporter {
public:
    void UpdateStatusLine(int, const QString&) override {}
};

// "%d object(s)", the count text of panel 0.
inline QString objectsText(int n) {
    return QString::number(n) + QStringLiteral(" object(s)");
}
