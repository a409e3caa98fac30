#!/usr/bin/env bash
# Runs the data layer's example program on a fresh SQLite database: lays out
# a temporary root with a copy of examples/data (the program may write into
# its data directory), an ODBC configuration that knows the SQLite driver,
# and a working directory beside the data directory, where the database
# file orders.db is made.
# Usage: examples/run_orders_example.sh PATH-TO-orders_example
set -euo pipefail
program=$1
examples=$(cd "$(dirname "$0")" && pwd)
driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
[[ -f $driver ]] || { echo "the SQLite ODBC driver ($driver) is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/quillon-example.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -r "$examples/data" "$work/data"
mkdir "$work/run" "$work/home"
printf '[SQLite3]\nDescription=SQLite 3 ODBC driver\nDriver=%s\n' "$driver" >"$work/odbcinst.ini"
: >"$work/odbc.ini"
export ODBCSYSINI=$work ODBCINI=$work/odbc.ini HOME=$work/home

cd "$work/run"
set +e
"$program" "$work"
status=$?
set -e
echo "== orders_example exited with $status; the INFO and ERROR records of the data layer's log (quillon.log):"
grep -E '\[(ERROR|INFO)\]' "$work/logs/quillon.log" || true
exit $status
