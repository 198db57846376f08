#!/usr/bin/env bash
# Stages run/ and starts the service in the foreground. The staging arrives with the service's pieces.
set -euo pipefail
echo "make run: the service module is not built yet" >&2
exit 1
