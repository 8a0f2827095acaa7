#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up and builds Telvario with its tests, then runs the whole suite.
# Extra arguments are passed to the CMake configure step.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh" "$@"
cd "$top/${TELVARIO_BUILD_DIR:-build}"
# Every test runs once: a test that fails has found a fault, in the program or
# in the test, and is not run again until it passes.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" --timeout 600
