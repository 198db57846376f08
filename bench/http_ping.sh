#!/usr/bin/env bash
# The cost of the service's pipeline per request: wrk (one thread, 32 connections) against the health route of
# the real module and against the same host serving the trivial module, alternating three times; prints the
# medians and the ratio of their mean latencies. The real module runs twice, without and with metrics
# (QUORVANE_METRICS_TOKEN set), and the cost of the metrics is printed as a ratio too.
# Usage: bench/http_ping.sh [BUILD_DIR] (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
duration=${BENCH_SECONDS:-5}
host=$build/quorvane-host
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

# Without a token key the service would answer every request 503; the health route itself needs no token.
QUORVANE_TOKEN_KEY=$(openssl rand -hex 32 | cut -c1-63)
export QUORVANE_TOKEN_KEY

# A module home of its own for each module: the service writes its logs beside the module file.
start() {  # name module port [NAME=VALUE...]
  mkdir -p "$work/$1/app" "$work/$1/files"
  cp "$2" "$work/$1/app/"
  echo '{"urlBase": "http://127.0.0.1:9/"}' >"$work/$1/files/setup.json"
  env QUORVANE_SCHEDULER=off "${@:4}" "$host" --module "$work/$1/app/$(basename "$2")" --listen "127.0.0.1:$3" \
    --threads 4 2>"$work/$1.err" &
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$3/" && return 0
    sleep 0.05
  done
  echo "$1 did not start:" >&2
  cat "$work/$1.err" >&2
  exit 1
}

start service "$build/agendamento.so" 18416
start trivial "$build/trivial_module.so" 18417
start metrics "$build/agendamento.so" 18418 "QUORVANE_METRICS_TOKEN=$(openssl rand -hex 16)"

run() {  # port -> requests per second
  wrk -t1 -c32 -d"${duration}s" "http://127.0.0.1:$1/quorvane/api/ping" | awk '/Requests\/sec/ {print $2}'
}

service=()
trivial=()
metrics=()
for round in 1 2 3; do
  service+=("$(run 18416)")
  trivial+=("$(run 18417)")
  metrics+=("$(run 18418)")
  echo "round $round: service ${service[-1]} req/s, trivial ${trivial[-1]} req/s, service with metrics ${metrics[-1]} req/s"
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
s=$(median "${service[@]}")
t=$(median "${trivial[@]}")
m=$(median "${metrics[@]}")
awk -v s="$s" -v t="$t" -v m="$m" 'BEGIN {
  printf "median: service %.0f req/s, trivial %.0f req/s, service with metrics %.0f req/s\n", s, t, m
  printf "cost per request of the service pipeline: %.2fx the trivial module (target <= 1.25)\n", t / s
  printf "cost per request with metrics on: %.2fx the service without them (target <= 1.1)\n", s / m
}'
