#!/bin/sh
# An installed elvet works: '/?' prints the usage text and exits 1, and a program started
# with /wait /b passes its exit status on.
elvet=${1:?usage: run_installed.sh ELVET USAGE_TEXT}
usage=${2:?usage: run_installed.sh ELVET USAGE_TEXT}
status=0

out=$(mktemp)
LC_ALL=C LANGUAGE='' QUORDEBUG='' "$elvet" '/?' >"$out" 2>&1
rc=$?
[ "$rc" = 1 ] || { echo "elvet /?: exit $rc, expected 1"; status=1; }
cmp -s "$out" "$usage" || { echo "elvet /?: not the usage text:"; cat "$out"; status=1; }
rm -f "$out"

"$elvet" /wait /b sh -c 'exit 7'
rc=$?
[ "$rc" = 7 ] || { echo "elvet /wait /b sh -c 'exit 7': exit $rc, expected 7"; status=1; }
exit $status
