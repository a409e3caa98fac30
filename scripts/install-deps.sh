#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and benchmarks with;
# with --build only those a build without the tests needs (and the packaging
# of scripts/package.sh). Silent and quick when everything is present; runs
# apt-get update only when something has to be installed. Needs root (or
# sudo) only in that case.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config file
  libjsoncpp-dev libxml2-dev unixodbc-dev unixodbc odbcinst libsqlite3-dev
)
if [[ "${1:-}" != --build ]]; then
  packages+=(
    clang clang-format libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libsqliteodbc odbc-postgresql odbc-mariadb postgresql mariadb-server
    firebird3.0-server firebird3.0-utils firebird-dev
  )
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
