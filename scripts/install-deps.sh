#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need. Idempotent, no questions.
# tzdata: durations between stored local times follow the zone's rules; without the zone files
# every zone silently becomes UTC and the nights the clocks change count 24 hours.
# The service's HTTP server (its CMake package needs the WebSockets one) and systemd watchdog;
# the tests read its answers with Debian's own Prometheus text-format and iCalendar parsers.
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libfbclient2 firebird-dev firebird3.0-server-core firebird3.0-server firebird3.0-utils
  fonts-dejavu-core xvfb xauth poppler-utils
  tzdata
  qt6-httpserver-dev qt6-websockets-dev libsystemd-dev python3-prometheus-client python3-icalendar
  desktop-file-utils appstream lintian dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
# The server package may start the machine's own daemon; the tests run an instance of their own beside it.
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
