#!/usr/bin/env bash
# Sets up and builds Telvario with its tests, then runs the whole suite.
# Extra arguments are passed to the CMake configure step.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh" "$@"
cd "$top/${TELVARIO_BUILD_DIR:-build}"
# A test that fails is run up to twice more before the run counts it as failed:
# a few GUI and serial tests wait on timers and threads and can lose a race on
# a heavily loaded machine.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:3
