#!/usr/bin/env bash
# The layering as built: every `bv_library(<name> <folder> <dependencies>…)` line of
# CMakeLists.txt against the includes of that folder's sources and headers. A folder below a
# library's belongs to it (hs/dcir/ is bv_hs), unless it is a library of its own
# (server/platform/). Fails, naming each difference, when
#   - a library includes a header of another library it does not declare, or
#   - a library declares a dependency it includes nothing of.
#   scripts/check-layering.sh [tree]    (default: this checkout)
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$top"

# name folder dep… for each declaration, one a line (a declaration may span lines).
decls=$(sed -E 's/#.*//' CMakeLists.txt | tr '\n' ' ' | grep -oE 'bv_library\([^)]*\)' |
    sed -E 's/^bv_library\(//; s/\)$//; s/[[:space:]]+/ /g; s/^ //; s/ $//' || true)
[ -n "$decls" ] || { echo "layering: no bv_library line in CMakeLists.txt"; exit 1; }

declare -A lib_of declared used first
folders=()
while read -r name folder deps; do
    lib_of["$folder"]=$name
    folders+=("$folder")
    for d in $deps; do declared["$name $d"]=1; done
done <<<"$decls"

# The library owning a path: the one whose folder is its longest leading folder.
owner=
owner_of() {
    local dir=${1%/*}
    owner=
    while :; do
        if [ -n "${lib_of["$dir"]:-}" ]; then
            owner=${lib_of["$dir"]}
            return
        fi
        case "$dir" in */*) dir=${dir%/*} ;; *) return ;; esac
    done
}

files=()
for f in "${folders[@]}"; do
    [ -d "$f" ] || continue
    while IFS= read -r src; do files+=("$src"); done < <(find "$f" -type f \( -name '*.cpp' -o -name '*.h' \))
done

while IFS= read -r hit; do
    f=${hit%%:*}
    inc=${hit#*\"}
    inc=${inc%\"*}
    owner_of "$f"
    user=$owner
    [ -n "$user" ] || continue
    owner_of "$inc"
    [ -n "$owner" ] && [ "$owner" != "$user" ] || continue
    used["$user $owner"]=1
    [ -n "${first["$user $owner"]:-}" ] || first["$user $owner"]="$f includes $inc"
done < <(if [ ${#files[@]} -gt 0 ]; then
    printf '%s\n' "${files[@]}" | sort -u | xargs grep -HoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' /dev/null || true
fi)

differences=0
difference() {
    echo "layering: $1"
    differences=$((differences + 1))
}
for pair in $(printf '%s\n' "${!used[@]}" | tr ' ' ':' | sort); do
    key=${pair/:/ }
    [ -n "${declared["$key"]:-}" ] && continue
    difference "${key% *} uses ${key#* } without declaring it (${first["$key"]})"
done
for pair in $(printf '%s\n' "${!declared[@]}" | tr ' ' ':' | sort); do
    key=${pair/:/ }
    [ -n "${used["$key"]:-}" ] && continue
    difference "${key% *} declares ${key#* } and includes nothing of it"
done

if [ $differences -gt 0 ]; then
    echo "layering: $differences difference(s) between the includes and the bv_library lines of CMakeLists.txt"
    exit 1
fi
echo "layering: the includes match the declared dependencies"
