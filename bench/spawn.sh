#!/bin/sh
# Direct starts: what elvet costs over the least a program can do, each figure next to
# its baseline from the same run (medians of paired runs, alternating, so both see the
# same load), first as the machine is, then again with a busy loop on every CPU.
#  1. elvet /wait /b Z:\bin\true (that is /bin/true) against a static C program that
#     posix_spawns /bin/true and waits: at most 1.40 times as long.
#  2. the same against timeout 10 /bin/true: at most 0.97 times as long; setsid -w
#     /bin/true and env /bin/true are shown beside it (no target).
#  3. the peak resident set of a waiting direct start: at most 1.8 MiB.
#  4. system calls and page faults of elvet's own process (perf stat, else getrusage for
#     the faults) beside those of the baselines; elvet's faults at most 15 above those of
#     /bin/true, a dynamic program that does nothing; and of elvet '/?'.
#  5. the time AssignProcessToJobObject keeps its caller while it starts the watchdog:
#     at most 50 us.
# Prints "met" or "missed" per figure; exits 0 either way (a figure is not a test).
# Last measured here (a shared 15-CPU machine under other builds, load 3.5-5, medians of
# 200 pairs, listings kept): 1.39-1.41x the static spawn, 1.01x timeout (loaded: 1.89x
# and 1.27-1.31x), peak RSS 2068-2152 KiB; 90 faults and 97-101 system calls against
# /bin/true's 49 and 29 (before this round 101-104 and 156-158), '/?' 68 and 47 (72-75
# and 108); 34-60 us in the assignment (before: about 277). Of elvet's faults, the loader
# takes about 31 (mapping and relocating libc and elvet, TLS), libc about 40 (its code
# pages as they are first run, the heap as it grows: about 9), elvet's own code and data
# about 14; its tables no longer add any. Of the assignment, the clone itself is 30-40 us.
# Usage: bench/spawn.sh BUILD_DIR [N]
set -eu
. "$(dirname "$0")/lib.sh"
bench_args spawn 0 "${1:?build directory}" "${2:-200}"
bench_root spawn
cc=${CC:-cc}
$cc -O2 -static -o "$root/spawn_baseline" "$src/spawn_baseline.c" 2>/dev/null ||
    $cc -O2 -o "$root/spawn_baseline" "$src/spawn_baseline.c"
true_bin=/bin/true
# elvet reads a leading "/" as an option: /bin/true is typed as its DOS name.
true_dos='Z:\bin\true'
unset QUORDEBUG

# Listings are kept under XDG_RUNTIME_DIR, as in a user's session: a private one here,
# warmed by a first run. A start by its full name looks only in the program's folder, so
# /bin's is the one listing it uses.
export XDG_RUNTIME_DIR="$root/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$elvet" /wait /b "$true_dos"
echo "listings kept in a private XDG_RUNTIME_DIR ($(ls "$XDG_RUNTIME_DIR/quor-listings" | wc -l) folders), warmed"

# pair NAME CMD_A... --- CMD_B...: prints both medians, sets ratio.
pair() {
    label=$1
    shift
    set -- $("$drv" pair "$n" "$@")
    printf '  %-42s baseline %.3f ms, elvet %.3f ms\n' "$label" "$1" "$2"
    ratio=$3
}

paired_figures() { # suffix
    pair "vs static posix_spawn$1" "$root/spawn_baseline" "$true_bin" --- "$elvet" /wait /b "$true_dos"
    bench_check "elvet /wait /b /bin/true vs posix_spawn$1" "$ratio" 1.40 "x"

    pair "vs timeout 10 /bin/true$1" /usr/bin/timeout 10 "$true_bin" --- "$elvet" /wait /b "$true_dos"
    bench_check "elvet /wait /b /bin/true vs timeout$1" "$ratio" 0.97 "x"

    pair "vs setsid -w /bin/true$1" /usr/bin/setsid -w "$true_bin" --- "$elvet" /wait /b "$true_dos"
    printf '%-44s %9s x\n' "elvet /wait /b /bin/true vs setsid -w$1" "$ratio"

    pair "vs env /bin/true$1" /usr/bin/env "$true_bin" --- "$elvet" /wait /b "$true_dos"
    printf '%-44s %9s x\n' "elvet /wait /b /bin/true vs env$1" "$ratio"
}
paired_figures ""

rss=$("$drv" rss 20 "$elvet" /wait /b "$true_dos")
bench_check "peak RSS of elvet /wait /b /bin/true" "$rss" 1843 "KiB"

# --- System calls and page faults of the process itself, medians of 21 runs. perf stat
# counts the one process (--no-inherit); without perf, getrusage gives the faults only.
if perf stat -x, -e page-faults,raw_syscalls:sys_enter --no-inherit /bin/true >/dev/null 2>&1; then
    counter=perf
else
    counter=rusage
fi
counts() { # CMD...: prints "faults syscalls" (syscalls "-" without perf)
    i=0
    : > "$root/counts"
    while [ $i -lt 21 ]; do
        if [ $counter = perf ]; then
            perf stat -x, -e page-faults,raw_syscalls:sys_enter --no-inherit -o "$root/stat" "$@" \
                >/dev/null 2>&1 || true
            awk -F, '/page-faults/ { f = $1 } /sys_enter/ { s = $1 } END { print f, s }' \
                "$root/stat" >> "$root/counts"
        else
            echo "$("$drv" faults "$@") -" >> "$root/counts"
        fi
        i=$((i + 1))
    done
    sort -n -k1,1 "$root/counts" | awk 'NR == 11 { f = $1 } END { print f }' | tr '\n' ' '
    sort -n -k2,2 "$root/counts" | awk 'NR == 11 { print $2 }'
}
echo "own process, medians of 21 runs ($counter): page faults, system calls"
for cmd in "/bin/true" "$root/spawn_baseline $true_bin" "/usr/bin/timeout 10 $true_bin" \
    "/usr/bin/setsid -w $true_bin" "/usr/bin/env $true_bin"; do
    printf '  %-42s %s\n' "$cmd" "$(counts $cmd)"
done
set -- $(counts /bin/true)
true_faults=$1
set -- $(counts "$elvet" /wait /b "$true_dos")
printf '  %-42s %s %s\n' "elvet /wait /b Z:\\bin\\true" "$1" "$2"
bench_check "elvet's page faults over /bin/true's" "$(($1 - true_faults))" 15 ""
set -- $(counts "$elvet" "/?")
printf '  %-42s %s %s\n' "elvet /?" "$1" "$2"

# --- The caller's wait in AssignProcessToJobObject, which starts the watchdog.
blocked=$("$build/bench/tools/assign_block" "$build/programs/elvet/quor-watchdog" 200)
bench_check "caller blocked in AssignProcessToJobObject" "$blocked" 50 "us"

# --- The paired figures again with every CPU busy.
cpus=$(nproc 2>/dev/null || echo 2)
hogs=""
i=0
while [ $i -lt "$cpus" ]; do
    sh -c 'while :; do :; done' &
    hogs="$hogs $!"
    i=$((i + 1))
done
trap 'kill $hogs 2>/dev/null; rm -rf "$root"' EXIT INT TERM
paired_figures " (loaded)"
blocked=$("$build/bench/tools/assign_block" "$build/programs/elvet/quor-watchdog" 200)
bench_check "caller blocked in Assign... (loaded)" "$blocked" 50 "us"
kill $hogs 2>/dev/null
exit 0
