#!/usr/bin/env bash
# Brings an existing schedule database up to the current schema with db/upgrade/agendamento.sql. Every step of the
# script runs only when its object is missing, so running it on a current database changes nothing.
#
#   scripts/upgrade-db.sh agendamento FILE
#
# The service may be running on the file: FIREBIRD and FIREBIRD_LOCK are honoured, so this runs with the same
# settings as the service when they are those of its root (scripts/run.sh does so).
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 agendamento FILE" >&2; exit 2; }
case $1 in
  agendamento) ;;
  *) echo "upgrade-db: no upgrade for database '$1' (agendamento only)" >&2; exit 2 ;;
esac
[ -f "$2" ] || { echo "upgrade-db: $2 does not exist; scripts/create-db.sh makes a new one" >&2; exit 1; }
isql-fb -q -b -user SYSDBA "$2" -i "$(cd "$(dirname "$0")/../db/upgrade" && pwd)/$1.sql"
