#!/usr/bin/env bash
# Creates one of the service's databases from the scripts in db/: the schedule database from its first version and
# the upgrade script after it (db/upgrade/agendamento.sql, also what scripts/upgrade-db.sh applies to an existing
# database), so the tables it adds are written in one place.
#
#   scripts/create-db.sh agendamento|fluxo FILE
#
# FILE must not exist yet. The database is built under a temporary name beside it and renamed when every script
# has run, so a failure never leaves a half-made database behind. FIREBIRD and FIREBIRD_LOCK are honoured.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 agendamento|fluxo FILE" >&2; exit 2; }
db=$(cd "$(dirname "$0")/../db" && pwd)
case $1 in
  agendamento) scripts=("$db/agendamento.sql" "$db/upgrade/agendamento.sql") ;;
  fluxo) scripts=("$db/fluxo.sql" "$db/fluxo-dicionario.sql") ;;
  *) echo "create-db: unknown database '$1' (agendamento or fluxo)" >&2; exit 2 ;;
esac
target=$2
[ ! -e "$target" ] || { echo "create-db: $target exists already" >&2; exit 1; }
mkdir -p "$(dirname "$target")"
target=$(cd "$(dirname "$target")" && pwd)/$(basename "$target")

work=$(mktemp "$target.XXXXXX")
rm -f "$work"
trap 'rm -f "$work"' EXIT
sql_quote() { printf "'%s'" "${1//\'/\'\'}"; }
echo "create database $(sql_quote "$work") page_size 8192 default character set utf8;" | isql-fb -q -b -user SYSDBA
for script in "${scripts[@]}"; do
  isql-fb -q -b -user SYSDBA "$work" -i "$script"
done
mv "$work" "$target"
trap - EXIT
