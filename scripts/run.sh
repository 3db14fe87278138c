#!/usr/bin/env bash
# Installs what is missing, builds bv-mcp-server and starts it on this terminal's standard
# input and output. Arguments are passed to the server (for example --standalone).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
"$top/scripts/build.sh" bv-mcp-server >&2
exec "${BV_BUILD_DIR:-$top/build}/bv-mcp-server" "$@"
