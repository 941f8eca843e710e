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
. "$(dirname "$0")/lib.sh"
bench_args search 0 "${1:?build directory}" "${2:-200}"
bench_root search
true_dos='Z:\bin\true'
unset QUORDEBUG
export XDG_RUNTIME_DIR="$root/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

bench_path_folders /bin/true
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
bench_check "search along 8 folders, 1600 entries" "$4" 0.10 ms
exit 0
