#!/bin/sh
# The PATHEXT retry for a name that exists nowhere: elvet tries the shell once per suffix,
# so the whole run must grow with the number of suffixes, not with its square. Times the
# run at 200 and at 1,600 suffixes (paired runs, medians) and fails when the larger takes
# more than 8 times the smaller; then checks that a 100,000-character PATHEXT finishes.
# Usage: bench/pathext.sh BUILD_DIR [N]
set -eu
build=${1:?build directory}
n=${2:-9}
build=$(cd "$build" && pwd)
elvet=$build/programs/elvet/elvet
[ -x "$elvet" ] || { echo "pathext bench: no $elvet" >&2; exit 1; }

root=$(mktemp -d /tmp/quor-bench-pathext-XXXXXX)
trap 'rm -rf "$root"' EXIT INT TERM
# A PATH of the usual system folders and one of our own that holds near misses, so every
# folder is really listed.
mkdir "$root/bin" "$root/work"
for f in quor-missing-name.txt quor-missing-namex other; do : > "$root/bin/$f"; done
unset QUORDEBUG
export PATH="$root/bin:/usr/local/bin:/usr/bin:/bin"
cd "$root/work"

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
suffixes() { awk -v k="$1" 'BEGIN { for (i = 1; i <= k; i++) printf "%s.s%04d", (i > 1 ? ";" : ""), i }'; }

small=$(suffixes 200)
large=$(suffixes 1600)
# elvet fails (exit 1) by design: the name exists nowhere.
run() { PATHEXT=$1 "$elvet" quor-missing-name >/dev/null 2>&1 || true; }

run "$small"
: > "$root/small.ns"; : > "$root/large.ns"
i=0
while [ "$i" -lt "$n" ]; do
    t0=$(now); run "$small"; t1=$(now); run "$large"; t2=$(now)
    echo $((t1 - t0)) >> "$root/small.ns"
    echo $((t2 - t1)) >> "$root/large.ns"
    i=$((i + 1))
done
s=$(median < "$root/small.ns")
l=$(median < "$root/large.ns")
ratio=$(awk -v l="$l" -v s="$s" 'BEGIN { printf "%.2f", l / s }')
echo "PATHEXT retry, median of $n: 200 suffixes $((s / 1000)) us, 1600 suffixes $((l / 1000)) us, ratio $ratio (at most 8)"
status=0
if awk -v r="$ratio" 'BEGIN { exit !(r > 8) }'; then
    echo "pathext bench: the retry grows faster than the number of suffixes" >&2
    status=1
fi

# About 100,000 characters: the launcher reads the value whole for its retry.
huge=$(awk 'BEGIN { for (i = 1; i <= 14286; i++) printf "%s.h%05d", (i > 1 ? ";" : ""), i }' |
    cut -c1-100000)
t0=$(now); run "$huge"; t1=$(now)
echo "PATHEXT retry, ${#huge} characters: $(((t1 - t0) / 1000000)) ms"
exit $status
