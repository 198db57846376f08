#!/usr/bin/env bash
# Opens one of the staged service's databases with the same Firebird settings as the running service (its FIREBIRD
# root in SuperClassic mode and its lock folder), so both can use the file at the same time.
#
#   scripts/isql.sh agendamento|fluxo [isql-fb options...]
set -euo pipefail

name=${1:-agendamento}
case $name in
  agendamento | fluxo) ;;
  *) echo "isql: unknown database '$name' (agendamento or fluxo)" >&2; exit 2 ;;
esac
shift || true
run=$(cd "$(dirname "$0")/.." && pwd)/run
file=$run/data/$name.fdb
[ -f "$file" ] || { echo "isql: $file does not exist; 'make run' creates it" >&2; exit 1; }
[ -f "$run/firebird/firebird.conf" ] || "$(dirname "$0")/firebird-root.sh" "$run/firebird"
export FIREBIRD=$run/firebird FIREBIRD_LOCK=$run/firebird/lock
exec isql-fb -user SYSDBA -ch UTF8 "$@" "$file"
