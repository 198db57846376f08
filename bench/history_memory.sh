#!/usr/bin/env bash
# Memory of the host under history pages of long run-log texts: the Release host serves the module on a fresh
# database holding one schedule with HISTORY_ROWS executions (default 1000), each pointing at a run-log row of
# TEXT_BYTES (default 1 MiB), as the answers of a receiver that sends megabytes leave them. After a warm-up, CLIENTS
# (default 8) clients each read one page of every execution at once (limit=HISTORY_ROWS, within QUORVANE_MAX_PAGE).
# Prints the host's resident memory before, its peak during the load (VmHWM; target at most 300 MB) and after, and
# checks that every answer was complete and alike.
# Usage: [ENGINE=fb|pg] bench/history_memory.sh [BUILD_DIR] (default build; ENGINE fb: embedded Firebird files).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
engine=${ENGINE:-fb}
rows=${HISTORY_ROWS:-1000}
bytes=${TEXT_BYTES:-1048576}
clients=${CLIENTS:-8}
port=18421
work=$(mktemp -d)
source bench/host_lib.sh
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; bench_finish "$work"; rm -rf "$work"' EXIT

bench_prepare "$work" "$build" "$engine"
# One run-log row shared by every execution: the answer reads it once per execution, as it would read as many rows.
case $engine in
  fb)
    bench_isql "$work" <<SQL
insert into agendamento (descricao_age, status_age, callback_age, verbo_http_age, segunda_age)
values ('Carga de histórico', 1, 'http://127.0.0.1:9/historico', 1, true);
set term ^;
execute block as
  declare texto blob sub_type text character set utf8 = '';
  declare i integer = 0;
begin
  while (char_length(texto) < $bytes) do texto = texto || rpad('', 8192, 'x');
  insert into agendamento_log (usuario_log, acao_log, texto_log) values ('API', 5, left(:texto, $bytes));
  while (i < $rows) do
  begin
    insert into agendamento_exe (id_age_exe, horario_exe, estado_exe, fim_exe, status_http_exe, id_log_exe)
    values (1, dateadd(-:i minute to cast('2026-12-01 10:00:00' as timestamp)), 'respondido',
            cast('2026-12-01 10:00:00' as timestamp), 200, 1);
    i = i + 1;
  end
end^
set term ;^
commit;
SQL
    ;;
  pg)
    bench_psql "$work" >/dev/null <<SQL
insert into agendamento (descricao_age, status_age, callback_age, verbo_http_age, segunda_age)
values ('Carga de histórico', 1, 'http://127.0.0.1:9/historico', 1, true);
insert into agendamento_log (usuario_log, acao_log, texto_log) values ('API', 5, repeat('x', $bytes));
insert into agendamento_exe (id_age_exe, horario_exe, estado_exe, fim_exe, status_http_exe, id_log_exe)
select 1, timestamp '2026-12-01 10:00:00' - i * interval '1 minute', 'respondido', timestamp '2026-12-01 10:00:00',
       200, 1
  from generate_series(0, $rows - 1) as i;
analyze;
SQL
    ;;
esac
bench_start_host "$work" "$build" "$port" "$clients"
url="http://127.0.0.1:$port/quorvane/api/agendamentos/1/execucoes?limit=$rows"

# Warm-up: one full page (the reference answer), then as many concurrent one-row pages as the load has clients, so
# that the pooled attachments and worker threads the load uses are counted before it.
# Pages of a gigabyte are compared by their hashes, not kept.
curl -sf -H "Authorization: Bearer $token" "$url" | tee >(tail -c 40 >"$work/warm.tail") | sha256sum >"$work/warm.hash"
bench_open_attachments "$url" "$clients"
sleep 2
before=$(bench_host_mb VmRSS)

readers=()
for i in $(seq "$clients"); do
  curl -s -o >(sha256sum >"$work/hash.$i") -w '%{http_code} %{size_download}\n' -H "Authorization: Bearer $token" \
    "$url" >"$work/status.$i" &
  readers+=($!)
done
wait "${readers[@]}"
peak=$(bench_host_mb VmHWM)
after=$(bench_host_mb VmRSS)

sleep 1  # the hashes of the last answers are written by their own processes
bad=0
for i in $(seq "$clients"); do
  read -r status size <"$work/status.$i"
  if [ "$status" != 200 ] || ! cmp -s "$work/hash.$i" "$work/warm.hash"; then
    bad=$((bad + 1))
  fi
done
expected=$size
records=$(sed -n 's/.*"records":\([0-9]*\)}$/\1/p' "$work/warm.tail")

echo "$engine: $clients concurrent pages of $records executions, each with a run-log text of $bytes bytes ($expected bytes a page)"
awk -v b="$before" -v p="$peak" -v a="$after" 'BEGIN {
  printf "RSS before      %8.1f MB\n", b
  printf "peak (VmHWM)    %8.1f MB  (target <= 300)\n", p
  printf "RSS after       %8.1f MB\n", a
}'
[ "$bad" = 0 ] || { echo "$bad answers were not complete or differed" >&2; cat "$work/host.err" >&2; exit 1; }
