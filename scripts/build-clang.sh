#!/usr/bin/env bash
# Compiles the libraries, the program and the README's examples with clang (Debian's) into build-clang/ (or
# $BV_BUILD_DIR), tests left out: code one of the two compilers rejects fails here.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
command -v clang++ >/dev/null || { echo "clang: clang++ is missing (scripts/deps.sh installs clang)" >&2; exit 1; }
export BV_BUILD_DIR="${BV_BUILD_DIR:-$top/build-clang}"
# Without precompiled headers: clang writes their absolute paths into each compile line, which
# would keep a clone in another folder from hitting the compiler cache. Unoptimised: this build
# only shows that the code compiles, and -O0 halves its time.
export BV_CMAKE_ARGS="-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None -DBV_BUILD_TESTS=OFF -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON ${BV_CMAKE_ARGS:-}"
"$top/scripts/build.sh" bv_hs bv_board bv_design bv_rules bv_route bv_place bv_layout bv_agent bv_platform bv_server bv-mcp-server \
  example_layout_kicad_board example_high_speed_check
echo "clang: the libraries, the program and the examples compile"
