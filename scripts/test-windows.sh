#!/usr/bin/env bash
# Builds the Windows program (scripts/build-windows.sh) and runs its tests under wine beside
# the Linux program of build/ (or $BV_BUILD_DIR): tests/windows/, in a clean wine prefix in
# a temporary folder, with WINEDEBUG=-all. A missing cross compiler or wine fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${BV_BUILD_DIR:-$top/build}"
windows="${BV_WINDOWS_BUILD_DIR:-$top/build-windows}"
"$top/scripts/deps.sh" --windows
for tool in x86_64-w64-mingw32-g++-posix wine wineserver; do
  command -v "$tool" >/dev/null || { echo "test-windows: $tool is missing" >&2; exit 1; }
done
BV_WINDOWS_BUILD_DIR="$windows" "$top/scripts/build-windows.sh"
"$top/scripts/build.sh" bv_windows_tests

prefix=$(mktemp -d "${TMPDIR:-/tmp}/bv-wine.XXXXXX")
export WINEPREFIX="$prefix/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT
trap "exit 1" INT TERM
# A persistent wine server, started first with the prefix's services and none of the tests'
# pipes, so that the programs under test end as soon as they exit.
started=$SECONDS
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot --init </dev/null >/dev/null 2>&1
echo "test-windows: the wine prefix took $((SECONDS - started)) s"

log="$prefix/tests.log"
status=0
BV_WINE="$(command -v wine)" BV_WINDOWS_BUILD="$windows" "$build/bv_windows_tests" 2>&1 | tee "$log" ||
  status=$?
passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$log")
failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below:$/\1/p' "$log")
echo "windows: ${passed:-0} passed, ${failed:-0} failed"
if [ "$status" -ne 0 ] || [ -z "$passed" ]; then
  exit 1
fi
