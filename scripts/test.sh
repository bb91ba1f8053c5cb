#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts the loopback Firebird server,
# runs every test, stops the server. Exit code is non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build}"
: "${ISC_USER:=SYSDBA}"
: "${ISC_PASSWORD:=stechtest}"
export ISC_USER ISC_PASSWORD
# The tests' own server instance, beside any Firebird the machine runs (see scripts/fbserver.sh).
: "${STECH_FB_PORT:=3052}"
export STECH_FB_PORT FB_PORT="$STECH_FB_PORT"
# Database suites that talk to the server fail instead of skipping when it is missing.
export STECH_REQUIRE_SERVER=1
# The zone the tests run in (ctest sets it for them too): the server's clock reads it as well.
export TZ=Europe/Berlin

bash scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

FB_SKIP_DEPS=1 bash scripts/fbserver.sh start
trap 'bash scripts/fbserver.sh stop' EXIT

# Embedded databases of the tests lock in a directory of their own, apart from the server's.
export FIREBIRD_LOCK="${FIREBIRD_LOCK:-/tmp/firebird-tests-$(id -u)}"
mkdir -p "$FIREBIRD_LOCK"

ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
