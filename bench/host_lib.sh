# Sourced by the HTTP benchmarks: the Release host serving the module on fresh embedded databases of a work folder.
#   bench_prepare WORK BUILD            Firebird root, both databases, the module's home and setup.json, a token key;
#                                       sets `token`, a token valid for an hour.
#   bench_start_host WORK BUILD PORT THREADS
#                                       starts the host without its scheduler and waits until it answers; sets `host`.

bench_prepare() {
  local work=$1 build=$2
  # The host, create-db and isql share the lock folder of the run's own Firebird root.
  scripts/firebird-root.sh "$work/firebird" >/dev/null
  export FIREBIRD=$work/firebird FIREBIRD_LOCK=$work/firebird/lock
  mkdir -p "$work/home/app" "$work/home/files" "$work/data"
  for db in agendamento fluxo; do scripts/create-db.sh "$db" "$work/data/$db.fdb" >/dev/null; done
  cp "$build/agendamento.so" "$work/home/app/"
  cat >"$work/home/files/setup.json" <<JSON
{"servidorAgendamento": "", "portaAgendamento": "", "bancoAgendamento": "$work/data/agendamento.fdb",
 "servidorFluxo": "", "portaFluxo": "", "bancoFluxo": "$work/data/fluxo.fdb", "urlBase": "http://127.0.0.1:9/"}
JSON
  (umask 077 && openssl rand -hex 32 | cut -c1-63 >"$work/token.key")
  export QUORVANE_TOKEN_KEY_FILE=$work/token.key
  token=$("$build/quorvane-dev-auth" token --user bench --ttl 3600)
}

bench_start_host() {
  local work=$1 build=$2 port=$3 threads=$4
  QUORVANE_SCHEDULER=off "$build/quorvane-host" --module "$work/home/app/agendamento.so" --listen "127.0.0.1:$port" \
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
