#!/usr/bin/env bash
# Installs what the build needs from Debian's packages (only what is missing) and fetches
# the Clipper2 sources into the user's cache. Run as root on a fresh Debian machine.
# kicad-demos holds the example boards the KiCad reader tests read; atlc is the independent
# field solver the line-impedance tests and benchmark compare with; ngspice runs the exported
# SPICE decks the transient-simulation tests and benchmark compare with; libxml2-dev parses
# the area pictures in the layout tests; clang builds the libraries once more in CI and
# clang-format checks the format of changed lines; python3 runs scripts/mcp_smoke.py.
#   scripts/deps.sh --windows   also the mingw-w64 cross compiler and wine, which only
#                               scripts/build-windows.sh and scripts/test-windows.sh need
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

pkgs=(g++ cmake make nlohmann-json3-dev googletest libgtest-dev libgmock-dev libbenchmark-dev libeigen3-dev atlc ngspice ccache dpkg-dev ca-certificates locales kicad-demos libxml2-dev clang clang-format git python3)
if [ "${1:-}" = "--windows" ]; then
  pkgs+=(g++-mingw-w64-x86-64-posix wine wine64)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
# The locale tests switch to a German locale (decimal comma) and need it generated.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "deps: generating the de_DE.UTF-8 locale" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen >&2
fi
"$here/fetch-clipper2.sh" >/dev/null
