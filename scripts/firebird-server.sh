#!/usr/bin/env bash
# A private Firebird server for tests and benchmarks, in a folder of its own.
#   scripts/firebird-server.sh start DIR   a Firebird root in DIR/firebird with its own security database and a
#                                          random SYSDBA password (DIR/password, 0600, never printed), the server
#                                          on a free port of 127.0.0.1, run as the current user; waits until it
#                                          accepts connections and writes DIR/env (QUORVANE_TEST_FB_SERVER, _PORT,
#                                          FIREBIRD, FIREBIRD_LOCK for its clients). A server already running in
#                                          DIR is left as it is.
#   scripts/firebird-server.sh stop DIR    stops it and removes DIR; nothing to do when DIR is gone.
#   scripts/firebird-server.sh pause DIR SECONDS
#                                          kills the server at once (SIGKILL, as a crash would), waits SECONDS and
#                                          starts it again on the same port with the same password (tests of an
#                                          outage); returns once it accepts connections again.
set -euo pipefail

command=${1:?start or stop}
dir=${2:?server folder}
cd "$(dirname "$0")/.."

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
running() { [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; }

start() {
  if running && [ -f "$dir/env" ]; then
    return 0
  fi
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  (umask 077; openssl rand -hex 16 >"$dir/password")
  local port pid started=
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    port_in_use "$port" && continue
    scripts/firebird-root.sh --server "$port" "$dir/firebird" <"$dir/password"
    FIREBIRD=$dir/firebird FIREBIRD_LOCK=$dir/firebird/lock /usr/sbin/firebird >"$dir/server.log" 2>&1 &
    pid=$!
    echo "$pid" >"$dir/pid"
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      if port_in_use "$port"; then
        started=$port
        break 2
      fi
      sleep 0.1
    done
    stop_server
  done
  if [ -z "$started" ]; then
    cat "$dir/server.log" >&2 2>/dev/null || true
    echo "firebird-server.sh: the server did not start" >&2
    return 1
  fi
  cat >"$dir/env" <<ENV
QUORVANE_TEST_FB_SERVER=127.0.0.1
QUORVANE_TEST_FB_PORT=$started
FIREBIRD=$dir/firebird
FIREBIRD_LOCK=$dir/firebird/lock
QUORVANE_TEST_FB_DIR=$dir
ENV
}

pause() {
  local seconds=${1:?seconds} pid port
  running || { echo "firebird-server.sh: no server runs in $dir" >&2; return 1; }
  pid=$(cat "$dir/pid")
  port=$(sed -n 's/^QUORVANE_TEST_FB_PORT=//p' "$dir/env")
  kill -KILL "$pid"
  while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  sleep "$seconds"
  FIREBIRD=$dir/firebird FIREBIRD_LOCK=$dir/firebird/lock /usr/sbin/firebird </dev/null >>"$dir/server.log" 2>&1 &
  echo $! >"$dir/pid"
  for _ in $(seq 100); do
    port_in_use "$port" && return 0
    sleep 0.1
  done
  echo "firebird-server.sh: the server did not start again" >&2
  return 1
}

stop_server() {
  running || return 0
  local pid
  pid=$(cat "$dir/pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$dir/pid"
}

case "$command" in
  start) start ;;
  pause) pause "${3:-}" ;;
  stop)
    [ -d "$dir" ] || exit 0
    stop_server
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|stop|pause DIR" >&2
    exit 2
    ;;
esac
