#!/bin/sh
# An installed elvet works: '/?' prints the usage text and exits 1, a program started with
# /wait /b passes its exit status on, and a new console opens as a window on an X server of
# this script's own, its program on the window's terminal (found from the installed
# elvet, the console host must be where it was installed).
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

if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xterm >/dev/null 2>&1; then
    echo "Xvfb or xterm is not installed: the window start is not tried"
    exit $status
fi
# Xvfb picks a free display and writes its number to a pipe once it accepts clients.
work=$(mktemp -d)
mkfifo "$work/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 640x480x24 \
    3>"$work/display" </dev/null >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
display=$(timeout 60 head -n 1 "$work/display")
if [ -z "$display" ]; then
    echo "Xvfb did not start"
    exit 1
fi
# Standard input is /dev/null, so only a terminal of the window's makes the test true;
# the fallback without a window would exit 4.
DISPLAY=:$display QUORTERMINAL=xterm QUORDEBUG=warn+console WAYLAND_DISPLAY='' \
    "$elvet" /wait sh -c 'test -t 0 && test -t 1 && exit 3; exit 4' </dev/null >"$work/err" 2>&1
rc=$?
[ "$rc" = 3 ] || { echo "elvet /wait in a window: exit $rc, expected 3"; cat "$work/err"; status=1; }
exit $status
