#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds the programs (without tests and
# benchmarks) into build-package/ and lets CPack write build-package/stechkonsole_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build-package}"
bash scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSTECH_BUILD_TESTS=OFF -DSTECH_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
(cd "$BUILD_DIR" && cpack -G DEB)
ls -1 "$BUILD_DIR"/*.deb
