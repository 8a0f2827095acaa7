#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the README's picture of the main window again: builds the program's
# screenshot tool and lets it grab the window on the offscreen platform.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TELVARIO_BUILD_DIR:-build}
"$top/scripts/setup.sh" >/dev/null
cmake --build "$top/$build" --target telvario_screenshot
mkdir -p "$top/docs"
"$top/$build/bin/telvario_screenshot" "$top/docs/main-window.png"
echo "wrote docs/main-window.png"
