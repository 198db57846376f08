#!/usr/bin/env bash
# The include-layer check passes on the tree as it is, and fails on a copy of it with one include pointing back up;
# on a small tree of one header per layer, the layers below the web's users are refused its headers.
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

# One folder per layer of the check, each a target with one header; `small_tree` makes it afresh.
small_tree() {
  rm -rf "$work/small"
  python3 - "$check" "$work/small" <<'PY'
import pathlib, runpy, sys
for layer in runpy.run_path(sys.argv[1])["LAYERS"]:
    folder = pathlib.Path(sys.argv[2], layer)
    folder.mkdir(parents=True)
    (folder / "CMakeLists.txt").write_text("")
    (folder / "unit.h").write_text("#pragma once\n")
PY
}

small_tree
for allowed in "data/unit.h ops/unit.h" "response/unit.h platform/status/unit.h" "api/unit.h platform/web/unit.h" \
               "module/unit.h platform/web/unit.h" "params/unit.h platform/db/unit.h"; do
  set -- $allowed
  printf '#include "%s"\n' "$2" >>"$work/small/$1"
done
python3 "$check" "$work/small" || { echo "the clean small tree was refused" >&2; exit 1; }

for refused in "params/unit.h platform/web/request.h" "response/unit.h platform/web/response.h" \
               "framework/unit.h platform/web/http_exception.h" "data/unit.h platform/web/app.h" \
               "changelog/unit.h platform/jwt/token.h"; do
  set -- $refused
  small_tree
  printf '#include "%s"\n' "$2" >>"$work/small/$1"
  if python3 "$check" "$work/small" 2>"$work/out"; then
    echo "not refused in the small tree: $1 including $2" >&2
    exit 1
  fi
  grep -q "^$1:.*$2" "$work/out" || { cat "$work/out" >&2; exit 1; }
done
echo "check-layers: back-pointing includes refused"
