#!/usr/bin/env bash
# Fetches the Clipper2 C++ sources (shipped inside Debian trixie's gambas3 source package)
# into a cache outside the work tree. Idempotent: a second run with a valid cache does nothing.
# Prints the path of the Clipper2Lib folder on success.
set -euo pipefail

want_version="1.4.0"
cache_root="${BV_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/bv-mcp-server}"
dest="$cache_root/clipper2-$want_version"

check() {
  local header="$1/include/clipper2/clipper.version.h"
  [ -f "$header" ] && grep -qE "CLIPPER2_VERSION[ =]+\"$want_version\"" "$header"
}

if check "$dest/Clipper2Lib"; then
  echo "$dest/Clipper2Lib"
  exit 0
fi

# Mirror taken from this machine's own apt configuration (first non-security Debian URI).
mirror=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  m=$(awk '/^URIs:/ {for (i = 2; i <= NF; i++) print $i}' "$f" | grep -v security | head -n 1 || true)
  if [ -n "$m" ]; then mirror="$m"; break; fi
done
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list || true)
fi
if [ -z "$mirror" ]; then
  echo "fetch-clipper2: no Debian mirror found in the apt configuration" >&2
  exit 1
fi

work="$cache_root/apt-trixie"
mkdir -p "$work/etc/sources.list.d" "$work/etc/preferences.d" "$work/lists/partial" "$work/archives/partial" "$work/download"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$work/etc/sources.list"
: > "$work/status"
opts=(
  -o "Dir::Etc::SourceList=$work/etc/sources.list"
  -o "Dir::Etc::SourceParts=$work/etc/sources.list.d"
  -o "Dir::Etc::PreferencesParts=$work/etc/preferences.d"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work"
  -o "Dir::State::status=$work/status"
  -o "APT::Sandbox::User=root"
)

if ! apt-get "${opts[@]}" -qq update >&2; then
  echo "fetch-clipper2: cannot read the trixie source index from $mirror" >&2
  exit 1
fi
rm -f "$work/download"/gambas3_*
if ! (cd "$work/download" && apt-get "${opts[@]}" -qq source --download-only gambas3 >&2); then
  echo "fetch-clipper2: cannot download the gambas3 source package (it carries Clipper2)" >&2
  exit 1
fi

tarball=$(ls "$work/download"/gambas3_*.orig.tar.* 2>/dev/null | head -n 1 || true)
if [ -z "$tarball" ]; then
  echo "fetch-clipper2: no upstream tarball in the downloaded gambas3 source package" >&2
  exit 1
fi
member=$(tar -tf "$tarball" | grep -E '/main/lib/clipper2/Clipper2Lib/$' | head -n 1 || true)
if [ -z "$member" ]; then
  member=$(tar -tf "$tarball" | grep -E 'main/lib/clipper2/Clipper2Lib/' | head -n 1 | sed -E 's#(main/lib/clipper2/Clipper2Lib/).*#\1#')
fi
if [ -z "$member" ]; then
  echo "fetch-clipper2: the gambas3 tarball holds no main/lib/clipper2/Clipper2Lib" >&2
  exit 1
fi
strip=$(echo "${member%/}" | awk -F/ '{print NF - 1}')
tmp="$dest.tmp"
rm -rf "$tmp"
mkdir -p "$tmp/Clipper2Lib"
tar -xf "$tarball" -C "$tmp/Clipper2Lib" --strip-components="$((strip + 1))" "$member"
if ! check "$tmp/Clipper2Lib"; then
  echo "fetch-clipper2: extracted Clipper2 is not version $want_version" >&2
  rm -rf "$tmp"
  exit 1
fi
rm -rf "$dest"
mv "$tmp" "$dest"
rm -f "$work/download"/gambas3_*
echo "$dest/Clipper2Lib"
