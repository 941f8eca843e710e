#!/bin/sh
# Direct starts: what elvet costs over the least a program can do.
#  1. elvet /wait /b Z:\bin\true (that is /bin/true) against a static C program that posix_spawns /bin/true and
#     waits: paired runs, medians; elvet may take at most 1.15 times as long.
#  2. elvet /wait /b true, found along an 8-folder PATH of more than 1,500 entries,
#     against elvet /wait /b /bin/true: the search may add at most 0.25 ms.
#  3. The peak resident set of elvet /wait /b /bin/true: at most 2 MiB.
# Usage: bench/spawn.sh BUILD_DIR [N]      (exit 1 when a target is missed)
set -eu
build=${1:?build directory}
n=${2:-200}
build=$(cd "$build" && pwd)
src=$(cd "$(dirname "$0")" && pwd)
elvet=$build/programs/elvet/elvet
[ -x "$elvet" ] || { echo "spawn bench: no $elvet" >&2; exit 1; }

root=$(mktemp -d /tmp/quor-bench-spawn-XXXXXX)
trap 'rm -rf "$root"' EXIT INT TERM
cc=${CC:-cc}
$cc -O2 -static -o "$root/spawn_baseline" "$src/spawn_baseline.c" 2>/dev/null ||
    $cc -O2 -o "$root/spawn_baseline" "$src/spawn_baseline.c"
$cc -O2 -o "$root/spawn_driver" "$src/spawn_driver.c"
drv=$root/spawn_driver
true_bin=/bin/true
# elvet reads a leading "/" as an option: /bin/true is typed as its DOS name.
true_dos='Z:\bin\true'
unset QUORDEBUG

# Eight folders of 200 entries each; true is a link in the last one.
path=""
for d in 1 2 3 4 5 6 7 8; do
    mkdir "$root/p$d"
    i=0
    while [ $i -lt 200 ]; do : > "$root/p$d/tool$i"; i=$((i + 1)); done
    path="${path:+$path:}$root/p$d"
done
ln -s "$true_bin" "$root/p8/true"

fail=0
check() { # name value limit unit
    if awk "BEGIN { exit !($2 <= $3) }"; then verdict=ok; else verdict=MISSED; fail=1; fi
    printf '%-40s %10s %s (limit %s) %s\n' "$1" "$2" "$4" "$3" "$verdict"
}

r=$("$drv" pair "$n" "$root/spawn_baseline" "$true_bin" --- "$elvet" /wait /b "$true_dos")
set -- $r
echo "spawn: baseline $1 ms, elvet $2 ms"
check "elvet /wait /b /bin/true vs posix_spawn" "$3" 1.15 "x"

r=$("$drv" pair "$n" "$elvet" /wait /b "$true_dos" --- PATH="$path" "$elvet" /wait /b true)
set -- $r
echo "search: full name $1 ms, along PATH $2 ms"
check "search along 8 folders, 1600 entries" "$4" 0.25 "ms"

rss=$("$drv" rss 20 "$elvet" /wait /b "$true_dos")
check "peak RSS of elvet /wait /b /bin/true" "$rss" 2048 "KiB"

exit $fail
