#!/usr/bin/env bash
# Memory of the host under full-table list reads: the Release host serves the module on a fresh embedded database
# holding LIST_ROWS schedules (default 22000); after a warm-up, 64 clients (LIST_CLIENTS) each read the whole list at
# once ("ignore-pagination=S"). Prints the host's resident memory before, its peak during the load (VmHWM, target at most
# 300 MB) and its resident memory SETTLE_SECONDS (default 10) after the load (target within 64 MB of before), and
# checks that every answer was complete.
# Usage: bench/list_memory.sh [BUILD_DIR] (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
rows=${LIST_ROWS:-22000}
clients=${LIST_CLIENTS:-64}
settle=${SETTLE_SECONDS:-10}
port=18419
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

source bench/host_lib.sh
bench_prepare "$work" "$build"
isql-fb -q -b -user SYSDBA "$work/data/agendamento.fdb" <<SQL
set term ^;
execute block as
  declare i integer = 0;
begin
  while (i < $rows) do
  begin
    insert into agendamento (descricao_age, status_age, callback_age, verbo_http_age, segunda_age, terca_age,
                             quarta_age, quinta_age, sexta_age, sabado_age, domingo_age)
    values ('Agendamento de carga número ' || :i, 1, 'http://127.0.0.1:9/callback/' || :i, 1, true, false, true,
            false, true, false, true);
    i = i + 1;
  end
end^
set term ;^
commit;
SQL
bench_start_host "$work" "$build" "$port" "$clients"
url="http://127.0.0.1:$port/quorvane/api/agendamentos?ignore-pagination=S"

# Warm-up, so that what does not depend on the list's length is counted in the memory before the load rather than in
# what the load adds: one full read (the reference answer), then 64 concurrent reads of one row, which open the pooled
# attachments that the load will use (each an embedded engine attachment with its own page cache, a few MB; idle
# ones are closed after a minute) and start the worker threads.
curl -sf -o "$work/warm.json" -H "Authorization: Bearer $token" "$url"
bench_open_attachments "$url" "$clients"
sleep 2
before=$(bench_host_mb VmRSS)

readers=()
for i in $(seq "$clients"); do
  curl -s -o "$work/answer.$i" -w '%{http_code} %{size_download}\n' -H "Authorization: Bearer $token" "$url" \
    >"$work/status.$i" &
  readers+=($!)
done
wait "${readers[@]}"
peak=$(bench_host_mb VmHWM)
sleep "$settle"
after=$(bench_host_mb VmRSS)

expected=$(stat -c %s "$work/warm.json")
bad=0
for i in $(seq "$clients"); do
  read -r status size <"$work/status.$i"
  if [ "$status" != 200 ] || [ "$size" != "$expected" ] || ! cmp -s "$work/answer.$i" "$work/warm.json"; then
    bad=$((bad + 1))
  fi
done
records=$(tail -c 40 "$work/warm.json" | sed -n 's/.*"records":\([0-9]*\)}$/\1/p')

echo "list of $records schedules ($expected bytes), $clients concurrent full reads, Release host with $clients workers"
awk -v b="$before" -v p="$peak" -v a="$after" -v s="$settle" 'BEGIN {
  printf "RSS before      %8.1f MB\n", b
  printf "peak (VmHWM)    %8.1f MB  (target <= 300)\n", p
  printf "RSS %2ds after   %8.1f MB  (%+.1f MB; target within 64)\n", s, a, a - b
}'
[ "$bad" = 0 ] || { echo "$bad answers were not complete or differed" >&2; cat "$work/host.err" >&2; exit 1; }
