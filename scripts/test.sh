#!/usr/bin/env bash
# The test command: installs what is missing, builds a Debug build with
# AddressSanitizer and UndefinedBehaviorSanitizer and a second one with
# ThreadSanitizer (clang; warnings are errors in both), starts the private
# test databases (scripts/testdb.sh), runs every test with ctest in the
# first build and then again in the second, and stops the databases again,
# also when a test fails or the run is interrupted. Arguments go to both
# ctest runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FW_TEST_BUILD_DIR:-$root/build/test}
tsan_build=${FW_TSAN_BUILD_DIR:-$root/build/tsan}

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DFW_SANITIZE=ON -DFW_WERROR=ON -DFW_BUILD_TESTS=ON >/dev/null
cmake --build "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DFW_SANITIZE_THREAD=ON -DFW_WERROR=ON -DFW_BUILD_TESTS=ON >/dev/null
cmake --build "$tsan_build"

# A state file of this build's own: the databases a developer started by
# hand stay untouched, and whatever a killed earlier run of this command
# left behind is stopped first.
export FW_TESTDB_STATE=$build/testdb.state
"$root/scripts/testdb.sh" stop
trap '"$root/scripts/testdb.sh" stop' EXIT
# bash runs the EXIT trap on exit, not when a signal kills it: turn the
# signals into an exit.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
"$root/scripts/testdb.sh" start
env_lines=$("$root/scripts/testdb.sh" env)
eval "$env_lines"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A report fails the test process at its exit (exit code 66).
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1}
echo "== AddressSanitizer and UndefinedBehaviorSanitizer ($build)"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")
echo "== ThreadSanitizer ($tsan_build)"
(cd "$tsan_build" && ctest --output-on-failure -j "$(nproc)" "$@")
