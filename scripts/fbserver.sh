#!/usr/bin/env bash
# Loopback Firebird server for the tests: scripts/fbserver.sh start|stop|status
# The SYSDBA password comes from ISC_PASSWORD (a throwaway default for local test runs).
set -euo pipefail

: "${ISC_USER:=SYSDBA}"
: "${ISC_PASSWORD:=stechtest}"
export ISC_USER ISC_PASSWORD
FB_PORT="${FB_PORT:-3050}"
RUN_DIR=/run/firebird3.0
PID_FILE="$RUN_DIR/stechkonsole-test.pid"
SECURITY_DB=/var/lib/firebird/3.0/system/security3.fdb
DATA_DIR="${FB_TEST_DATA:-/var/lib/firebird/3.0/data}"

SUDO=""
AS_FIREBIRD=(runuser -u firebird --)
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; AS_FIREBIRD=(sudo -u firebird); fi

running() {
  [ -f "$PID_FILE" ] && $SUDO kill -0 "$(cat "$PID_FILE")" 2>/dev/null
}

can_login() {
  fbsvcmgr "127.0.0.1/$FB_PORT:service_mgr" -user "$ISC_USER" -password "$ISC_PASSWORD" \
    -info_server_version >/dev/null 2>&1
}

start() {
  bash "$(dirname "$0")/install-deps.sh"
  if running; then echo "firebird test server already running"; return 0; fi
  # Another server (a packaged daemon) on the port would answer with other credentials.
  $SUDO mkdir -p "$RUN_DIR" /tmp/firebird /var/log/firebird "$DATA_DIR"
  $SUDO chown firebird:firebird "$RUN_DIR" /tmp/firebird /var/log/firebird "$DATA_DIR"
  $SUDO chmod 0777 /tmp/firebird
  # Set the SYSDBA password through the embedded engine before the server opens the security database.
  "${AS_FIREBIRD[@]}" env -u ISC_USER -u ISC_PASSWORD FIREBIRD_LOCK=/tmp/firebird isql-fb -q -user SYSDBA "$SECURITY_DB" >/dev/null <<SQL
create or alter user SYSDBA password '$ISC_PASSWORD' using plugin Srp;
commit;
SQL
  $SUDO chown firebird:firebird "$SECURITY_DB"
  $SUDO start-stop-daemon --start --background --make-pidfile --pidfile "$PID_FILE" \
    --chuid firebird --exec /usr/sbin/firebird -- -p "$FB_PORT"
  for _ in $(seq 1 100); do
    if can_login; then echo "firebird test server listening on 127.0.0.1:$FB_PORT"; return 0; fi
    sleep 0.1
  done
  echo "firebird test server did not accept a login within 10 s" >&2
  tail -n 20 /var/log/firebird/firebird3.0.log 2>/dev/null >&2 || true
  return 1
}

stop() {
  if running; then
    $SUDO start-stop-daemon --stop --pidfile "$PID_FILE" --retry TERM/10/KILL/5 >/dev/null || true
  fi
  $SUDO rm -f "$PID_FILE"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) if running; then echo running; else echo stopped; exit 1; fi ;;
  *) echo "usage: $0 start|stop|status" >&2; exit 2 ;;
esac
