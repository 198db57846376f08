#!/usr/bin/env bash
# Stages run/ item by item (what exists stays; the module is placed afresh every time) and starts the
# authentication stand-in and the service host in the foreground. Ctrl-C stops both.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
run=$root/run
build=$root/build
auth=127.0.0.1:8301
listen=127.0.0.1:8316

mkdir -p "$run/app" "$run/files" "$run/data" "$run/secrets"
# A hard link (a copy across file systems), not a symlink: the module's folder must be run/app, not build/.
ln -f "$build/agendamento.so" "$run/app/agendamento.so" 2>/dev/null || cp -f "$build/agendamento.so" "$run/app/"

if [ ! -f "$run/files/setup.json" ]; then
  cat >"$run/files/setup.json" <<JSON
{
  "urlBase": "http://$auth/",
  "urlBaseExterna": "http://$listen/",
  "servidorAgendamento": "",
  "portaAgendamento": "",
  "bancoAgendamento": "../data/agendamento.fdb",
  "servidorFluxo": "",
  "portaFluxo": "",
  "bancoFluxo": "../data/fluxo.fdb",
  "diretorioWebextension": "../app/"
}
JSON
fi

[ -f "$run/firebird/firebird.conf" ] || scripts/firebird-root.sh "$run/firebird"
export FIREBIRD=$run/firebird FIREBIRD_LOCK=$run/firebird/lock
for db in agendamento fluxo; do
  [ -f "$run/data/$db.fdb" ] || scripts/create-db.sh "$db" "$run/data/$db.fdb"
done
# A schedule database staged by an earlier version gets what this one added; on a current one nothing changes.
scripts/upgrade-db.sh agendamento "$run/data/agendamento.fdb"

key=$run/secrets/token.key
if [ ! -s "$key" ]; then
  (umask 077 && openssl rand -hex 32 | cut -c1-63 >"$key")
fi
chmod 600 "$key"
export QUORVANE_TOKEN_KEY_FILE=$key
unset QUORVANE_TOKEN_KEY

"$build/quorvane-dev-auth" serve --listen "$auth" &
auth_pid=$!
trap 'kill "$auth_pid" 2>/dev/null || true; wait "$auth_pid" 2>/dev/null || true' EXIT

cat <<TEXT
make run: the service listens on http://$listen/quorvane/api (authentication stand-in on http://$auth)
  a token:   QUORVANE_TOKEN_KEY_FILE=run/secrets/token.key build/quorvane-dev-auth token --user admin
  schedules: curl -H "Authorization: Bearer \$(QUORVANE_TOKEN_KEY_FILE=run/secrets/token.key build/quorvane-dev-auth token --user admin)" http://$listen/quorvane/api/agendamentos
  databases: make isql DB=agendamento (or DB=fluxo) while the service runs
TEXT
"$build/quorvane-host" --module "$run/app/agendamento.so" --listen "$listen"
