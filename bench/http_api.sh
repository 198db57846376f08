#!/usr/bin/env bash
# The schedule resource over HTTP: wrk (one thread) against the Release host serving the module, for ping, GET by
# id, GET of a 50-row list and POST, one after the other; prints the requests per second and the latency
# percentiles of each. The same runs go through each engine of ENGINE: fb (fresh embedded Firebird files), fbs (a
# private Firebird server in Super mode), pg (a private PostgreSQL server with fresh databases), both (default: fb
# and pg) or servers (fbs and pg), each seeded alike and served by a host of its own. With two engines, each route
# runs on Firebird and then at once on PostgreSQL, so that the two runs of a pair meet the machine alike (a shared
# machine's speed drifts from minute to minute), and the script compares them pair by pair. Against embedded
# Firebird PostgreSQL pays a round trip to another process that Firebird does not; servers is the fair comparison of
# the two server engines.
# With one connection on Firebird, the mean latency of GET by id above ping is what a read costs the service beyond
# its pipeline: it is compared with the in-process unit of work of bench_dataset_unit (BM_GetById) when that program
# is built, and the 50-row list likewise with BM_List50. The history routes run beside the list, on 10,000 executions of schedule 30: a 50-row page of all
# executions and of that schedule's, against the 50-row list (each with its records; the history's from the
# schedules' totals, folded as the host's upkeep folds them).
# A run of 3 seconds on a shared machine moves by a fifth from one to the next: each route runs BENCH_ROUNDS times
# (default 3), and the summaries give the median of the rounds' ratios.
# Usage: [ENGINE=fb|fbs|pg|both|servers] bench/http_api.sh [BUILD_DIR] (default build). BENCH_SECONDS sets each run's length
# (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build}" && pwd)
duration=${BENCH_SECONDS:-5}
rounds=${BENCH_ROUNDS:-3}
case ${ENGINE:-both} in
  fb | fbs | pg) engines=("$ENGINE") ;;
  both) engines=(fb pg) ;;
  servers) engines=(fbs pg) ;;
  *) echo "unknown ENGINE '$ENGINE' (fb, fbs, pg, both or servers)" >&2; exit 2 ;;
esac
declare -A port_of=([fb]=18418 [pg]=18419 [fbs]=18420) token_of=()
work=$(mktemp -d)
# The PostgreSQL server runs as its own account when this runs as root: its folder below must be reachable.
chmod 755 "$work"
cleanup() {
  kill $(jobs -p) 2>/dev/null || true
  wait 2>/dev/null || true
  for engine in "${engines[@]}"; do
    [ ! -d "$work/$engine" ] || bench_finish "$work/$engine"
  done
  rm -rf "$work"
}
trap cleanup EXIT

source bench/host_lib.sh
body='{"descricao_age":"Bench","callback_age":"http://127.0.0.1:9/cb","status_age":1,"verbo_http_age":0,"segunda_age":true,"horarios":[{"hora_ora":"10:00:00.000"},{"hora_ora":"22:00:00.000"}]}'
cat >"$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = '$body'
wrk.headers["Content-Type"] = "application/json"
LUA

# name connections route [wrk options...] -> BENCH_ROUNDS times, for each engine in turn, one line: engine, name,
# req/s, mean and percentiles in microseconds
run() {
  local name=$1 connections=$2 route=$3 engine
  shift 3
  for _ in $(seq "$rounds"); do
    for engine in "${engines[@]}"; do
      run_on "$engine" "$name" "$connections" "http://127.0.0.1:${port_of[$engine]}/quorvane/api/$route" "$@"
    done
  done
}

run_on() {
  local engine=$1 name=$2 connections=$3 url=$4
  shift 4
  wrk -t1 -c"$connections" -d"${duration}s" --latency -H "Authorization: Bearer ${token_of[$engine]}" "$@" "$url" |
    awk -v engine="$engine" -v name="$name" -v c="$connections" '
      function us(v) { if (v ~ /us$/) return v + 0; if (v ~ /ms$/) return v * 1000; if (v ~ /s$/) return v * 1e6; return v }
      /^ +Latency/ && !mean { mean = us($2) }
      /^ +50%/ { p50 = us($2) } /^ +90%/ { p90 = us($2) } /^ +99%/ { p99 = us($2) }
      /Requests\/sec/ { rps = $2 }
      /Non-2xx/ { bad = $NF }
      END { printf "%-2s %-12s c=%-3s %9.0f req/s  mean %7.0f us  p50 %7.0f  p90 %7.0f  p99 %7.0f%s\n",
                   engine, name, c, rps, mean, p50, p90, p99, bad ? "  NON-2XX: " bad : "" }'
}

# While an engine is set up: its folder, its host's port and the base of its routes (bench_start_host sets `host`).
engine_work=
port=
base=

# The engine's SQL client on its schedule database, with the arguments given.
isql_agendamento() { bench_isql "$engine_work" "$@"; }
psql_agendamento() { bench_psql "$engine_work" "$@"; }

# 10,000 executions of schedule 30, one a minute back from now (well within the retention), every fifth failed.
seed_executions() {
  case $engine in
    fb | fbs)
      isql_agendamento <<'SQL' >/dev/null
insert into agendamento_exe (id_age_exe, horario_exe, estado_exe, status_http_exe)
with recursive h (i) as (select 0 from rdb$database union all select i + 1 from h where i < 99),
     n (i) as (select a.i * 100 + b.i from h a cross join h b)
select 30, dateadd(-i minute to cast('now' as timestamp)),
       case when mod(i, 5) = 0 then 'falhou' else 'respondido' end, case when mod(i, 5) = 0 then 500 else 200 end
  from n;
commit;
SQL
      ;;
    pg)
      psql_agendamento >/dev/null <<'SQL'
insert into agendamento_exe (id_age_exe, horario_exe, estado_exe, status_http_exe)
select 30, date_trunc('minute', localtimestamp) - i * interval '1 minute',
       case when i % 5 = 0 then 'falhou' else 'respondido' end, case when i % 5 = 0 then 500 else 200 end
  from generate_series(0, 9999) i;
-- What autovacuum does within its minute after so many rows: without statistics the planner sorts the schedule's
-- 10,000 rows instead of reading its index backwards.
analyze agendamento_exe;
SQL
      ;;
  esac
}

# One number from the schedule database of the engine.
scalar() {
  case $engine in
    fb | fbs) printf 'set heading off;\n%s;\n' "$1" | isql_agendamento | tr -d ' \n' ;;
    pg) psql_agendamento -t -A -c "$1" ;;
  esac
}

# A page that filters nothing counts from the schedules' totals, which the host's upkeep folds into one row each in
# its pass at start (the seeding added one row per execution on Firebird): the host starts again on the seeded
# history, and the runs wait until its pass has folded them.
restart_on_history() {
  kill "$host"
  wait "$host" || true
  bench_start_host "$engine_work" "$build" "$port" 4
  for _ in $(seq 200); do
    [ "$(scalar 'select count(*) from agendamento_total where id_age_tot = 30')" = 1 ] && return 0
    sleep 0.05
  done
  echo "the host's upkeep did not fold the totals of schedule 30" >&2
  exit 1
}

# The runs, in order, each on every engine: a route added here is measured on every engine.
runs() {
  for connections in 1 16; do
    run ping "$connections" ping
    run get-by-id "$connections" agendamentos/30
    run list-50 "$connections" "agendamentos?limit=50"
    run history-50 "$connections" "execucoes?limit=50"
    run sched-hist-50 "$connections" "agendamentos/30/execucoes?limit=50"
    run post "$connections" agendamentos -s "$work/post.lua"
  done
}

echo "wrk -t1, ${duration}s each, Release host with 4 workers; fb: embedded Firebird files, fbs: a private Firebird" \
  "server (Super), pg: a private PostgreSQL server"
# Both engines are set up before the first run: databases, a host on the engine's own port, and the same rows. A host
# keeps the variables it was started with, so the second engine's credentials and token key never reach the first.
for engine in "${engines[@]}"; do
  engine_work=$work/$engine
  port=${port_of[$engine]}
  base=http://127.0.0.1:$port/quorvane/api
  bench_prepare "$engine_work" "$build" "$engine"
  token_of[$engine]=$token
  bench_start_host "$engine_work" "$build" "$port" 4
  for _ in $(seq 60); do
    status=$(curl -s -o "$work/answer" -w '%{http_code}' -H "Authorization: Bearer $token" \
      -H 'Content-Type: application/json' -d "$body" "$base/agendamentos")
    [ "$status" = 201 ] || { echo "seeding failed: $status $(cat "$work/answer")" >&2; cat "$engine_work/host.err" >&2; exit 1; }
  done
  seed_executions
  restart_on_history
done
results=$work/results
runs | tee "$results"

# Each route runs BENCH_ROUNDS times; a ratio is the median of its rounds' ratios, each of two runs side by side.
# The awk function median(values, n) of values[1..n], for the summaries below.
median_awk='
  function median(values, n,   sorted, i, j, v) {
    for (i = 1; i <= n; i++) {
      v = values[i]
      for (j = i - 1; j >= 1 && sorted[j] > v; j--) sorted[j + 1] = sorted[j]
      sorted[j + 1] = v
    }
    return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
  }'

# PostgreSQL against Firebird (embedded or server), pair by pair: req/s and mean latency; the targets of the pg engine.
if [ ${#engines[@]} -eq 2 ]; then
  echo "pg / ${engines[0]}, median of the pairs' ratios (mean latency of each pair):"
  awk -v fb="${engines[0]}" "$median_awk"'
    { key = $2 " " $3; i = ++runs[$1, key]; rps[$1, key, i] = $4; mean[$1, key, i] = $7
      if (!(key in seen)) { seen[key] = 1; order[n++] = key } }
    END {
      for (k = 0; k < n; k++) {
        key = order[k]
        pairs = runs[fb, key] < runs["pg", key] ? runs[fb, key] : runs["pg", key]
        each = ""
        for (i = 1; i <= pairs; i++) {
          r[i] = rps[fb, key, i] > 0 ? rps["pg", key, i] / rps[fb, key, i] : 0
          l[i] = mean[fb, key, i] > 0 ? mean["pg", key, i] / mean[fb, key, i] : 0
          each = each sprintf(" %.2f", l[i])
        }
        if (pairs == 0) continue
        rm = median(r, pairs)
        lm = median(l, pairs)
        target = ""
        if (key == "post c=16") target = sprintf("  target req/s ratio >= 3: %s", rm >= 3 ? "met" : "missed")
        if (key ~ /^(get-by-id|list-50) c=1 *$/)
          target = sprintf("  target latency ratio <= 1.2: %s", lm <= 1.2 ? "met" : "missed")
        printf "   %-18s req/s x%5.2f  mean latency x%5.2f (%s)%s\n", key, rm, lm, substr(each, 2), target
      }
    }' "$results"
fi

# A 50-row page of the history against the 50-row list of the same engine, one connection: mean latency.
echo "history / list, one connection, median of the rounds:"
awk "$median_awk"'
  $3 == "c=1" { i = ++runs[$1, $2]; mean[$1, $2, i] = $7; if ($2 ~ /hist/ && i == 1) pages[n++] = $1 " " $2 }
  END {
    for (k = 0; k < n; k++) {
      split(pages[k], page, " ")
      rounds = 0
      for (i = 1; i <= runs[page[1], page[2]] && i <= runs[page[1], "list-50"]; i++)
        if (mean[page[1], "list-50", i] > 0) r[++rounds] = mean[page[1], page[2], i] / mean[page[1], "list-50", i]
      if (rounds == 0) continue
      m = median(r, rounds)
      printf "   %-2s %-14s mean latency x%5.2f  target <= 2: %s\n", page[1], page[2], m, m <= 2 ? "met" : "missed"
    }
  }' "$results"

# The median over the rounds of Firebird's mean latency of a route, one connection.
fb_mean() {
  awk "$median_awk"' $1 == "fb" && $2 == route && $3 == "c=1" { v[++n] = $7 } END { if (n) print median(v, n) }' \
    route="$1" "$results"
}
ping_mean=$(fb_mean ping)
if [ -n "$ping_mean" ]; then
  # Each route above ping against the in-process unit of work of bench_dataset_unit that does the same read.
  for pair in get-by-id:BM_GetById list-50:BM_List50; do
    route=${pair%%:*}
    bm=${pair#*:}
    unit=
    if [ -x "$build/bench_dataset_unit" ]; then
      unit=$(cd "$root" && "$build/bench_dataset_unit" --benchmark_filter="^$bm(/|\$)" --benchmark_format=csv 2>/dev/null |
        awk -F, -v bm="$bm" '$1 ~ bm {t = $3; u = $5; gsub(/"/, "", u); if (u == "ns") t /= 1000; if (u == "ms") t *= 1000; print t}')
    fi
    awk -v p="$ping_mean" -v g="$(fb_mean "$route")" -v u="$unit" -v route="$route" -v bm="$bm" 'BEGIN {
      printf "fb: %s above ping, one connection: %.0f us per request\n", route, g - p
      if (u != "") printf "in-process unit %s: %.0f us; ratio %.2f (target <= 1.5)\n", bm, u, (g - p) / u
    }'
  done
fi
