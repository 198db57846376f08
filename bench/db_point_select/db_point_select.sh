#!/usr/bin/env bash
# bench_db_point_select on each engine: on embedded Firebird (the layer against the OO API), then on a private
# PostgreSQL server that the script starts and stops (scripts/postgres-server.sh; the layer against raw libpq); prints
# each program's table and the layer / raw ratio of each engine (PostgreSQL target <= 1.3).
# Usage: bench/db_point_select/db_point_select.sh [BUILD_DIR] (default build: Release, -DQUORVANE_BENCH=ON).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
program=$build/bench_db_point_select
[ -x "$program" ] || { echo "$program is missing (build with -DQUORVANE_BENCH=ON)" >&2; exit 2; }
work=$(mktemp -d)
# The PostgreSQL server runs as its own account when this runs as root: its folder below must be reachable.
chmod 755 "$work"
trap 'scripts/postgres-server.sh stop "$work/pg"; rm -rf "$work"' EXIT

# engine [env options and NAME=value...]: the program's table on the terminal, its CSV in $work/engine.csv
measure() {
  local engine=$1
  shift
  env "$@" "$program" --benchmark_out="$work/$engine.csv" --benchmark_out_format=csv
}

scripts/firebird-root.sh "$work/firebird" >/dev/null
measure fb FIREBIRD="$work/firebird" FIREBIRD_LOCK="$work/firebird/lock" QUORVANE_TEST_ENGINE=

scripts/postgres-server.sh start "$work/pg"
(set -a; . "$work/pg/env"; set +a
 measure pg -u QUORVANE_DB_PASSWORD -u QUORVANE_DB_USER_FILE QUORVANE_TEST_ENGINE=PG \
   QUORVANE_DB_USER="$QUORVANE_TEST_PG_USER" QUORVANE_DB_PASSWORD_FILE="$QUORVANE_TEST_PG_PASSWORD_FILE")

for engine in fb pg; do
  awk -F, -v engine="$engine" '
    /^"BM_Raw/ { raw = $3; name = $1 } /^"BM_Layer/ { layer = $3 }
    END { gsub(/"/, "", name)
          printf "%s: layer / %s = %.2f%s\n", engine, name, layer / raw, engine == "pg" ? " (target <= 1.3)" : "" }' \
    "$work/$engine.csv"
done
