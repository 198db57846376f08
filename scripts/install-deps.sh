#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with. It asks dpkg first and needs root (or sudo)
# only when something is missing; without either it prints the apt-get line and stops.
set -euo pipefail

packages=(
  firebird3.0-server-core libfbclient2 firebird-dev firebird3.0-utils firebird3.0-server
  libcurl4-openssl-dev libssl-dev
  libboost-dev nlohmann-json3-dev libgtest-dev libbenchmark-dev
  libpcre2-dev zlib1g-dev libzip-dev
  libpq-dev postgresql
  prometheus-cpp-dev
  python3 ninja-build ccache wrk clang libclang-rt-14-dev clang-format cmake g++ make pkg-config openssl
  nodejs chromium
)

# The node tools of the tests (the OpenAPI document's validator, the console's browser driver): npm packages pinned
# with their integrity hashes in the lock file beside each, installed again only when the lock file changed since
# the last install.
tools="$(cd "$(dirname "$0")/.." && pwd)/tools"
install_node_tools() {
  local tool
  for tool in "$tools/openapi-validator" "$tools/console-browser"; do
    if [ ! -f "$tool/node_modules/.package-lock.json" ] ||
       [ "$tool/package-lock.json" -nt "$tool/node_modules/.package-lock.json" ]; then
      npm ci --prefix "$tool" --ignore-scripts --no-audit --no-fund --loglevel=error
    fi
  done
}

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
# Debian's nodejs comes without npm; a nodejs from elsewhere may bring its own, which Debian's npm would conflict with.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -eq 0 ]; then
  install_node_tools
  exit 0
fi

echo "install-deps: missing ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo=(sudo)
else
  echo "install-deps: run as root: apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

# The system-wide Firebird server asks for a SYSDBA password at install time; never a fixed one. The project's own
# tests run a private server with a password of their own and do not use this one.
if printf '%s\n' "${missing[@]}" | grep -qx firebird3.0-server; then
  echo "firebird3.0-server shared/firebird/sysdba_password/first_install password $(openssl rand -hex 12 2>/dev/null || od -An -tx1 -N12 /dev/urandom | tr -d ' \n')" \
    | "${sudo[@]}" debconf-set-selections
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
install_node_tools
