#!/usr/bin/env bash
# Runs the data layer's example program on a fresh SQLite database: lays out
# a temporary root with a copy of examples/data (the program may write into
# its data directory) and a working directory beside the data directory,
# where the database file orders.db is made. The example's connection uses
# the native SQLITE provider, so no ODBC configuration is needed.
# Usage: examples/run_orders_example.sh PATH-TO-orders_example
set -euo pipefail
program=$1
examples=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d /tmp/quillon-example.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -r "$examples/data" "$work/data"
mkdir "$work/run"

cd "$work/run"
set +e
"$program" "$work"
status=$?
set -e
echo "== orders_example exited with $status; the INFO and ERROR records of the data layer's log (quillon.log):"
grep -E '\[(ERROR|INFO)\]' "$work/logs/quillon.log" || true
exit $status
