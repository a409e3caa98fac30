#!/usr/bin/env bash
# Runs a test program against database servers of its own: a fresh
# scripts/testdb.sh start under a state file of its own, which the program
# may halt and resume (FW_TESTDB_SCRIPT names the script, FW_TESTDB_STATE
# the state) without disturbing the tests that share the other servers.
# The servers are stopped afterwards, also when the program fails.
#
#   with_own_servers.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/fw-own-servers.XXXXXX)
export FW_TESTDB_SCRIPT=$root/scripts/testdb.sh
export FW_TESTDB_STATE=$work/testdb.state
trap '"$FW_TESTDB_SCRIPT" stop; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
"$FW_TESTDB_SCRIPT" start
env_lines=$("$FW_TESTDB_SCRIPT" env)
eval "$env_lines"
"$@"
