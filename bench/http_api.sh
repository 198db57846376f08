#!/usr/bin/env bash
# The schedule resource over HTTP: wrk (one thread) against the Release host serving the module on fresh embedded
# databases, for ping, GET by id, GET of a 50-row list and POST, one after the other; prints the requests per
# second and the latency percentiles of each. With one connection, the mean latency of GET by id above ping is
# what a read costs the service beyond its pipeline: it is compared with the in-process unit of work of
# bench_dataset_unit (BM_GetById) when that program is built. The history routes run beside the list, on 10,000
# executions of schedule 30: a 50-row page of all executions and of that schedule's, against the 50-row list.
# Usage: bench/http_api.sh [BUILD_DIR] (default build). BENCH_SECONDS sets each run's length (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build}" && pwd)
duration=${BENCH_SECONDS:-5}
port=18418
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

source bench/host_lib.sh
bench_prepare "$work" "$build"
bench_start_host "$work" "$build" "$port" 4
base=http://127.0.0.1:$port/quorvane/api
body='{"descricao_age":"Bench","callback_age":"http://127.0.0.1:9/cb","status_age":1,"verbo_http_age":0,"segunda_age":true,"horarios":[{"hora_ora":"10:00:00.000"},{"hora_ora":"22:00:00.000"}]}'
for _ in $(seq 60); do
  status=$(curl -s -o "$work/answer" -w '%{http_code}' -H "Authorization: Bearer $token" \
    -H 'Content-Type: application/json' -d "$body" "$base/agendamentos")
  [ "$status" = 201 ] || { echo "seeding failed: $status $(cat "$work/answer")" >&2; cat "$work/host.err" >&2; exit 1; }
done

# 10,000 executions of schedule 30, one a minute back from now (well within the retention), every fifth failed.
isql-fb -q -b -user SYSDBA "$work/data/agendamento.fdb" <<'SQL' >/dev/null
insert into agendamento_exe (id_age_exe, horario_exe, estado_exe, status_http_exe)
with recursive h (i) as (select 0 from rdb$database union all select i + 1 from h where i < 99),
     n (i) as (select a.i * 100 + b.i from h a cross join h b)
select 30, dateadd(-i minute to cast('now' as timestamp)),
       case when mod(i, 5) = 0 then 'falhou' else 'respondido' end, case when mod(i, 5) = 0 then 500 else 200 end
  from n;
commit;
SQL

cat >"$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = '$body'
wrk.headers["Content-Type"] = "application/json"
LUA

# name connections url [wrk options...] -> one line: name, req/s, mean and percentiles in microseconds
run() {
  local name=$1 connections=$2 url=$3
  shift 3
  wrk -t1 -c"$connections" -d"${duration}s" --latency -H "Authorization: Bearer $token" "$@" "$url" |
    awk -v name="$name" -v c="$connections" '
      function us(v) { if (v ~ /us$/) return v + 0; if (v ~ /ms$/) return v * 1000; if (v ~ /s$/) return v * 1e6; return v }
      /^ +Latency/ && !mean { mean = us($2) }
      /^ +50%/ { p50 = us($2) } /^ +90%/ { p90 = us($2) } /^ +99%/ { p99 = us($2) }
      /Requests\/sec/ { rps = $2 }
      /Non-2xx/ { bad = $NF }
      END { printf "%-12s c=%-3s %9.0f req/s  mean %7.0f us  p50 %7.0f  p90 %7.0f  p99 %7.0f%s\n",
                   name, c, rps, mean, p50, p90, p99, bad ? "  NON-2XX: " bad : "" }'
}

echo "wrk -t1, ${duration}s each, Release host with 4 workers, embedded databases"
results=$work/results
for connections in 1 16; do
  run ping "$connections" "$base/ping"
  run get-by-id "$connections" "$base/agendamentos/30"
  run list-50 "$connections" "$base/agendamentos?limit=50"
  run history-50 "$connections" "$base/execucoes?limit=50"
  run sched-hist-50 "$connections" "$base/agendamentos/30/execucoes?limit=50"
  run post "$connections" "$base/agendamentos" -s "$work/post.lua"
done | tee "$results"

ping_mean=$(awk '$1 == "ping" && $2 == "c=1" {print $6}' "$results")
get_mean=$(awk '$1 == "get-by-id" && $2 == "c=1" {print $6}' "$results")
unit=
if [ -x "$build/bench_dataset_unit" ]; then
  unit=$(cd "$root" && "$build/bench_dataset_unit" --benchmark_filter=BM_GetById --benchmark_format=csv 2>/dev/null |
    awk -F, '/BM_GetById/ {t = $3; u = $5; gsub(/"/, "", u); if (u == "ns") t /= 1000; if (u == "ms") t *= 1000; print t}')
fi
awk -v p="$ping_mean" -v g="$get_mean" -v u="$unit" 'BEGIN {
  printf "GET by id above ping, one connection: %.0f us per request\n", g - p
  if (u != "") printf "in-process GET-by-id unit: %.0f us; ratio %.2f (target <= 1.5)\n", u, (g - p) / u
}'
