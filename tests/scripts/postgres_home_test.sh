#!/usr/bin/env bash
# `make run ENGINE=pg` keeps its server in run/postgres of the checkout. As root the server runs as the `postgres`
# account, which cannot enter a checkout below a folder of mode 0700: the server's files must then live where that
# account can reach them, be found again by the next start, and go when the folder is removed with stop.
# Usage: postgres_home_test.sh SOURCE_DIR
set -euo pipefail
source_dir=${1:?source folder}
if [ "$(id -u)" -ne 0 ]; then
  echo "postgres_home_test: needs root (the server runs as another account only then)"
  exit 77
fi
closed=$(mktemp -d)  # mode 0700
trap 'rm -rf "$closed"' EXIT
dir=$closed/run/postgres
password=$closed/run/secrets/pg.password
script=$source_dir/scripts/postgres-server.sh

"$script" up "$dir" "$password"
home=$(cat "$dir/server-home")
port=$(cat "$dir/port")
query() {
  PGPASSFILE=/dev/null PGPASSWORD=$(cat "$password") psql -X -q -t -A -h 127.0.0.1 -p "$port" -U qv -d postgres -c "$1"
}
query "create table kept (n int); insert into kept values (42)"
"$script" down "$dir"
"$script" up "$dir" "$password"
[ "$(query 'select n from kept')" = 42 ] || { echo "the data did not outlive a restart" >&2; exit 1; }
"$script" stop "$dir"
[ ! -e "$home" ] || { echo "stop left $home behind" >&2; exit 1; }
echo "postgres_home_test: the server ran from $home and went with stop"
