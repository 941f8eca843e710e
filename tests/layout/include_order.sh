#!/bin/sh
# Includes between the host layer's folders run one way: a file may include a header of
# its own folder or of a folder below it in the order the README writes ("bottom to
# top"), never one above. Headers at the top of platform/ (the test seam) and the
# Windows-shaped headers in platform/include/ (included with <...>) are for everyone.
root=${1:?usage: include_order.sh SOURCE_DIR}

# The names in backquotes after "bottom to top", up to the first "(" of that sentence.
order=$(awk '/bottom to top/ { on = 1; sub(/.*bottom to top/, "") }
             on { if (sub(/\(.*/, "")) { print; exit } print }' "$root/README.md" |
        grep -o '`[a-z0-9_]*`' | tr -d '`' | tr '\n' ' ')
[ -n "$order" ] || { echo "README.md writes no folder order (a line with \"bottom to top\")"; exit 1; }

cd "$root/platform" || exit 1
find . -path ./include -prune -o -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) -print |
    sed 's|^\./||' | sort | while read -r file; do
        grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed "s|^|$file:|"
    done | awk -v order="$order" '
    BEGIN {
        n = split(order, names, " ")
        for (i = 1; i <= n; i++) rank[names[i]] = i
    }
    {
        # file:line:#include "folder/header.h"
        split($0, parts, ":")
        file = parts[1]; line = parts[2]
        header = $0; sub(/^[^"]*"/, "", header); sub(/".*$/, "", header)
        if (index(file, "/") == 0) next            # a header at the top: the seam
        from = file; sub(/\/.*/, "", from)
        if (!(from in rank)) { printf "%s: folder %s is not in the README order\n", file, from; bad = 1; next }
        if (index(header, "/") == 0) next          # its own folder, or the seam
        to = header; sub(/\/.*/, "", to)
        if (!(to in rank)) { printf "%s:%s: includes %s, of no folder in the README order\n", file, line, header; bad = 1; next }
        if (rank[to] > rank[from]) {
            printf "%s:%s: %s includes %s, which is above it\n", file, line, from, header
            bad = 1
        }
    }
    END { exit bad }'
