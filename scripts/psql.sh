#!/usr/bin/env bash
# Opens one of the databases of `make run ENGINE=pg` on its private PostgreSQL server, while the service runs.
#
#   scripts/psql.sh agendamento|fluxo [psql options...]
set -euo pipefail

name=${1:-agendamento}
case $name in
  agendamento | fluxo) ;;
  *) echo "psql: unknown database '$name' (agendamento or fluxo)" >&2; exit 2 ;;
esac
shift || true
run=$(cd "$(dirname "$0")/.." && pwd)/run
env_file=$run/postgres/env
[ -f "$env_file" ] || { echo "psql: no PostgreSQL server staged; 'make run ENGINE=pg' starts it" >&2; exit 1; }
port=$(sed -n 's/^QUORVANE_TEST_PG_PORT=//p' "$env_file")
user=$(sed -n 's/^QUORVANE_TEST_PG_USER=//p' "$env_file")
PGPASSFILE=/dev/null PGPASSWORD=$(cat "$run/secrets/pg.password") exec psql -X -h 127.0.0.1 -p "$port" -U "$user" "$@" "$name"
