#!/usr/bin/env bash
# The rule for internals: a component's public header holds what others may use; its
# <name>_detail.h and its `detail` (or `Detail`) namespace are for its own sources and the
# tests of its own folder. Fails, naming each breach, when
#   - a file includes another folder's *_detail.h, or
#   - a file uses N::detail (N::Detail) of a namespace N that its folder (for tests/F/, the
#     folder F) does not declare.
# Benchmarks measure internals as tests do and are not checked. The few uses allowed across
# components stand in scripts/internals-allowed.txt.
#   scripts/check-internals.sh [tree]    (default: this checkout)
set -euo pipefail
top=$(cd "${1:-$(dirname "$0")/..}" && pwd)
allowed="$top/scripts/internals-allowed.txt"
cd "$top"

roots="board design rules place route layout agent hs server"
# Each folder below a root is a component of its own (hs/dcir/ beside hs/, server/platform/
# beside server/): its *_detail.h is private to it.
libs=$(for r in $roots; do if [ -d "$r" ]; then find "$r" -type d; fi; done | sort)

# Folder of a file (server/platform/x.cpp -> server/platform); for tests/F/x the folder F
# it tests (tests/hs/dcir/x_test.cpp -> hs/dcir).
folder_of() {
    local d=${1%/*}
    case "$d" in
        tests/*) folder=${d#tests/} ;;
        *) folder=$d ;;
    esac
}

# The namespaces each library folder declares in its headers.
declare -A owns
for f in $libs; do
    [ -d "$f" ] || continue
    ls "$f"/*.h >/dev/null 2>&1 || continue
    while IFS= read -r ns; do
        owns["$f $ns"]=1
    done < <(grep -ohE '^[[:space:]]*namespace [A-Za-z_][A-Za-z0-9_:]*' "$f"/*.h |
        sed -E 's/^[[:space:]]*namespace //; s/::(detail|Detail)$//' | sort -u)
done

allow=()
if [ -f "$allowed" ]; then
    while read -r who what; do
        case "$who" in '' | \#*) continue ;; esac
        allow+=("$who $what")
    done <"$allowed"
fi
is_allowed() { # folder, text
    local entry who what
    for entry in "${allow[@]}"; do
        who=${entry%% *}
        what=${entry#* }
        if [ "$who" = "*" ] || [ "$who" = "$1" ]; then
            case "$2" in "$what" | "$what"::*) return 0 ;; esac
        fi
    done
    return 1
}

files=()
dirs=()
for d in $roots tests; do [ -d "$d" ] && dirs+=("$d"); done
if [ ${#dirs[@]} -gt 0 ]; then
    while IFS= read -r f; do files+=("$f"); done < <(find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | sort -u)
fi

breaches=0
breach() {
    echo "internals: $1"
    breaches=$((breaches + 1))
}
[ ${#files[@]} -gt 0 ] || { echo "internals: no sources"; exit 0; }

# Detail namespaces declared in public headers.
while IFS= read -r hit; do
    f=${hit%%:*}
    case "$f" in tests/*) continue ;; *_detail.h) continue ;; esac
    ns=${hit#*:}
    ns=${ns#*namespace }
    is_allowed "${f%/*}" "$f" && continue
    breach "$f declares namespace $ns in a public header; move it into a *_detail.h"
done < <(grep -HoE '^[[:space:]]*namespace[[:space:]]+([A-Za-z_][A-Za-z0-9_]*::)*(detail|Detail)\b' -- $(printf '%s\n' "${files[@]}" | grep '\.h$') /dev/null || true)

# Detail headers of another folder.
while IFS= read -r hit; do
    f=${hit%%:*}
    inc=${hit#*\"}
    inc=${inc%\"*}
    folder_of "$f"
    [ "${inc%/*}" = "$folder" ] && continue
    is_allowed "$folder" "$inc" && continue
    breach "$f includes $inc, a detail header of ${inc%/*}/"
done < <(grep -HoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*_detail\.h"' "${files[@]}" || true)

# Uses of a detail namespace (with the name used after it, when there is one) of a
# namespace the file's folder does not declare; comment lines and string texts aside.
while IFS= read -r hit; do
    f=${hit%%:*}
    use=${hit#*:}
    folder_of "$f"
    ns=${use%::detail*}
    ns=${ns%::Detail*}
    [ -n "${owns["$folder $ns"]:-}" ] && continue
    is_allowed "$folder" "$use" && continue
    breach "$f uses $use"
done < <(grep -HvE '^[[:space:]]*//' "${files[@]}" | sed -E 's/^([^:]*):/\1\t/; s/"([^"\\]|\\.)*"/""/g' |
    grep -oE '^[^	]*	|\b[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*::(detail|Detail)(::[A-Za-z_][A-Za-z0-9_]*)?' |
    awk -F'\t' '/\t$/ { file = $1; next } { print file ":" $0 }' | sort -u)

if [ $breaches -gt 0 ]; then
    echo "internals: $breaches breach(es); move the helper into a public header or the kernel, or name the use in scripts/internals-allowed.txt"
    exit 1
fi
echo "internals: no breach"
