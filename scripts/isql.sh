#!/usr/bin/env bash
# Opens one of the service's databases with the same Firebird settings as the running service.
set -euo pipefail
echo "make isql: the databases arrive with the data-access layer" >&2
exit 1
