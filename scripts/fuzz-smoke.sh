#!/bin/sh
# Runs every fuzz target in DIR for SECONDS each, from its seeds in
# tests/fuzz/corpus/<target>/ when it has any; fails on the first crash.
set -e
dir=$1
seeds=$(dirname "$0")/../tests/fuzz/corpus
seconds=${2:-3}
found=0
for f in "$dir"/fuzz_*; do
    [ -x "$f" ] || continue
    found=1
    name=$(basename "$f")
    work=$(mktemp -d)
    echo "fuzz: $name for ${seconds}s"
    corpus=
    [ -d "$seeds/$name" ] && corpus="$seeds/$name"
    if ! "$f" -max_total_time="$seconds" -print_final_stats=0 "$work" $corpus >"$work.log" 2>&1; then
        cat "$work.log"
        rm -rf "$work" "$work.log"
        exit 1
    fi
    tail -n 1 "$work.log"
    rm -rf "$work" "$work.log"
done
[ "$found" = 1 ] || echo "fuzz: no targets in $dir"
