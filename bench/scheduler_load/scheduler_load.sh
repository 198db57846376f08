#!/usr/bin/env bash
# Load of the scheduler's dispatch against the real Release host: N active schedules due at one minute, each calling
# back a loopback receiver (bench_scheduler_load_receiver) that also grants the anonymous token. Per scenario, on a
# fresh work folder (embedded databases, setup.json whose "urlBase" is the receiver, a token key):
#   1. inserts N schedules (verb POST, every weekday, due at the next whole minute that is at least 20 s away) with
#      isql (psql on PostgreSQL) in one transaction;
#   2. starts the receiver and the host with its scheduler on (QUORVANE_SCHEDULER_CONCURRENCY when the scenario
#      sets it, else the host's default of 256);
#   3. samples the host's VmRSS every 100 ms from one second before the minute, until N callbacks have arrived and
#      AGENDAMENTO_LOG holds N rows (or TIMEOUT_SECONDS after the minute, default 600: the scenario fails);
#   4. stops the host with SIGTERM and reads the moment of the last run-log row (DATA_LOG + HORA_LOG);
#   5. runs the bare libcurl client (bench_scheduler_load_client: token GET and callback POST per schedule, no
#      database) against the same receiver with the same N, delay and concurrency.
# Firebird's forced writes stay as the databases are created (on): every run-log row waits for its commit to reach
# the disk, as it does in production, so the figures are for the real configuration and depend on the disk.
#
# Scenarios (arguments; default all, one after another):
#   A  1,000 schedules, receiver delay 1 s, default concurrency      target: start lag p100 <= 5 s
#   B  the same with QUORVANE_SCHEDULER_CONCURRENCY=1000             target: start lag p100 <= 1.5 s
#   C  10,000 schedules, no delay, default concurrency               target: >= 1000 callbacks/s through to the last
#                                                                    run-log row, host/bare wall time <= 1.5
#   D  1,000 schedules, delay 20 s, concurrency 1000                 target: RSS peak - idle <= 64 MiB
#   E  1,000 schedules, delay 60 s, concurrency 1000; the host is     target: the host has stopped within 1 s, each
#      stopped once all 1,000 callbacks are in flight (no bare run)   call with its aborted row
#   F  3,000 schedules, no delay, one host                            (the baseline of R)
#   R  the same with three hosts on the same databases                target: no duplicate (the receiver saw 3,000
#                                                                    callbacks, the log holds 3,000 rows) and the
#                                                                    last row no later than F's
#   K  3,000 schedules due at two minutes in a row, receiver delay   target: every slot of the second minute whose
#      5 s, three hosts; one of them is SIGKILLed one second into     schedule the killed host held is called at that
#      the first minute with its calls in flight (no bare run)        minute (a host that died blocks its schedules
#                                                                    for three heartbeat periods at most)
#      Its own line: the killed host's slots of the first minute, how many of their schedules were called at the
#      second, and the seconds from the kill to the last of those calls. It runs on the built host as it is, so a
#      build from before the heartbeat shows what that build does in the same run.
# F, R and K serve their databases from a database server, as hosts on several machines would share them: ENGINE fb
# (default) a private Firebird server (scripts/firebird-server.sh), ENGINE pg a private PostgreSQL server
# (bench_prepare's, scripts/postgres-server.sh). The Firebird server runs in Super mode, one page cache for all its
# attachments: processes that share embedded files (or a SuperClassic server's attachments) have a cache each, so
# every page one of them changes goes through the disk before another reads it. ENGINE leaves A to E on embedded
# Firebird files.
# SCHEDULES, DELAY_MS and CONCURRENCY, when set, replace the numbers of every scenario run (to try the script with
# small numbers: SCHEDULES=20 DELAY_MS=200 bench/scheduler_load/scheduler_load.sh build-rel A).
#
# Output: one table, a row per scenario.
#   recv       callbacks the receiver saw from the host (must be N)
#   lag p50/p99/p100  start lag in seconds: arrival at the receiver minus the slot minute of X-Quorvane-Horario
#   last row   seconds from the minute's start to the last run-log row; cb/s = N / that
#   ok         run-log rows with "Status Code: 200" (E: rows of aborted calls)
#   bare s     the bare client's wall time, first request to last answer; bare cb/s = N / that
#   ratio      last row / bare s
#   open       most callbacks open at the receiver at once (host)
#   stop       seconds from SIGTERM to the host's exit (its HTTP server's drain and the module's unload)
#   RSS idle / peak / diff  the host's VmRSS in MiB one second before the minute, its highest sample until the run
#              log was complete, and the difference
#   target     the scenario's target and whether this run met it
#
# Usage: [ENGINE=fb|pg] bench/scheduler_load/scheduler_load.sh BUILD_DIR [A] [B] [C] [D] [E] [F] [R] [K]
#   ENGINE: the server of F, R and K (A to E run on embedded Firebird files whatever it says).
#   BUILD_DIR: a Release build with -DQUORVANE_BENCH=ON (quorvane-host, quorvane-dev-auth, agendamento.so and the
#   two bench_scheduler_load_* programs).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: [ENGINE=fb|pg] $0 BUILD_DIR [A] [B] [C] [D] [E] [F] [R] [K]" >&2; exit 2; }
engine=${ENGINE:-fb}
case $engine in
  fb | pg) ;;
  *) echo "unknown ENGINE '$engine' (fb or pg)" >&2; exit 2 ;;
esac
build=$(cd "$1" && pwd)
shift
cd "$(dirname "$0")/../.."
scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(A B C D E F R)
for program in quorvane-host quorvane-dev-auth agendamento.so bench_scheduler_load_receiver \
  bench_scheduler_load_client; do
  [ -e "$build/$program" ] || { echo "$build/$program is missing (build with -DQUORVANE_BENCH=ON)" >&2; exit 2; }
done
timeout_seconds=${TIMEOUT_SECONDS:-600}
# A thousand callbacks in flight hold a thousand sockets in the host and as many in the receiver.
ulimit -n "$(ulimit -Hn)"

tmp=$(mktemp -d)
# The PostgreSQL server runs as its own account when this runs as root: its folder below must be reachable.
chmod 755 "$tmp"
host=
replicas=
receiver=
db_server=  # the scenario's database server: fb or pg, empty for embedded files
stop_db_server() {
  case $db_server in
    fb) scripts/firebird-server.sh stop "$work/server" ;;
    pg) bench_finish "$work" ;;
  esac
  db_server=
  unset QUORVANE_DB_USER QUORVANE_DB_PASSWORD_FILE
}
cleanup() {
  for pid in $host $replicas $receiver; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  stop_db_server
  rm -rf "$tmp"
}
trap cleanup EXIT
# A signal ends the script through the EXIT trap; the waits below are short, so it acts at once.
trap 'exit 130' INT
trap 'exit 143' TERM
source bench/host_lib.sh

# Runs SQL on the schedule database of the current scenario, without headings; the columns of a row are separated
# by blanks.
sql() {
  case $db_server in
    fb)
      ISC_USER=SYSDBA ISC_PASSWORD=$(cat "$QUORVANE_DB_PASSWORD_FILE") \
        isql-fb -q -b "127.0.0.1/$db_port:$work/data/agendamento.fdb" <<<"set heading off; $1"
      ;;
    pg)
      PGPASSFILE=/dev/null PGHOST=127.0.0.1 PGPORT=$db_port PGUSER=$QUORVANE_DB_USER \
        PGPASSWORD=$(cat "$QUORVANE_DB_PASSWORD_FILE") psql -X -q -At -F ' ' -v ON_ERROR_STOP=1 -d agendamento <<<"$1"
      ;;
    *) isql-fb -q -b -user SYSDBA "$work/data/agendamento.fdb" <<<"set heading off; $1" ;;
  esac
}
rss_kib() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$host/status"; }
fail() {
  echo "scenario $name: $1" >&2
  for log in host.err receiver.out receiver.err; do
    [ -f "$work/$log" ] && { echo "--- $log" >&2; tail -n 20 "$work/$log" >&2; }
  done
  exit 1
}

# name schedules delay_ms concurrency (empty: the host's default) [hosts [server]]
run_scenario() {
  name=$1
  local n=${SCHEDULES:-$2} delay=${DELAY_MS:-$3} concurrency=${CONCURRENCY-$4} host_count=${5:-1} on_server=${6:-}
  work=$tmp/$name
  if [ -n "$on_server" ] && [ "$engine" = pg ]; then
    db_server=pg
    bench_prepare "$work" "$build" pg
    db_port=$(sed -n 's/^QUORVANE_TEST_PG_PORT=//p' "$work/pg/env")
  else
    bench_prepare "$work" "$build"
  fi
  if [ -n "$on_server" ] && [ "$engine" = fb ]; then
    db_server=fb
    scripts/firebird-server.sh start "$work/server" || fail "the Firebird server did not start"
    db_port=$(sed -n 's/^QUORVANE_TEST_FB_PORT=//p' "$work/server/env")
    sed -i "s|\"servidor\([A-Za-z]*\)\": \"\"|\"servidor\\1\": \"127.0.0.1\"|g; s|\"porta\([A-Za-z]*\)\": \"\"|\"porta\\1\": \"$db_port\"|g" \
      "$work/home/files/setup.json"
    export QUORVANE_DB_USER=SYSDBA QUORVANE_DB_PASSWORD_FILE=$work/server/password
  fi

  # Both outputs exist before they are polled.
  : >"$work/receiver.out"
  : >"$work/host.err"
  "$build/bench_scheduler_load_receiver" --port 0 --delay-ms "$delay" --expect "$n" >"$work/receiver.out" \
    2>"$work/receiver.err" &
  receiver=$!
  local receiver_port=
  for _ in $(seq 100); do
    receiver_port=$(sed -n 's/^port=//p' "$work/receiver.out")
    [ -n "$receiver_port" ] && break
    sleep 0.05
  done
  [ -n "$receiver_port" ] || fail "the receiver did not start"
  local url_base=http://127.0.0.1:$receiver_port/
  sed -i "s|\"urlBase\": \"[^\"]*\"|\"urlBase\": \"$url_base\"|" "$work/home/files/setup.json"
  grep -q "$url_base" "$work/home/files/setup.json" || fail "setup.json has no urlBase to replace"

  # The next whole minute with time enough to insert the schedules and start the host before it.
  local now minute
  now=$(date +%s)
  minute=$(((now / 60 + 1) * 60))
  ((minute - now >= 20)) || minute=$((minute + 60))
  local hour_minute minute_text next_minute next_text
  hour_minute=$(date -d "@$minute" +%H:%M)
  minute_text=$(date -d "@$minute" '+%Y-%m-%d %H:%M:%S')
  # K: each schedule is due at the minute after too.
  next_minute=$(date -d "@$((minute + 60))" +%H:%M)
  next_text=$(date -d "@$((minute + 60))" '+%Y-%m-%d %H:%M:%S')
  [ "$name" = K ] || next_minute=$hour_minute
  if [ "$db_server" = pg ]; then
    sql "with novos as (
  insert into agendamento (descricao_age, status_age, callback_age, url_valida_age, verbo_http_age, segunda_age,
                           terca_age, quarta_age, quinta_age, sexta_age, sabado_age, domingo_age)
  select 'Carga do agendador ' || i, 1, '${url_base}callback/' || i, true, 1, true, true, true, true, true, true, true
    from generate_series(0, $n - 1) i
  returning id_age)
insert into agendamento_hora (id_age_ora, hora_ora)
  select id_age, time '$hour_minute:00' from novos
  union select id_age, time '$next_minute:00' from novos;" >/dev/null
  else
    sql "set term ^;
execute block as
  declare i integer = 0;
  declare id bigint;
begin
  while (i < $n) do
  begin
    insert into agendamento (descricao_age, status_age, callback_age, url_valida_age, verbo_http_age, segunda_age,
                             terca_age, quarta_age, quinta_age, sexta_age, sabado_age, domingo_age)
    values ('Carga do agendador ' || :i, 1, '${url_base}callback/' || :i, true, 1, true, true, true, true, true,
            true, true)
    returning id_age into :id;
    insert into agendamento_hora (id_age_ora, hora_ora) values (:id, '$hour_minute:00');
    if ('$next_minute' <> '$hour_minute') then
      insert into agendamento_hora (id_age_ora, hora_ora) values (:id, '$next_minute:00');
    i = i + 1;
  end
end^
set term ;^
commit;" >/dev/null
  fi

  # Further hosts on the same files (their own logs), started first: the measured one is the last.
  replicas=
  for replica in $(seq 2 "$host_count"); do
    env -u QUORVANE_SCHEDULER ${concurrency:+QUORVANE_SCHEDULER_CONCURRENCY=$concurrency} "$build/quorvane-host" \
      --module "$work/home/app/agendamento.so" --listen 127.0.0.1:0 --threads 4 2>"$work/host$replica.err" &
    replicas="$replicas $!"
  done
  env -u QUORVANE_SCHEDULER ${concurrency:+QUORVANE_SCHEDULER_CONCURRENCY=$concurrency} "$build/quorvane-host" \
    --module "$work/home/app/agendamento.so" --listen 127.0.0.1:0 --threads 4 2>"$work/host.err" &
  host=$!
  local host_port=
  for _ in $(seq 200); do
    host_port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/host.err")
    [ -n "$host_port" ] && curl -s -o /dev/null "http://127.0.0.1:$host_port/quorvane/api/ping" && break
    sleep 0.05
  done
  [ -n "$host_port" ] || fail "the host did not start"
  (($(date +%s) < minute - 1)) || fail "setting up took past the minute"

  while (($(date +%s) < minute - 1)); do sleep 0.2; done
  local idle peak sample rows=0 tick=0 killed= kill_text=
  idle=$(rss_kib)
  peak=$idle
  if [ "$name" = K ]; then
    # One second into the minute every slot is claimed and the calls are in flight.
    while (($(date +%s) < minute + 1)); do sleep 0.05; done
    read -r killed replicas <<<"$replicas"
    kill_text=$(date '+%Y-%m-%d %H:%M:%S.%3N')
    kill -KILL "$killed"
    wait "$killed" 2>/dev/null || true
    # Until the second minute's slots have all ended (the killed host's calls of the first never end).
    while :; do
      rows=$(sql "select count(*) from agendamento_exe where horario_exe = '$next_text' and estado_exe <> 'reservado';" |
        awk 'NF { print $1 }')
      ((rows >= n)) && break
      (($(date +%s) < minute + 60 + timeout_seconds)) || fail "time-out: $rows slots of the second minute ended of $n"
      sleep 1
    done
  fi
  while [ "$name" != K ]; do
    sample=$(rss_kib)
    ((sample > peak)) && peak=$sample
    # E stops the host as soon as every callback is in flight.
    [ "$name" = E ] && grep -q '^summary event=expect round=1 ' "$work/receiver.out" && break
    # The SQL client connects anew each time: once a second, after the receiver has seen every callback.
    if ((tick % 10 == 0)) && grep -q '^summary event=expect round=1 ' "$work/receiver.out"; then
      rows=$(sql "select count(*) from agendamento_log where usuario_log = 'API';" | awk 'NF { print $1 }')
      ((rows >= n)) && break
    fi
    (($(date +%s) < minute + timeout_seconds)) || fail "time-out: $rows run-log rows of $n"
    sleep 0.1
    tick=$((tick + 1))
  done
  local stop_start stop_ms
  stop_start=$(date +%s%N)
  kill -TERM "$host"
  wait "$host" || fail "the host did not stop cleanly"
  stop_ms=$((($(date +%s%N) - stop_start) / 1000000))
  host=
  for replica in $replicas; do
    kill -TERM "$replica"
    wait "$replica" || fail "a replica did not stop cleanly"
  done
  replicas=

  if [ "$name" = K ]; then
    local k_sql
    if [ "$db_server" = pg ]; then
      k_sql="select count(*), sum(case when n.estado_exe = 'respondido' then 1 else 0 end),
                    round(extract(epoch from max(n.inicio_exe) - timestamp '$kill_text') * 1000)"
    else
      k_sql="select count(*), sum(iif(n.estado_exe = 'respondido', 1, 0)),
                    datediff(millisecond from cast('$kill_text' as timestamp) to max(n.inicio_exe))"
    fi
    local held called kill_ms
    read -r held called kill_ms < <(sql "$k_sql
  from agendamento_exe m join agendamento_exe n on n.id_age_exe = m.id_age_exe and n.horario_exe = '$next_text'
 where m.horario_exe = '$minute_text' and m.pid_exe = $killed;" | awk 'NF')
    kill -TERM "$receiver"
    wait "$receiver" || true
    receiver=
    echo "K: the killed host held ${held:-0} of $n slots of the first minute; of their schedules ${called:-0}" \
      "were called at the second, the last $(awk -v ms="${kill_ms:-0}" 'BEGIN { printf "%.3f", ms / 1000 }') s" \
      "after the kill (target: all ${held:-0})" >>"$tmp/kill"
    stop_db_server
    rm -rf "$work"
    return
  fi

  local ok_text='Status Code: 200'
  [ "$name" = E ] && ok_text='Erro: transfer aborted'
  local last_ms ok_rows last_row_sql
  if [ "$db_server" = pg ]; then
    last_row_sql="select round(extract(epoch from max(data_log + hora_log) - timestamp '$minute_text') * 1000),
                         sum(case when texto_log ilike '%$ok_text%' then 1 else 0 end)"
  else
    last_row_sql="select datediff(millisecond from cast('$minute_text' as timestamp) to max(data_log + hora_log)),
                         sum(iif(texto_log containing '$ok_text', 1, 0))"
  fi
  read -r last_ms ok_rows < <(sql "$last_row_sql from agendamento_log where usuario_log = 'API';" | awk 'NF')

  local bare="bare wall_s=0 per_s=0"
  if [ "$name" != E ] && [ "$name" != R ]; then
    bare=$("$build/bench_scheduler_load_client" --url-base "$url_base" --count "$n" \
      --concurrency "${concurrency:-256}") || fail "the bare client failed: $bare"
  fi
  kill -TERM "$receiver"
  wait "$receiver" || true
  receiver=

  local summary bare_fields extra
  summary=$(grep -m1 '^summary event=expect round=1 ' "$work/receiver.out")
  # Callbacks past the first N: duplicates, when no bare run followed.
  extra=$(sed -n 's/^summary event=signal .*callbacks=\([0-9]*\).*/\1/p' "$work/receiver.out" | tail -n 1)
  bare_fields=$(sed 's/\([a-z_]*\)=/bare_\1=/g' <<<"${bare#bare }")
  # One line of key=value pairs for the table.
  local rows_all
  rows_all=$(sql "select count(*) from agendamento_log where usuario_log = 'API';" | awk 'NF { print $1 }')
  echo "name=$name n=$n delay=$delay concurrency=${concurrency:-default} last_ms=$last_ms ok_rows=$ok_rows" \
    "rows_all=$rows_all extra=${extra:-0}" \
    "stop_ms=$stop_ms" \
    "idle=$idle peak=$peak ${summary#summary } $bare_fields" >>"$tmp/results"
  stop_db_server
  rm -rf "$work"
}

for scenario in "${scenarios[@]}"; do
  case $scenario in
    A) run_scenario A 1000 1000 "" ;;
    B) run_scenario B 1000 1000 1000 ;;
    C) run_scenario C 10000 0 "" ;;
    D) run_scenario D 1000 20000 1000 ;;
    E) run_scenario E 1000 60000 1000 ;;
    F) run_scenario F 3000 0 "" 1 server ;;
    R) run_scenario R 3000 0 "" 3 server ;;
    K) run_scenario K 3000 5000 "" 3 server ;;
    *) echo "unknown scenario '$scenario' (A to F, R or K)" >&2; exit 2 ;;
  esac
done

server="a private Firebird server"
[ "$engine" = pg ] && server="a private PostgreSQL server, synchronous commit as by default"
[ -f "$tmp/kill" ] && cat "$tmp/kill"
[ -f "$tmp/results" ] || exit 0
echo "Release host, embedded Firebird with forced writes as created (F, R: $server); times in seconds, memory in MiB"
awk '
  {
    delete f
    for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    last = f["last_ms"] / 1000
    rate = last > 0 ? f["n"] / last : 0
    ratio = f["bare_wall_s"] > 0 ? last / f["bare_wall_s"] : 0
    diff = (f["peak"] - f["idle"]) / 1024
    if (f["name"] == "A") { target = "p100 <= 5"; met = f["lag_p100"] <= 5 }
    if (f["name"] == "B") { target = "p100 <= 1.5"; met = f["lag_p100"] <= 1.5 }
    if (f["name"] == "C") { target = "cb/s >= 1000, ratio <= 1.5"; met = rate >= 1000 && ratio <= 1.5 }
    if (f["name"] == "D") { target = "RSS diff <= 64"; met = diff <= 64 }
    if (f["name"] == "F") { target = "baseline of R"; met = 1; single = last }
    if (f["name"] == "R") {
      target = "no duplicate" (single ? ", last row <= F" : "")
      met = f["callbacks"] == f["n"] && f["extra"] == 0 && f["rows_all"] == f["n"] && (!single || last <= single)
    }
    if (f["name"] == "E") { target = "stop <= 1, every call aborted"; met = f["stop_ms"] <= 1000 && f["ok_rows"] == f["n"] }
    if (!header++)
      printf "%-2s %6s %6s %7s %6s %7s %7s %7s %8s %8s %6s %7s %8s %6s %5s %5s %8s %8s %7s  %s\n", "sc", "N",
             "delay", "conc", "recv", "lag_p50", "lag_p99", "lag_max", "last_row", "cb/s", "ok", "bare_s",
             "bare_cb/s", "ratio", "open", "stop", "rss_idle", "rss_peak", "rss_diff", "target"
    printf "%-2s %6d %6d %7s %6d %7.3f %7.3f %7.3f %8.3f %8.1f %6d %7.3f %8.1f %6.2f %5d %5.2f %8.1f %8.1f %7.1f  %s: %s\n",
           f["name"], f["n"], f["delay"], f["concurrency"], f["callbacks"], f["lag_p50"], f["lag_p99"],
           f["lag_p100"], last, rate, f["ok_rows"], f["bare_wall_s"], f["bare_per_s"], ratio, f["max_open"], f["stop_ms"] / 1000,
           f["idle"] / 1024, f["peak"] / 1024, diff, target, met ? "met" : "missed"
  }' "$tmp/results"
