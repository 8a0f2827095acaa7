// SPDX-License-Identifier: GPL-3.0-or-later
// The one place where a failure of a command becomes the application's error
// box. Every handler of a user action runs its body through runGuarded, so
// that no exception reaches Qt's event loop, and holds a BusyCursor while it
// works, so that the cursor it pushed is popped however the body ends.
#pragma once

#include <QApplication>
#include <functional>

class QWidget;

// Runs `body`. A FileError or any other std::exception it throws ends it
// with the error box over `boxParent` (caption "Telvario", the message and a
// period). True when the body ran to its end.
bool runGuarded(QWidget* boxParent, const std::function<void()>& body);

// The wait cursor for as long as this lives.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
