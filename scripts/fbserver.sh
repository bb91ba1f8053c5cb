#!/usr/bin/env bash
# A Firebird server of the tests' own: scripts/fbserver.sh start|stop|status
#
# It lives beside whatever Firebird the machine runs: its own port (FB_PORT, default 3052), its own
# root directory with configuration, security database, lock and log files (FB_INSTANCE_DIR), and
# it runs as the calling user. Nothing machine-wide is read for writing or changed; "stop" removes
# the instance directory again. The SYSDBA password of the instance comes from ISC_PASSWORD
# (a throwaway default for local test runs).
set -euo pipefail

: "${ISC_PASSWORD:=stechtest}"
FB_PORT="${FB_PORT:-3052}"
INSTANCE="${FB_INSTANCE_DIR:-${TMPDIR:-/tmp}/stech-fbserver-$(id -u)-$FB_PORT}"
PID_FILE="$INSTANCE/firebird.pid"
FB_LIB=/usr/lib/x86_64-linux-gnu/firebird/3.0
[ -d "$FB_LIB" ] || FB_LIB="$(dirname "$(dpkg -L firebird3.0-server-core 2>/dev/null | grep '/plugins/libEngine12.so$' | head -1)")/.."

# A process that has ended but not been reaped (a zombie, when nobody waits for it) counts as gone.
alive() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" || return 1
  [[ "$state" != Z* ]]
}

running() {
  [ -f "$PID_FILE" ] && alive "$(cat "$PID_FILE")"
}

can_login() {
  fbsvcmgr "127.0.0.1/$FB_PORT:service_mgr" -user SYSDBA -password "$ISC_PASSWORD" \
    -info_server_version >/dev/null 2>&1
}

# The instance's environment: root, lock directory and messages of its own.
instance_env() {
  env -u ISC_USER -u ISC_PASSWORD FIREBIRD="$INSTANCE" FIREBIRD_LOCK="$INSTANCE/lock" \
    FIREBIRD_MSG="$INSTANCE" FIREBIRD_TMP="$INSTANCE/tmp" "$@"
}

start() {
  if [ "${FB_SKIP_DEPS:-0}" != 1 ]; then bash "$(dirname "$0")/install-deps.sh"; fi
  if running; then echo "firebird test server already running on 127.0.0.1:$FB_PORT"; return 0; fi
  rm -rf "$INSTANCE"
  mkdir -p "$INSTANCE/lock" "$INSTANCE/tmp"
  chmod 0700 "$INSTANCE"
  cp -rL "$FB_LIB/plugins" "$INSTANCE/plugins"
  [ -d "$FB_LIB/lib" ] && cp -rL "$FB_LIB/lib" "$INSTANCE/lib"
  # The character sets (WIN1252) load only from a real directory below the root, not through a link.
  mkdir -p "$INSTANCE/intl"
  cp -L "$FB_LIB/intl/libfbintl.so" "$FB_LIB/intl/fbintl.conf" "$INSTANCE/intl/"
  cp "$FB_LIB/firebird.msg" "$INSTANCE/"
  cp "$FB_LIB/plugins.conf" "$INSTANCE/" 2>/dev/null || : > "$INSTANCE/plugins.conf"
  cat > "$INSTANCE/firebird.conf" <<CONF
UdfAccess = None
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $FB_PORT
SecurityDatabase = $INSTANCE/security3.fdb
CONF
  cat > "$INSTANCE/databases.conf" <<CONF
security.db = $INSTANCE/security3.fdb
{
  RemoteAccess = false
}
CONF
  # A security database of the instance's own, made through the embedded engine.
  instance_env isql-fb -q -user SYSDBA >/dev/null <<SQL
create database '$INSTANCE/security3.fdb';
create user SYSDBA password '$ISC_PASSWORD' using plugin Srp;
commit;
SQL
  # Started straight from here (not through a function, which would run in a subshell of its own),
  # so that $! is the server itself: env execs it.
  env -u ISC_USER -u ISC_PASSWORD FIREBIRD="$INSTANCE" FIREBIRD_LOCK="$INSTANCE/lock" FIREBIRD_MSG="$INSTANCE" \
    FIREBIRD_TMP="$INSTANCE/tmp" /usr/sbin/firebird -p "$FB_PORT" >"$INSTANCE/server.out" 2>&1 </dev/null &
  echo $! >"$PID_FILE"
  for _ in $(seq 1 100); do
    if can_login; then echo "firebird test server listening on 127.0.0.1:$FB_PORT"; return 0; fi
    if ! running; then break; fi
    sleep 0.1
  done
  echo "firebird test server did not accept a login on port $FB_PORT within 10 s" >&2
  tail -n 20 "$INSTANCE/server.out" >&2 || true
  return 1
}

stop() {
  if running; then
    local pid
    pid="$(cat "$PID_FILE")"
    # FB_STOP_SIGNAL=KILL: the server goes away at once, as in a crash (tests of lost connections).
    kill "-${FB_STOP_SIGNAL:-TERM}" "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do alive "$pid" || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$INSTANCE"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) if running; then echo running; else echo stopped; exit 1; fi ;;
  *) echo "usage: $0 start|stop|status" >&2; exit 2 ;;
esac
