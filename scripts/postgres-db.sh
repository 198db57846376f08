#!/usr/bin/env bash
# One of the service's databases on a PostgreSQL server, from the scripts in db/postgresql/:
#
#   scripts/postgres-db.sh agendamento|fluxo NAME
#
# A missing database NAME is made from the first version and the upgrade script (agendamento), or the tables and the
# dictionary rows (fluxo), under a temporary name renamed when every script has run, so a failure never leaves a
# half-made database behind. An existing schedule database gets what upgrade/agendamento.sql adds (nothing on a
# current one); an existing fluxo database is left as it is. The server and the login come from libpq's own
# variables (PGHOST, PGPORT, PGUSER, PGPASSWORD); NAME is lower-case letters, digits and underscores.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 agendamento|fluxo NAME" >&2; exit 2; }
db=$(cd "$(dirname "$0")/../db/postgresql" && pwd)
case $1 in
  agendamento) scripts=("$db/agendamento.sql" "$db/upgrade/agendamento.sql") ;;
  fluxo) scripts=("$db/fluxo.sql" "$db/fluxo-dicionario.sql") ;;
  *) echo "postgres-db: unknown database '$1' (agendamento or fluxo)" >&2; exit 2 ;;
esac
name=$2
[[ $name =~ ^[a-z_][a-z0-9_]*$ ]] || { echo "postgres-db: '$name' is not a plain lower-case name" >&2; exit 2; }
export PGPASSFILE=/dev/null PGOPTIONS="-c client_min_messages=warning"
psql_on() { psql -X -q -v ON_ERROR_STOP=1 -d "$@"; }

if [ "$(psql_on postgres -tAc "select count(*) from pg_database where datname = '$name'")" = 1 ]; then
  [ "$1" = agendamento ] && psql_on "$name" -f "$db/upgrade/agendamento.sql"
  exit 0
fi
work=${name}_building
psql_on postgres -c "drop database if exists $work" -c "create database $work encoding 'UTF8' template template0"
for script in "${scripts[@]}"; do
  psql_on "$work" -f "$script"
done
psql_on postgres -c "alter database $work rename to $name"
