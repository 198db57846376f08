#!/usr/bin/env bash
# The include-layer check passes on the tree as it is, and fails on a copy of it with one include pointing back up.
set -euo pipefail
root=${1:?source root}
check=$root/scripts/check-layers.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$check" "$root/src"

expect_refused() {  # FILE INCLUDE: the check must fail and name the file and the include
  local file=$1 include=$2
  rm -rf "$work/src" && cp -r "$root/src" "$work/src"
  printf '#include "%s"\n' "$include" >>"$work/src/$file"
  if python3 "$check" "$work/src" 2>"$work/out"; then
    echo "not refused: $file including $include" >&2
    exit 1
  fi
  grep -q "^$file:.*$include" "$work/out" || { cat "$work/out" >&2; exit 1; }
}

expect_refused platform/db/connection.h framework/service_base.h
expect_refused ops/base_url.h data/connection_factory.h
expect_refused scheduling/scheduler.h api/pipeline.h
expect_refused platform/text/text.h platform/web/app.h
echo "check-layers: back-pointing includes refused"
