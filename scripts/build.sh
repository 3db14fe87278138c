#!/usr/bin/env bash
# Configures and builds into build/ (or $BV_BUILD_DIR). Extra arguments are build targets.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${BV_BUILD_DIR:-$top/build}"
jobs="${BV_JOBS:-$(nproc)}"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release ${BV_CMAKE_ARGS:-} >/dev/null
if [ $# -gt 0 ]; then
  for t in "$@"; do cmake --build "$build" -j "$jobs" --target "$t"; done
else
  cmake --build "$build" -j "$jobs"
fi
