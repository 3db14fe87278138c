#!/usr/bin/env bash
# Installs what is missing, builds the whole test suite and runs it with CTest.
#   scripts/test.sh           every test
#   scripts/test.sh --tsan    the threaded tests under ThreadSanitizer (build-tsan/)
#   scripts/test.sh --asan    every test under AddressSanitizer and UBSan (build-asan/); a
#                             report fails the test that made it
#   scripts/test.sh --whole agent server ...
#                             each named test program (tests/<name>/) run once as one
#                             process, its tests shuffled with a fixed seed (BV_SHUFFLE_SEED),
#                             so that state one test leaves behind fails another
#   scripts/test.sh -R regex  extra arguments go to ctest
# BV_TARGETS (blank-separated) builds only those targets instead of all of them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
# The rules for internals, layering and the format of changed lines first: a breach fails the
# run before anything is built.
"$top/scripts/check-internals.sh" "$top"
"$top/scripts/check-layering.sh" "$top"
"$top/scripts/check-format.sh" "$top"
whole=()
if [ "${1:-}" = "--whole" ]; then
  shift
  whole=("$@")
  set --
  BV_TARGETS="${whole[*]/#/bv_}"
  BV_TARGETS="${BV_TARGETS// /_tests }_tests"
elif [ "${1:-}" = "--tsan" ]; then
  shift
  export BV_BUILD_DIR="${BV_BUILD_DIR:-$top/build-tsan}"
  export BV_CMAKE_ARGS="-DBV_SANITIZE_THREAD=ON"
  set -- -L '^(server|design|hs|route|layout|board|agent)$' "$@"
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
if [ ${#whole[@]} -gt 0 ]; then
  # Up to $jobs programs at a time; a failing program's output is shown whole.
  logs=$(mktemp -d)
  trap 'rm -rf "$logs"' EXIT
  printf '%s\n' "${whole[@]}" | xargs -P "$jobs" -I{} sh -c '
    if ./bv_{}_tests --gtest_shuffle --gtest_random_seed="$1" >"$2/{}.log" 2>&1; then
      echo "whole: bv_{}_tests passed"
    else
      cat "$2/{}.log"; echo "whole: bv_{}_tests FAILED (seed $1)" >&2; exit 1
    fi' sh "${BV_SHUFFLE_SEED:-57}" "$logs"
  exit 0
fi
ctest --output-on-failure -j "$jobs" "$@"
