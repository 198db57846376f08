#!/usr/bin/env bash
# A private PostgreSQL 15 server in a folder of its own.
#   scripts/postgres-server.sh start DIR   for tests: initdb in DIR afresh, start on a free port of 127.0.0.1 with
#                                          its socket in DIR, wait until it answers, and write DIR/env
#                                          (QUORVANE_TEST_PG_HOST, _PORT, _USER, _PASSWORD_FILE). The password is
#                                          random, kept in a 0600 file and never printed. A server already running
#                                          in DIR is left as it is.
#   scripts/postgres-server.sh stop DIR    stop it (fast) and remove DIR; nothing to do when DIR is gone.
#   scripts/postgres-server.sh up DIR [PASSWORD_FILE]
#                                          for `make run`: the same server, kept between runs. The first time, initdb
#                                          with the password of PASSWORD_FILE (DIR/password when not given; made,
#                                          random, when missing) and a free port kept in DIR/port; later, the data
#                                          and the port as they were. Writes DIR/env as start does.
#   scripts/postgres-server.sh down DIR    stop it and keep DIR.
#   scripts/postgres-server.sh pause DIR SECONDS
#                                          stops the server at once (immediate mode: every process ends without a
#                                          checkpoint, as in a crash), waits SECONDS and starts it again on the same
#                                          port (tests of an outage); returns once it accepts connections again.
# The server refuses to run as root: as root it runs as the `postgres` account, otherwise as the current user. Its
# data and socket live in DIR, or, when that account cannot enter DIR (a checkout in a home folder of mode 0700),
# in a folder of its own below the account's home, named in DIR/server-home and removed with DIR by stop.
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

# Where the server's files live ($home): DIR, or a folder that the server's account can reach.
locate() {
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  chmod 755 "$dir"
  home=$dir
  if [ -s "$dir/server-home" ]; then
    home=$(cat "$dir/server-home")
  elif [ "$(id -u)" -eq 0 ] && ! runuser -u postgres -- test -x "$dir"; then
    home=$(getent passwd postgres | cut -d: -f6)/quorvane-$(printf '%s' "$dir" | sha256sum | cut -c1-16)
    echo "$home" >"$dir/server-home"
  fi
  mkdir -p "$home"
  [ "$home" = "$dir" ] || chown postgres:postgres "$home"
}

running() {
  [ -f "$home/pgdata/postmaster.pid" ] && as_server "$bin/pg_ctl" -D "$home/pgdata" status >/dev/null 2>&1
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# initdb in $home/pgdata, whose superuser `user` logs in with the password of $password_file.
init() {
  rm -rf "$home/pgdata" "$home/sock"
  mkdir -m 700 "$home/pgdata" "$home/sock"
  # The password file is the caller's (0600); initdb reads a copy that the server account can open.
  local initdb_pw
  initdb_pw=$(mktemp "$home/initdb-pw.XXXXXX")
  cp "$password_file" "$initdb_pw"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres:postgres "$home/pgdata" "$home/sock" "$initdb_pw"
  fi
  as_server "$bin/initdb" -D "$home/pgdata" -U "$user" -E UTF8 --locale=C.UTF-8 -A scram-sha-256 \
    --pwfile="$initdb_pw" >"$dir/initdb.log" 2>&1 || { rm -f "$initdb_pw"; cat "$dir/initdb.log" >&2; return 1; }
  rm -f "$initdb_pw"
}

# Starts the server on port $1 and answers whether it did.
launch() {
  as_server "$bin/pg_ctl" -D "$home/pgdata" -l "$home/pgdata/server.log" -w -t 60 \
    -o "-p $1 -k $home/sock -c listen_addresses=127.0.0.1" start >/dev/null
}

free_port() {
  local port
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    port_in_use "$port" || { echo "$port"; return 0; }
  done
  return 1
}

# pg_ctl -w waits until the server accepts connections; one query proves the password too. Then DIR/env.
announce() {
  PGPASSFILE=/dev/null PGPASSWORD=$(cat "$password_file") "$bin/psql" -X -q -h 127.0.0.1 -p "$1" -U "$user" \
    -d postgres -c 'select 1' >/dev/null
  cat >"$dir/env" <<ENV
QUORVANE_TEST_PG_HOST=127.0.0.1
QUORVANE_TEST_PG_PORT=$1
QUORVANE_TEST_PG_USER=$user
QUORVANE_TEST_PG_PASSWORD_FILE=$password_file
QUORVANE_TEST_PG_DIR=$dir
ENV
}

pause() {
  local seconds=${1:?seconds} port
  locate
  running || { echo "postgres-server.sh: no server runs in $dir" >&2; return 1; }
  port=$(sed -n 's/^QUORVANE_TEST_PG_PORT=//p' "$dir/env")
  as_server "$bin/pg_ctl" -D "$home/pgdata" -m immediate -w stop >/dev/null
  sleep "$seconds"
  launch "$port"
}

start() {
  locate
  if running && [ -f "$dir/env" ]; then
    return 0
  fi
  password_file=$dir/password
  (umask 077; openssl rand -hex 16 >"$password_file")
  init

  local port started=
  for _ in 1 2 3 4 5; do
    port=$(free_port) || break
    if launch "$port"; then
      started=$port
      break
    fi
  done
  if [ -z "$started" ]; then
    cat "$home/pgdata/server.log" >&2 2>/dev/null || true
    echo "postgres-server.sh: the server did not start" >&2
    return 1
  fi
  announce "$started"
}

up() {
  locate
  if [ ! -s "$password_file" ]; then
    mkdir -p "$(dirname "$password_file")"
    (umask 077; openssl rand -hex 16 >"$password_file")
  fi
  password_file=$(cd "$(dirname "$password_file")" && pwd)/$(basename "$password_file")
  if [ ! -f "$home/pgdata/PG_VERSION" ]; then
    init
    free_port >"$dir/port" || { echo "postgres-server.sh: no free port" >&2; return 1; }
  fi
  local port
  port=$(cat "$dir/port")
  if ! running; then
    if port_in_use "$port"; then
      echo "postgres-server.sh: port $port (kept in $dir/port) is in use; write a free one there" >&2
      return 1
    fi
    launch "$port" || { tail -n 20 "$home/pgdata/server.log" >&2 2>/dev/null; return 1; }
  fi
  announce "$port"
}

down() {
  [ -d "$dir" ] || return 0
  locate
  [ -d "$home/pgdata" ] || return 0
  if running; then
    as_server "$bin/pg_ctl" -D "$home/pgdata" -m fast -w stop >/dev/null || true
  fi
}

stop() {
  [ -d "$dir" ] || return 0
  down
  rm -rf "$home" "$dir"
}

case "$command" in
  start) start ;;
  stop) stop ;;
  up)
    password_file=${3:-$dir/password}
    up
    ;;
  down) down ;;
  pause) pause "${3:-}" ;;
  *)
    echo "usage: $0 start|stop|up|down|pause DIR" >&2
    exit 2
    ;;
esac
