#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for 60 s.
set -euo pipefail
echo "make fuzz: no fuzz target exists yet (the query-language parser brings the first)" >&2
