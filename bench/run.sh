#!/bin/sh
# Runs every benchmark program of the build folder $1, then every bench/*.sh script with
# the build folder as its argument, and prints their figures.
set -e
build=${1:?usage: bench/run.sh BUILD_DIR}
here=$(dirname "$0")
status=0
for b in "$build"/bench/*; do
    [ -f "$b" ] && [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" --benchmark_counters_tabular=true || status=1
done
for s in "$here"/*.sh; do
    case $(basename "$s") in run.sh | lib.sh) continue ;; esac
    [ -f "$s" ] || continue
    echo "== $(basename "$s")"
    sh "$s" "$build" || status=1
done
exit $status
