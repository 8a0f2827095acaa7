#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package (cpack -G DEB) from a release build in
# build-package/ (or $TELVARIO_PACKAGE_DIR) and checks it with lintian.
# Install it with: sudo apt-get install ./build-package/telvario_*.deb
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TELVARIO_PACKAGE_DIR:-build-package}
cd "$top"
TELVARIO_BUILD_DIR=$build TELVARIO_BUILD_TYPE=Release \
    scripts/setup.sh -DTELVARIO_TESTS=OFF -DTELVARIO_BENCH=OFF "$@"
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/telvario_*.deb)
lintian --fail-on error "$deb"
echo "$deb"
