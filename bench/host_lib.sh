# Sourced by the HTTP benchmarks: the Release host serving the module on fresh databases of a work folder.
#   bench_prepare WORK BUILD [ENGINE]   the module's home and setup.json, both databases, a token key; sets `token`, a
#                                       token valid for an hour. ENGINE fb (default): embedded files under the run's
#                                       own Firebird root. ENGINE pg: a private PostgreSQL server in WORK/pg
#                                       (scripts/postgres-server.sh) holding both databases, with the credentials
#                                       exported for the host; bench_finish stops it. ENGINE fbs: a private Firebird
#                                       server in Super mode in WORK/fbserver (scripts/firebird-server.sh) serving
#                                       both database files over TCP, the fair match of a PostgreSQL server.
#   bench_start_host WORK BUILD PORT THREADS [SCHEDULER]
#                                       starts the host, without its scheduler unless SCHEDULER is "on", and waits
#                                       until it answers; sets `host`.
#   bench_finish WORK                   stops what bench_prepare started (the PostgreSQL or Firebird server); nothing
#                                       for fb.
#   bench_open_attachments URL COUNT    COUNT concurrent reads of one row of the list at URL (its query replaced),
#                                       so that the pooled attachments and worker threads that a load of COUNT
#                                       clients uses are open, and counted, before it.
#   bench_host_mb FIELD                 the host's FIELD of /proc/PID/status (VmRSS, VmHWM) in MB.
#   bench_isql WORK [ARGS]              the engine's SQL client on the schedule database of WORK, with ARGS
#   bench_psql WORK [ARGS]              (isql-fb for fb and fbs, psql for pg).

bench_prepare() {
  local work=$1 build=$2 engine=${3:-fb}
  mkdir -p "$work/home/app" "$work/home/files" "$work/data"
  cp "$build/agendamento.so" "$work/home/app/"
  case $engine in
    fb)
      # The host, create-db and isql share the lock folder of the run's own Firebird root.
      scripts/firebird-root.sh "$work/firebird" >/dev/null
      export FIREBIRD=$work/firebird FIREBIRD_LOCK=$work/firebird/lock
      for db in agendamento fluxo; do scripts/create-db.sh "$db" "$work/data/$db.fdb" >/dev/null; done
      cat >"$work/home/files/setup.json" <<JSON
{"servidorAgendamento": "", "portaAgendamento": "", "bancoAgendamento": "$work/data/agendamento.fdb",
 "servidorFluxo": "", "portaFluxo": "", "bancoFluxo": "$work/data/fluxo.fdb", "urlBase": "http://127.0.0.1:9/"}
JSON
      ;;
    fbs)
      # The files are made as for fb, before the server opens them: a Super server holds them alone afterwards.
      scripts/firebird-root.sh "$work/firebird" >/dev/null
      for db in agendamento fluxo; do
        FIREBIRD=$work/firebird FIREBIRD_LOCK=$work/firebird/lock scripts/create-db.sh "$db" "$work/data/$db.fdb" >/dev/null
      done
      scripts/firebird-server.sh start "$work/fbserver" >/dev/null
      local fb_port
      fb_port=$(sed -n 's/^QUORVANE_TEST_FB_PORT=//p' "$work/fbserver/env")
      export FIREBIRD=$work/fbserver/firebird FIREBIRD_LOCK=$work/fbserver/firebird/lock
      cat >"$work/home/files/setup.json" <<JSON
{"servidorAgendamento": "127.0.0.1", "portaAgendamento": "$fb_port", "bancoAgendamento": "$work/data/agendamento.fdb",
 "servidorFluxo": "127.0.0.1", "portaFluxo": "$fb_port", "bancoFluxo": "$work/data/fluxo.fdb", "urlBase": "http://127.0.0.1:9/"}
JSON
      export QUORVANE_DB_USER=SYSDBA QUORVANE_DB_PASSWORD_FILE=$work/fbserver/password
      unset QUORVANE_DB_PASSWORD QUORVANE_DB_USER_FILE
      ;;
    pg)
      scripts/postgres-server.sh start "$work/pg" >/dev/null
      local port user
      port=$(sed -n 's/^QUORVANE_TEST_PG_PORT=//p' "$work/pg/env")
      user=$(sed -n 's/^QUORVANE_TEST_PG_USER=//p' "$work/pg/env")
      for db in agendamento fluxo; do
        PGHOST=127.0.0.1 PGPORT=$port PGUSER=$user PGPASSWORD=$(cat "$work/pg/password") \
          scripts/postgres-db.sh "$db" "$db" >/dev/null
      done
      cat >"$work/home/files/setup.json" <<JSON
{"driverAgendamento": "PG", "servidorAgendamento": "127.0.0.1", "portaAgendamento": "$port",
 "bancoAgendamento": "agendamento", "driverFluxo": "PG", "servidorFluxo": "127.0.0.1", "portaFluxo": "$port",
 "bancoFluxo": "fluxo", "urlBase": "http://127.0.0.1:9/"}
JSON
      export QUORVANE_DB_USER=$user QUORVANE_DB_PASSWORD_FILE=$work/pg/password
      unset QUORVANE_DB_PASSWORD QUORVANE_DB_USER_FILE
      ;;
    *)
      echo "bench_prepare: unknown engine '$engine' (fb, fbs or pg)" >&2
      return 2
      ;;
  esac
  (umask 077 && openssl rand -hex 32 | cut -c1-63 >"$work/token.key")
  export QUORVANE_TOKEN_KEY_FILE=$work/token.key
  token=$("$build/quorvane-dev-auth" token --user bench --ttl 3600)
}

bench_start_host() {
  local work=$1 build=$2 port=$3 threads=$4 scheduler=${5:-off}
  QUORVANE_SCHEDULER=$scheduler "$build/quorvane-host" --module "$work/home/app/agendamento.so" --listen "127.0.0.1:$port" \
    --threads "$threads" 2>"$work/host.err" &
  host=$!
  for _ in $(seq 200); do
    curl -s -o /dev/null "http://127.0.0.1:$port/quorvane/api/ping" && return 0
    sleep 0.05
  done
  echo "the host did not answer on port $port" >&2
  cat "$work/host.err" >&2
  return 1
}

bench_finish() {
  local work=$1
  if [ -d "$work/fbserver" ]; then
    scripts/firebird-server.sh stop "$work/fbserver"
    unset QUORVANE_DB_USER QUORVANE_DB_PASSWORD_FILE
  fi
  if [ -d "$work/pg" ]; then
    scripts/postgres-server.sh stop "$work/pg"
    unset QUORVANE_DB_USER QUORVANE_DB_PASSWORD_FILE
  fi
}

bench_isql() {
  local work=$1
  shift
  if [ -d "$work/fbserver" ]; then
    isql-fb -q -b -user SYSDBA -password "$(cat "$work/fbserver/password")" \
      "127.0.0.1/$(sed -n 's/^QUORVANE_TEST_FB_PORT=//p' "$work/fbserver/env"):$work/data/agendamento.fdb" "$@"
  else
    isql-fb -q -b -user SYSDBA "$work/data/agendamento.fdb" "$@"
  fi
}

bench_psql() {
  local work=$1
  shift
  PGHOST=127.0.0.1 PGPORT=$(sed -n 's/^QUORVANE_TEST_PG_PORT=//p' "$work/pg/env") PGUSER=$QUORVANE_DB_USER \
    PGPASSWORD=$(cat "$QUORVANE_DB_PASSWORD_FILE") psql -X -q -v ON_ERROR_STOP=1 -d agendamento "$@"
}

bench_open_attachments() {
  local url=$1 count=$2 readers=()
  for _ in $(seq "$count"); do
    curl -sf -o /dev/null -H "Authorization: Bearer $token" "${url%\?*}?limit=1" &
    readers+=($!)
  done
  wait "${readers[@]}"
}

bench_host_mb() { awk -v key="$1:" '$1 == key { printf "%.1f", $2 / 1024 }' "/proc/$host/status"; }
