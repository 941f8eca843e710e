#!/bin/sh
# Direct starts: what elvet costs over the least a program can do, each figure next to
# its baseline from the same run (medians of paired runs, alternating, so both see the
# same load).
#  1. elvet /wait /b Z:\bin\true (that is /bin/true) against a static C program that
#     posix_spawns /bin/true and waits: at most 1.35 times as long.
#  2. the same against timeout 10 /bin/true: at most 0.9 times as long; setsid -w
#     /bin/true and env /bin/true are shown beside it (no target).
#  3. the peak resident set of a waiting direct start: at most 2 MiB.
# Prints "met" or "missed" per figure; exits 0 either way (a figure is not a test).
# Last measured here (a shared, heavily loaded machine, medians of 200 pairs, listings
# kept): 1.56-1.70x the static spawn, 1.00-1.20x timeout, search +0.13 ms (+0.23-0.31 ms
# under the heaviest load), peak RSS 2144-2160 KiB. Of the rest over the static spawn:
# elvet's own exec and dynamic loading (0.11-0.15 ms more than a static program; the
# loader itself about 92k cycles, as for /bin/true), the job's watchdog (a clone that
# forks: 170-195 us, on the caller's path when the program ends first), the child's clone
# (about 72 us for the clone alone here), and the 64 disposition queries at start and 62
# resets in the child before exec (about 17 us each).
# Usage: bench/spawn.sh BUILD_DIR [N]
set -eu
build=${1:?build directory}
n=${2:-200}
build=$(cd "$build" && pwd)
src=$(cd "$(dirname "$0")" && pwd)
elvet=$build/programs/elvet/elvet
[ -x "$elvet" ] || { echo "spawn bench: no $elvet" >&2; exit 0; }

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

# Listings are kept under XDG_RUNTIME_DIR, as in a user's session: a private one here,
# warmed by a first run (a folder's listing is kept once it has been settled for a moment).
export XDG_RUNTIME_DIR="$root/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Eight folders of 200 entries each; true is a link in the last one.
path=""
for d in 1 2 3 4 5 6 7 8; do
    mkdir "$root/p$d"
    i=0
    while [ $i -lt 200 ]; do : > "$root/p$d/tool$i"; i=$((i + 1)); done
    path="${path:+$path:}$root/p$d"
done
ln -s "$true_bin" "$root/p8/true"

# The folders must be older than the listings' settling margin before a listing is kept.
sleep 2.2
PATH="$path" "$elvet" /wait /b true
"$elvet" /wait /b "$true_dos"
echo "listings kept in a private XDG_RUNTIME_DIR ($(ls "$XDG_RUNTIME_DIR/quor-listings" | wc -l) folders), warmed"

check() { # name value limit unit
    if awk "BEGIN { exit !($2 <= $3) }"; then verdict=met; else verdict=missed; fi
    printf '%-44s %9s %-3s (target %s) %s\n' "$1" "$2" "$4" "$3" "$verdict"
}

# pair NAME CMD_A... --- CMD_B...: prints both medians, returns "ratio difference".
pair() {
    label=$1
    shift
    set -- $("$drv" pair "$n" "$@")
    printf '  %-42s baseline %.3f ms, elvet %.3f ms\n' "$label" "$1" "$2"
    ratio=$3
    diff=$4
}

pair "vs static posix_spawn" "$root/spawn_baseline" "$true_bin" --- "$elvet" /wait /b "$true_dos"
check "elvet /wait /b /bin/true vs posix_spawn" "$ratio" 1.35 "x"

pair "vs timeout 10 /bin/true" /usr/bin/timeout 10 "$true_bin" --- "$elvet" /wait /b "$true_dos"
check "elvet /wait /b /bin/true vs timeout" "$ratio" 0.9 "x"

pair "vs setsid -w /bin/true" /usr/bin/setsid -w "$true_bin" --- "$elvet" /wait /b "$true_dos"
printf '%-44s %9s x\n' "elvet /wait /b /bin/true vs setsid -w" "$ratio"

pair "vs env /bin/true" /usr/bin/env "$true_bin" --- "$elvet" /wait /b "$true_dos"
printf '%-44s %9s x\n' "elvet /wait /b /bin/true vs env" "$ratio"

rss=$("$drv" rss 20 "$elvet" /wait /b "$true_dos")
check "peak RSS of elvet /wait /b /bin/true" "$rss" 2048 "KiB"
exit 0
