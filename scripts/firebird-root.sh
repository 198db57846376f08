#!/usr/bin/env bash
# Makes a FIREBIRD root folder of our own, without touching /etc. Processes that open the same database files
# themselves (the service, isql, tests) run the engine in SuperClassic mode with one lock folder. A private server
# runs in Super mode: its attachments share one page cache, where SuperClassic gives each its own and hands every
# changed page to the next writer through the disk (three hosts inserting into one table spent 2 ms a row on it).
#
#   scripts/firebird-root.sh DIR                    embedded use (run/firebird, the tests' root)
#   scripts/firebird-root.sh --server PORT DIR      a private server on 127.0.0.1:PORT with its own security
#                                                   database; SYSDBA's password is read from standard input
#
# Processes use it with FIREBIRD=DIR FIREBIRD_LOCK=DIR/lock. Running it again refreshes the folder; an existing
# security database is replaced only in --server mode.
set -euo pipefail

usage() { echo "usage: $0 [--server PORT] DIR" >&2; exit 2; }
port=
if [ "${1:-}" = --server ]; then
  port=${2:-}
  [[ $port =~ ^[0-9]+$ ]] || usage
  shift 2
fi
[ $# -eq 1 ] || usage
mkdir -p "$1"
dir=$(cd "$1" && pwd)

# The package's root. The engine looks up plugins, messages and character sets below $FIREBIRD.
fb=$(dirname "$(readlink -f "$(dpkg -L libfbclient2 2>/dev/null | grep -m1 '/libfbclient\.so\.2$' || true)")")/firebird/3.0
[ -d "$fb/plugins" ] || fb=/usr/lib/x86_64-linux-gnu/firebird/3.0
[ -d "$fb/plugins" ] || { echo "firebird-root: no Firebird 3.0 installation found" >&2; exit 1; }

for f in UDF firebird.msg lib plugins plugins.conf databases.conf fbtrace.conf; do
  ln -sfn "$fb/$f" "$dir/$f"
done
# A symlinked libfbintl.so fails silently ("CHARACTER SET ... is not installed"); a copy works.
mkdir -p "$dir/intl"
# Replaced by rename, never rewritten in place: a running process may have the old copy mapped.
cp -f "$fb/intl/libfbintl.so" "$dir/intl/.libfbintl.so.new"
mv -f "$dir/intl/.libfbintl.so.new" "$dir/intl/libfbintl.so"
ln -sfn "$fb/intl/fbintl.conf" "$dir/intl/fbintl.conf"
mkdir -p -m 0700 "$dir/lock"

conf=$(mktemp "$dir/firebird.conf.XXXXXX")
{
  echo "# Written by scripts/firebird-root.sh; every process on a shared database file needs the same mode."
  if [ -n "$port" ]; then echo "ServerMode = Super"; else echo "ServerMode = SuperClassic"; fi
  echo "UdfAccess = None"
  if [ -n "$port" ]; then
    echo "RemoteBindAddress = 127.0.0.1"
    echo "RemoteServicePort = $port"
    echo "SecurityDatabase = $dir/security3.fdb"
  else
    echo "RemoteBindAddress = localhost"
  fi
} >"$conf"
chmod 0644 "$conf"
mv -f "$conf" "$dir/firebird.conf"
[ -n "$port" ] || exit 0

# The private server's own user list: a fresh security database whose SYSDBA has the given password. Both steps run
# embedded with this root, so they reach this file and never the system's.
IFS= read -r password || true
[ -n "$password" ] || { echo "firebird-root: no password on standard input" >&2; exit 1; }
export FIREBIRD=$dir FIREBIRD_LOCK=$dir/lock
rm -f "$dir/security3.fdb"
sql_quote() { printf "'%s'" "${1//\'/\'\'}"; }
echo "create database $(sql_quote "$dir/security3.fdb");" | isql-fb -q -b -user SYSDBA >/dev/null
echo "create or alter user SYSDBA password $(sql_quote "$password") using plugin Srp; commit;" \
  | isql-fb -q -b -user SYSDBA "$dir/security3.fdb" >/dev/null
chmod 0600 "$dir/security3.fdb"
