#!/bin/sh
# A start in a new console window: what elvet adds to the terminal's own start.
#  xterm -e /bin/true against elvet /wait Z:\bin\true with QUORTERMINAL=xterm (a window
#  whose console host hands the terminal over, then the program), on one Xvfb of the
#  bench's own, paired runs, medians; elvet may take at most 1.10 times as long.
# Usage: bench/console_window.sh BUILD_DIR [N]      (exit 1 when the target is missed)
set -eu
build=${1:?build directory}
n=${2:-40}
build=$(cd "$build" && pwd)
src=$(cd "$(dirname "$0")" && pwd)
elvet=$build/programs/elvet/elvet
[ -x "$elvet" ] || { echo "console window bench: no $elvet" >&2; exit 1; }
[ -x "$build/programs/elvet/quor-console-host" ] || { echo "console window bench: no quor-console-host" >&2; exit 1; }
xterm=$(command -v xterm) || { echo "console window bench: no xterm" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "console window bench: no Xvfb" >&2; exit 1; }

root=$(mktemp -d /tmp/quor-bench-window-XXXXXX)
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT INT TERM
${CC:-cc} -O2 -o "$root/spawn_driver" "$src/spawn_driver.c"

# The display number arrives on a pipe once the server listens.
mkfifo "$root/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$root/display" >/dev/null 2>&1 &
xvfb=$!
read -r number <"$root/display"
export DISPLAY=":$number"
unset QUORDEBUG WAYLAND_DISPLAY

# xterm complains about fonts on a bare server: its words go aside, shown on failure only.
r=$("$root/spawn_driver" pair "$n" "$xterm" -e /bin/true --- \
    QUORTERMINAL=xterm "$elvet" /wait 'Z:\bin\true' 2>"$root/errors") || {
    cat "$root/errors" >&2
    exit 1
}
set -- $r
echo "console window: xterm -e true $1 ms, elvet /wait true in a window $2 ms (+$4 ms)"
if awk "BEGIN { exit !($3 <= 1.10) }"; then verdict=ok; fail=0; else verdict=MISSED; fail=1; fi
printf '%-40s %10s %s (limit %s) %s\n' "elvet in a window vs xterm -e true" "$3" x 1.10 "$verdict"
exit $fail
