#!/bin/sh
# `cmake --install` with DESTDIR lays out bin, man page and completion under the prefix
# and nothing outside it, and the installed elvet runs from there.
build=${1:?usage: install_test.sh BUILD_DIR USAGE_TEXT}
usage=${2:?usage: install_test.sh BUILD_DIR USAGE_TEXT}
here=$(dirname "$0")

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /opt/elvet-test >"$root.log" 2>&1 ||
    { cat "$root.log"; rm -f "$root.log"; exit 1; }
rm -f "$root.log"

status=0
prefix=$root/opt/elvet-test
for f in bin/elvet share/man/man1/elvet.1 share/bash-completion/completions/elvet; do
    [ -f "$prefix/$f" ] || { echo "not installed: $f"; status=1; }
done
# Helper programs that elvet starts (libexec/elvet) must be runnable where they land.
if [ -d "$prefix/libexec/elvet" ]; then
    for f in "$prefix"/libexec/elvet/*; do
        [ -x "$f" ] || { echo "not executable: ${f#"$prefix"/}"; status=1; }
    done
fi
stray=$(find "$root" -type f ! -path "$prefix/*")
[ -z "$stray" ] || { echo "installed outside the prefix:"; echo "$stray"; status=1; }

sh "$here/run_installed.sh" "$prefix/bin/elvet" "$usage" || status=1
exit $status
