#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz/ and runs each for 60 s on fresh
# databases made for this run. FUZZ_SECONDS changes the time per target, FUZZ_TARGETS (names separated by blanks)
# which targets run. New inputs go to build-fuzz/corpus/<target>, crashing ones to build-fuzz/artifacts/; the seeds
# in fuzz/corpus/ are only read.
# Paths are absolute: a target may change its working folder before libFuzzer reads them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-fuzz
seconds=${FUZZ_SECONDS:-60}
targets=(${FUZZ_TARGETS:-params_sql token_check schedule_body log_file setup_file})

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is missing (scripts/install-deps.sh)" >&2; exit 1; }
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

# The engine runs embedded, SuperClassic, with a root and lock folder of this build.
scripts/firebird-root.sh "$build/firebird"
export FIREBIRD=$build/firebird FIREBIRD_LOCK=$build/firebird/lock
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}

status=0
for target in "${targets[@]}"; do
  work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-fuzz.XXXXXX")
  scripts/create-db.sh agendamento "$work/agendamento.fdb"
  scripts/create-db.sh fluxo "$work/fluxo.fdb"
  mkdir -p "$build/corpus/$target" "$build/artifacts"
  echo "fuzz.sh: $target for ${seconds}s"
  QUORVANE_FUZZ_DB_DIR=$work "$build/fuzz_$target" -max_total_time="$seconds" -dict="$root/fuzz/$target.dict" \
    -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
    "$build/corpus/$target" "$root/fuzz/corpus/$target" || status=1
  rm -rf "$work"
done
exit $status
