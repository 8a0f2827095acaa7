// SPDX-License-Identifier: GPL-3.0-or-later
// What reading and writing the settings need of the main window: its bounds,
// its state, the list's view style and the check marks of the View menu.
// The main window implements it; the settings code never includes it.
#pragma once

#include <QRect>

class SettingsTarget {
public:
    virtual ~SettingsTarget() = default;

    // Bounds in the normal state: x = Left, y = Top.
    virtual QRect windowBounds() const = 0;
    virtual void setWindowBounds(const QRect& r) = 0;
    // 1 normal, 2 minimized, 3 maximized.
    virtual int windowStatus() const = 0;
    virtual void setWindowStatus(int status) = 0;
    // 0 Large Icons, 1 Small Icons, 2 List, 3 Details; setting it also ticks
    // the matching View menu item.
    virtual int viewStyle() const = 0;
    virtual void setViewStyle(int style) = 0;

    virtual bool autoArrangeChecked() const = 0;
    virtual void setAutoArrangeChecked(bool on) = 0;
    virtual bool toolbarChecked() const = 0;
    virtual void setToolbarChecked(bool on) = 0;
    virtual bool statusBarChecked() const = 0;
    virtual void setStatusBarChecked(bool on) = 0;
    virtual bool quickFindBarChecked() const = 0;
    virtual void setQuickFindBarChecked(bool on) = 0;
};
