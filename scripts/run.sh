#!/usr/bin/env bash
# The run command: installs what is missing, builds, creates the embedded demo database beside the
# program when there is none, writes a "Stechkonsole.zs" for it when there is none, starts the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build}"
bash scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target stechkonsole ztdb ZTBerechnung

BIN="$(cd "$BUILD_DIR/bin" && pwd)"
DB="$BIN/demo.fdb"
# The embedded engine needs a lock directory the user may write.
export FIREBIRD_LOCK="${FIREBIRD_LOCK:-/tmp/firebird-$(id -u)}"
mkdir -p "$FIREBIRD_LOCK"

if [ ! -f "$DB" ]; then
  echo "Creating the demo database $DB"
  "$BIN/ztdb" create "$DB" --demo
fi
# The demo signs an idle operator off after a minute (without the key a terminal never does, unless
# it fills the screen).
if [ ! -f "$BIN/Stechkonsole.zs" ]; then
  cat > "$BIN/Stechkonsole.zs" <<ZS
[Database]
DatabaseName=$DB
ZTSERVICE=0
Protokoll=1

[EINSTELLUNGEN]
Kostenstellencheck=J
Kostenträgercheck=J

[Display]
ART=
Abmelden=60
ZS
  # The configuration file is Windows-1252, like the installation's.
  iconv -f UTF-8 -t WINDOWS-1252 "$BIN/Stechkonsole.zs" > "$BIN/Stechkonsole.zs.tmp" && mv "$BIN/Stechkonsole.zs.tmp" "$BIN/Stechkonsole.zs"
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found (DISPLAY is not set); start it from a desktop session, or run it under xvfb-run." >&2
  exit 1
fi
cd "$BIN"
exec ./stechkonsole "$@"
