#!/bin/sh
# Runs every fuzz target in DIR for SECONDS each; fails on the first crash.
set -e
dir=$1
seconds=${2:-3}
found=0
for f in "$dir"/fuzz_*; do
    [ -x "$f" ] || continue
    found=1
    name=$(basename "$f")
    work=$(mktemp -d)
    echo "fuzz: $name for ${seconds}s"
    if ! "$f" -max_total_time="$seconds" -print_final_stats=0 "$work" >"$work.log" 2>&1; then
        cat "$work.log"
        rm -rf "$work" "$work.log"
        exit 1
    fi
    tail -n 1 "$work.log"
    rm -rf "$work" "$work.log"
done
[ "$found" = 1 ] || echo "fuzz: no targets in $dir"
