#!/usr/bin/env bash
# Installs what is missing, builds the whole test suite and runs it with CTest.
#   scripts/test.sh           every test
#   scripts/test.sh --tsan    the threaded tests under ThreadSanitizer (build-tsan/)
#   scripts/test.sh -R regex  extra arguments go to ctest
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
# The rule for internals first: a breach fails the run before anything is built.
"$top/scripts/check-internals.sh" "$top"
if [ "${1:-}" = "--tsan" ]; then
  shift
  export BV_BUILD_DIR="${BV_BUILD_DIR:-$top/build-tsan}"
  export BV_CMAKE_ARGS="-DBV_SANITIZE_THREAD=ON"
  set -- -L 'server|design|hs' "$@"
fi
build="${BV_BUILD_DIR:-$top/build}"
"$top/scripts/build.sh"
cd "$build"
jobs="${BV_JOBS:-$(nproc)}"
ctest --output-on-failure -j "$jobs" "$@"
