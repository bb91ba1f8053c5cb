#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds the programs (without tests and
# benchmarks) with Debian's hardening flags into build-package/ and lets CPack write
# build-package/stechkonsole_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build-package}"
bash scripts/install-deps.sh
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  # CMake takes the flags from the environment at the first configure only.
  export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
  eval "$(dpkg-buildflags --export=sh)"
  export CXXFLAGS="$CXXFLAGS $CPPFLAGS" CFLAGS="$CFLAGS $CPPFLAGS"
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSTECH_BUILD_TESTS=OFF -DSTECH_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
(cd "$BUILD_DIR" && cpack -G DEB)
ls -1 "$BUILD_DIR"/*.deb
