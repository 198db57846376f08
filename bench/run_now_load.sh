#!/usr/bin/env bash
# One user asks for runs of one schedule as fast as one client can, for BENCH_SECONDS (30 by default), from the
# Release host with its scheduler on, whose calls go to a loopback receiver (bench_scheduler_load_receiver, which also
# grants the anonymous token). Prints how many calls reached the receiver, beside the answers the user got: a run is
# refused while the schedule's call is in flight (409) and past QUORVANE_RUN_NOW_PER_MINUTE runs of the user within
# a minute (429; the host's default of 30 unless the variable is set), so whatever the client does, the calls stay
# within that rate.
# Usage: [ENGINE=fb|pg] bench/run_now_load.sh [BUILD_DIR] (default build; a Release build with the benchmarks, which
# holds bench_scheduler_load_receiver). ENGINE fb: embedded Firebird files; pg: a private PostgreSQL server.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
engine=${ENGINE:-fb}
seconds=${BENCH_SECONDS:-30}
# A port nothing listens on now: a fixed one may be another program's, whose answers would be counted as the host's.
port=${BENCH_PORT:-$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
for program in quorvane-host quorvane-dev-auth agendamento.so bench_scheduler_load_receiver; do
  [ -e "$build/$program" ] || { echo "$build/$program is missing" >&2; exit 2; }
done
. bench/host_lib.sh

work=$(mktemp -d)
# The PostgreSQL server runs as its own account when this runs as root: its folder below must be reachable.
chmod 755 "$work"
host=
receiver=
finish() {
  for pid in $host $receiver; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  bench_finish "$work"
  rm -rf "$work"
}
trap finish EXIT

bench_prepare "$work" "$build" "$engine"
: >"$work/receiver.out"
"$build/bench_scheduler_load_receiver" --port 0 >"$work/receiver.out" 2>"$work/receiver.err" &
receiver=$!
receiver_port=
for _ in $(seq 100); do
  receiver_port=$(sed -n 's/^port=//p' "$work/receiver.out")
  [ -n "$receiver_port" ] && break
  sleep 0.05
done
[ -n "$receiver_port" ] || { echo "the receiver did not start" >&2; cat "$work/receiver.err" >&2; exit 1; }
# The scheduler asks the receiver for the anonymous token of each call.
sed -i "s|\"urlBase\": \"[^\"]*\"|\"urlBase\": \"http://127.0.0.1:$receiver_port/\"|" "$work/home/files/setup.json"

bench_start_host "$work" "$build" "$port" 4 on
api=http://127.0.0.1:$port/quorvane/api
# Paused and without times: only the runs asked call it.
created=$(curl -s -H "Authorization: Bearer $token" -H 'Content-Type: application/json' "$api/agendamentos" \
  -d "{\"descricao_age\": \"Carga de execuções imediatas\", \"callback_age\": \"http://127.0.0.1:$receiver_port/callback\",
       \"url_valida_age\": true, \"status_age\": 0, \"verbo_http_age\": 1}")
id=$(sed -n 's/.*"id_age": *\([0-9][0-9]*\).*/\1/p' <<<"$created")
[ -n "$id" ] || { echo "the schedule was not created: $created" >&2; exit 1; }

declare -A answers=()
requests=0
end=$((${EPOCHREALTIME/./} + seconds * 1000000))
while ((${EPOCHREALTIME/./} < end)); do
  status=$(curl -s -o /dev/null -w '%{http_code}' -X POST -H "Authorization: Bearer $token" \
    "$api/agendamentos/$id/executar")
  answers[$status]=$((${answers[$status]:-0} + 1))
  requests=$((requests + 1))
done
# The last run's call and its row end within moments of its answer (the receiver answers at once).
sleep 2
kill -TERM "$receiver"
wait "$receiver" || true
receiver=
calls=$(sed -n 's/^summary event=signal .*callbacks=\([0-9]*\).*/\1/p' "$work/receiver.out")

summary=
for status in $(printf '%s\n' "${!answers[@]}" | sort); do summary+="${summary:+, }$status: ${answers[$status]}"; done
echo "run-now, one user, one schedule, ${seconds} s on $engine: $requests requests ($summary)"
echo "calls that reached the receiver: ${calls:-?}"
