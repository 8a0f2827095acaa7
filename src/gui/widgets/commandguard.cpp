// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/commandguard.h"

#include <exception>

#include "core/model/fileerror.h"
#include "gui/widgets/prompts.h"

// Runs a command's body and reports whether it finished, showing the text of a caught exception; a
// type neither handler names passes through to the caller.
bool runGuarded(QWidget* boxParent, const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const FileError& e) {
        prompts::errorBox(boxParent, e.message());
    } catch (const std::exception& e) {
        prompts::errorBox(boxParent, QString::fromLocal8Bit(e.what()));
    }
    return false;
}
