#!/usr/bin/env bash
# A private PostgreSQL 15 server for tests, in a folder of its own.
#   scripts/postgres-server.sh start DIR   initdb in DIR, start on a free port of 127.0.0.1 with its socket in DIR,
#                                          wait until it answers, and write DIR/env (QUORVANE_TEST_PG_HOST, _PORT,
#                                          _USER, _PASSWORD_FILE). The password is random, kept in a 0600 file and
#                                          never printed. A server already running in DIR is left as it is.
#   scripts/postgres-server.sh stop DIR    stop it (fast) and remove DIR; nothing to do when DIR is gone.
# The server refuses to run as root: as root it runs as the `postgres` account, otherwise as the current user.
set -euo pipefail

command=${1:?start or stop}
dir=${2:?server folder}
bin=${POSTGRES_BIN:-/usr/lib/postgresql/15/bin}
user=qv

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

running() {
  [ -f "$dir/pgdata/postmaster.pid" ] && as_server "$bin/pg_ctl" -D "$dir/pgdata" status >/dev/null 2>&1
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

start() {
  if running && [ -f "$dir/env" ]; then
    return 0
  fi
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  chmod 755 "$dir"
  rm -rf "$dir/pgdata" "$dir/sock"
  mkdir -m 700 "$dir/pgdata" "$dir/sock"
  # The password file is the tests' (0600, the caller's); initdb reads a copy that the server account can open.
  (umask 077; openssl rand -hex 16 >"$dir/password")
  local initdb_pw
  initdb_pw=$(mktemp "$dir/initdb-pw.XXXXXX")
  cp "$dir/password" "$initdb_pw"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres:postgres "$dir/pgdata" "$dir/sock" "$initdb_pw"
  fi
  as_server "$bin/initdb" -D "$dir/pgdata" -U "$user" -E UTF8 --locale=C.UTF-8 -A scram-sha-256 \
    --pwfile="$initdb_pw" >"$dir/initdb.log" 2>&1 || { rm -f "$initdb_pw"; cat "$dir/initdb.log" >&2; return 1; }
  rm -f "$initdb_pw"

  local port started=
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    port_in_use "$port" && continue
    if as_server "$bin/pg_ctl" -D "$dir/pgdata" -l "$dir/pgdata/server.log" -w -t 60 \
      -o "-p $port -k $dir/sock -c listen_addresses=127.0.0.1" start >/dev/null; then
      started=$port
      break
    fi
  done
  if [ -z "$started" ]; then
    cat "$dir/pgdata/server.log" >&2 2>/dev/null || true
    echo "postgres-server.sh: the server did not start" >&2
    return 1
  fi
  # pg_ctl -w waits until the server accepts connections; one query proves the password too.
  PGPASSFILE=/dev/null PGPASSWORD=$(cat "$dir/password") "$bin/psql" -X -q -h 127.0.0.1 -p "$started" -U "$user" \
    -d postgres -c 'select 1' >/dev/null
  cat >"$dir/env" <<ENV
QUORVANE_TEST_PG_HOST=127.0.0.1
QUORVANE_TEST_PG_PORT=$started
QUORVANE_TEST_PG_USER=$user
QUORVANE_TEST_PG_PASSWORD_FILE=$dir/password
ENV
}

stop() {
  [ -d "$dir" ] || return 0
  if running; then
    as_server "$bin/pg_ctl" -D "$dir/pgdata" -m fast -w stop >/dev/null || true
  fi
  rm -rf "$dir"
}

case "$command" in
  start) start ;;
  stop) stop ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
