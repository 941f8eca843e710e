#!/bin/sh
# The search along PATH as a start pays for it: elvet /wait /b true, found in the last of
# 8 PATH folders of 200 entries each, against the same start by its full DOS name
# (medians of paired runs, alternating, so both see the same load): at most 0.10 ms
# more. Listings are kept in a private XDG_RUNTIME_DIR, warmed, as in a user's session:
# each folder costs one stat and one mapping of its kept listing, where the "true.*"
# probe finds nothing after a binary search over a few records.
# Prints "met" or "missed"; exits 0 either way (a figure is not a test).
# Usage: bench/search.sh BUILD_DIR [N]
set -eu
build=${1:?build directory}
n=${2:-200}
build=$(cd "$build" && pwd)
src=$(cd "$(dirname "$0")" && pwd)
elvet=$build/programs/elvet/elvet
[ -x "$elvet" ] || { echo "search bench: no $elvet" >&2; exit 0; }

root=$(mktemp -d /tmp/quor-bench-search-XXXXXX)
trap 'rm -rf "$root"' EXIT INT TERM
${CC:-cc} -O2 -o "$root/spawn_driver" "$src/spawn_driver.c"
drv=$root/spawn_driver
true_dos='Z:\bin\true'
unset QUORDEBUG
export XDG_RUNTIME_DIR="$root/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

path=""
for d in 1 2 3 4 5 6 7 8; do
    mkdir "$root/p$d"
    i=0
    while [ $i -lt 200 ]; do : > "$root/p$d/tool$i"; i=$((i + 1)); done
    path="${path:+$path:}$root/p$d"
done
ln -s /bin/true "$root/p8/true"
# The search looks in the current folder first: a quiet one of its own, so that the
# figure is the PATH folders' and not that of a busy folder it happens to run in.
mkdir "$root/cwd"
cd "$root/cwd"

# A listing is kept once its folder has been settled for a moment (2.1 s on a file system
# with whole-second times).
sleep 2.2
PATH="$path" "$elvet" /wait /b true
"$elvet" /wait /b "$true_dos"
echo "listings kept in a private XDG_RUNTIME_DIR ($(ls "$XDG_RUNTIME_DIR/quor-listings" | grep -vc '^\.') files), warmed"

set -- $("$drv" pair "$n" "$elvet" /wait /b "$true_dos" --- PATH="$path" "$elvet" /wait /b true)
printf '  %-42s full name %.3f ms, bare name %.3f ms\n' "bare name along PATH vs full name" "$1" "$2"
diff=$4
if awk "BEGIN { exit !($diff <= 0.10) }"; then verdict=met; else verdict=missed; fi
printf '%-44s %9s %-3s (target %s) %s\n' "search along 8 folders, 1600 entries" "$diff" ms 0.10 "$verdict"
exit 0
