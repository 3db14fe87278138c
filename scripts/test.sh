#!/usr/bin/env bash
# Installs what is missing, builds the whole test suite and runs it with CTest.
#   scripts/test.sh           every test
#   scripts/test.sh --tsan    the threaded tests under ThreadSanitizer (build-tsan/)
#   scripts/test.sh --asan    every test under AddressSanitizer and UBSan (build-asan/); a
#                             report fails the test that made it
#   scripts/test.sh -R regex  extra arguments go to ctest
# BV_TARGETS (blank-separated) builds only those targets instead of all of them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
# The rule for internals first: a breach fails the run before anything is built.
"$top/scripts/check-internals.sh" "$top"
if [ "${1:-}" = "--tsan" ]; then
  shift
  export BV_BUILD_DIR="${BV_BUILD_DIR:-$top/build-tsan}"
  export BV_CMAKE_ARGS="-DBV_SANITIZE_THREAD=ON"
  set -- -L 'server|design|hs|route' "$@"
elif [ "${1:-}" = "--asan" ]; then
  shift
  export BV_BUILD_DIR="${BV_BUILD_DIR:-$top/build-asan}"
  export BV_CMAKE_ARGS="-DBV_SANITIZE_ADDRESS=ON"
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
fi
build="${BV_BUILD_DIR:-$top/build}"
# shellcheck disable=SC2086
"$top/scripts/build.sh" ${BV_TARGETS:-}
cd "$build"
jobs="${BV_JOBS:-$(nproc)}"
ctest --output-on-failure -j "$jobs" "$@"
