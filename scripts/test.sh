#!/usr/bin/env bash
# Runs every test of a build folder once, then the integration tests a second time against a private Firebird
# server, then the PostgreSQL engine's tests and the integration and end-to-end tests a third time against a private
# PostgreSQL server; the script starts and stops both servers itself. Usage: scripts/test.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
cd "$(dirname "$0")/.."
root=$PWD
# ctest runs each test in its own folder: every path handed to the tests must be absolute.
build=$(cd "$build" && pwd)
jobs=$(nproc)

# ASan reports go to stderr and fail the test; leaks are reported at exit. The embedded Firebird engine loads and
# unloads plugins that hold thread-local storage; the leak checker of GCC 12 crashes on the dynamic TLS of an
# unloaded library ("Tracer caught signal 11"), so that tracking is off.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}

# Embedded Firebird: tests, isql and helper processes may share a file, so all of them run SuperClassic with one
# lock folder.
scripts/firebird-root.sh "$build/firebird"
export FIREBIRD=$build/firebird FIREBIRD_LOCK=$build/firebird/lock

status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=1

# The private servers (scripts/firebird-server.sh, scripts/postgres-server.sh): each in a folder of its own with a
# password made for this run and never printed, on a free port of 127.0.0.1. One that cannot start fails the run.
fb_dir=$(mktemp -u "${TMPDIR:-/tmp}/quorvane-fbserver.XXXXXX")
pg_dir=$(mktemp -u "${TMPDIR:-/tmp}/quorvane-pgserver.XXXXXX")
stop_servers() {
  scripts/firebird-server.sh stop "$fb_dir" || true
  scripts/postgres-server.sh stop "$pg_dir" || true
}
trap stop_servers EXIT

if scripts/firebird-server.sh start "$fb_dir"; then
  echo "test.sh: integration tests against a private Firebird server ($(grep PORT "$fb_dir/env"))"
  (set -a; . "$fb_dir/env"; set +a
   QUORVANE_DB_USER=SYSDBA QUORVANE_DB_PASSWORD_FILE=$fb_dir/password \
     env -u QUORVANE_DB_PASSWORD -u QUORVANE_DB_USER_FILE \
     ctest --test-dir "$build" -L integration --no-tests=error --output-on-failure -j "$jobs") || status=1
else
  echo "test.sh: the private Firebird server did not start; the server run of the integration tests FAILS" >&2
  status=1
fi
scripts/firebird-server.sh stop "$fb_dir"

if scripts/postgres-server.sh start "$pg_dir"; then
  echo "test.sh: PostgreSQL engine tests against a private server ($(grep PORT "$pg_dir/env"))"
  (set -a; . "$pg_dir/env"; set +a
   ctest --test-dir "$build" -L postgresql --no-tests=error --output-on-failure -j "$jobs") || status=1
  # The fixture makes the databases on the server (QUORVANE_TEST_ENGINE=PG); the hosts and modules that the tests
  # start read the server from the setup file it writes and log in with the deployment settings they inherit.
  echo "test.sh: integration and end-to-end tests on the private PostgreSQL server"
  (set -a; . "$pg_dir/env"; set +a
   QUORVANE_TEST_ENGINE=PG QUORVANE_DB_USER=$QUORVANE_TEST_PG_USER \
     QUORVANE_DB_PASSWORD_FILE=$QUORVANE_TEST_PG_PASSWORD_FILE env -u QUORVANE_DB_PASSWORD -u QUORVANE_DB_USER_FILE \
     ctest --test-dir "$build" -L 'integration|e2e' --no-tests=error --output-on-failure -j "$jobs") || status=1
else
  echo "test.sh: the private PostgreSQL server did not start; the PostgreSQL tests FAIL" >&2
  status=1
fi

exit $status
