#!/usr/bin/env bash
# Configures and builds into build/ (or $BV_BUILD_DIR). Extra arguments are build targets.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${BV_BUILD_DIR:-$top/build}"
jobs="${BV_JOBS:-$(nproc)}"
# The compiler cache: paths below the tree hashed relative to it, so that a clone in another
# folder hits what this one filled; the precompiled JSON header made cacheable.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release ${BV_CMAKE_ARGS:-} >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$build" -j "$jobs" --target "$@"
else
  cmake --build "$build" -j "$jobs"
fi
