#!/usr/bin/env bash
# Stages run/ item by item (what exists stays; the module is placed afresh every time) and starts the
# authentication stand-in and the service host in the foreground. Ctrl-C stops both.
#
# ENGINE=fb (default): both databases are embedded Firebird files in run/data, described by run/files/setup.json.
# ENGINE=pg: both databases live on a private PostgreSQL server in run/postgres (its data kept between runs, its
# password in run/secrets, started here and stopped when this script ends), described by run/files/setup-pg.json
# (QUORVANE_SETUP_FILE). Each engine has its own setup file, so runs may switch between them either way.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
run=$root/run
build=$root/build
auth=127.0.0.1:8301
listen=127.0.0.1:8316
engine=${ENGINE:-fb}
case $engine in
  fb | pg) ;;
  *) echo "run: unknown ENGINE '$engine' (fb or pg)" >&2; exit 2 ;;
esac

mkdir -p "$run/app" "$run/files" "$run/data" "$run/secrets"
# A hard link (a copy across file systems), not a symlink: the module's folder must be run/app, not build/.
ln -f "$build/agendamento.so" "$run/app/agendamento.so" 2>/dev/null || cp -f "$build/agendamento.so" "$run/app/"
# The console's files beside the module, afresh like the module.
rm -rf "$run/app/console" && cp -r "$build/console" "$run/app/console"

pg_dir=$run/postgres
stop_all() {
  [ -z "${auth_pid:-}" ] || { kill "$auth_pid" 2>/dev/null || true; wait "$auth_pid" 2>/dev/null || true; }
  [ "$engine" != pg ] || scripts/postgres-server.sh down "$pg_dir" || true
}
trap stop_all EXIT

if [ "$engine" = fb ]; then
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
  unset QUORVANE_SETUP_FILE

  [ -f "$run/firebird/firebird.conf" ] || scripts/firebird-root.sh "$run/firebird"
  export FIREBIRD=$run/firebird FIREBIRD_LOCK=$run/firebird/lock
  for db in agendamento fluxo; do
    [ -f "$run/data/$db.fdb" ] || scripts/create-db.sh "$db" "$run/data/$db.fdb"
  done
  # A schedule database staged by an earlier version gets what this one added; on a current one nothing changes.
  scripts/upgrade-db.sh agendamento "$run/data/agendamento.fdb"
else
  scripts/postgres-server.sh up "$pg_dir" "$run/secrets/pg.password"
  pg_port=$(sed -n 's/^QUORVANE_TEST_PG_PORT=//p' "$pg_dir/env")
  pg_user=$(sed -n 's/^QUORVANE_TEST_PG_USER=//p' "$pg_dir/env")
  # Missing databases are made; an existing schedule database gets what this version added.
  for db in agendamento fluxo; do
    PGHOST=127.0.0.1 PGPORT=$pg_port PGUSER=$pg_user PGPASSWORD=$(cat "$run/secrets/pg.password") \
      scripts/postgres-db.sh "$db" "$db"
  done
  # Written on every run: the server's port is the one kept in run/postgres.
  cat >"$run/files/setup-pg.json" <<JSON
{
  "urlBase": "http://$auth/",
  "urlBaseExterna": "http://$listen/",
  "driverAgendamento": "PG",
  "servidorAgendamento": "127.0.0.1",
  "portaAgendamento": "$pg_port",
  "bancoAgendamento": "agendamento",
  "driverFluxo": "PG",
  "servidorFluxo": "127.0.0.1",
  "portaFluxo": "$pg_port",
  "bancoFluxo": "fluxo",
  "diretorioWebextension": "../app/"
}
JSON
  export QUORVANE_SETUP_FILE=$run/files/setup-pg.json
  export QUORVANE_DB_USER=$pg_user QUORVANE_DB_PASSWORD_FILE=$run/secrets/pg.password
  unset QUORVANE_DB_PASSWORD QUORVANE_DB_USER_FILE
fi

key=$run/secrets/token.key
if [ ! -s "$key" ]; then
  (umask 077 && openssl rand -hex 32 | cut -c1-63 >"$key")
fi
chmod 600 "$key"
export QUORVANE_TOKEN_KEY_FILE=$key
unset QUORVANE_TOKEN_KEY

"$build/quorvane-dev-auth" serve --listen "$auth" &
auth_pid=$!

if [ "$engine" = fb ]; then
  databases="make isql DB=agendamento (or DB=fluxo) while the service runs"
else
  databases="make psql DB=agendamento (or DB=fluxo) while the service runs (PostgreSQL on 127.0.0.1:$pg_port)"
fi
cat <<TEXT
make run: the service listens on http://$listen/quorvane/api (authentication stand-in on http://$auth)
  a token:   QUORVANE_TOKEN_KEY_FILE=run/secrets/token.key build/quorvane-dev-auth token --user admin
  schedules: curl -H "Authorization: Bearer \$(QUORVANE_TOKEN_KEY_FILE=run/secrets/token.key build/quorvane-dev-auth token --user admin)" http://$listen/quorvane/api/agendamentos
  console:   http://$listen/quorvane/console/ (paste a token)
  databases: $databases
TEXT
"$build/quorvane-host" --module "$run/app/agendamento.so" --listen "$listen"
