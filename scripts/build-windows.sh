#!/usr/bin/env bash
# Cross-compiles the Windows program into build-windows/ (or $BV_WINDOWS_BUILD_DIR) with
# Debian's mingw-w64 compilers: build-windows/bv-mcp-server.exe, and the test-only relay
# probe beside it. Extra arguments are build targets.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${BV_WINDOWS_BUILD_DIR:-$top/build-windows}"
jobs="${BV_JOBS:-$(nproc)}"
command -v x86_64-w64-mingw32-g++-posix >/dev/null || {
  echo "build-windows: x86_64-w64-mingw32-g++-posix is missing (scripts/deps.sh --windows installs it)" >&2
  exit 1
}
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release ${BV_WINDOWS_CMAKE_ARGS:-} >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$build" -j "$jobs" --target "$@"
else
  cmake --build "$build" -j "$jobs"
fi
