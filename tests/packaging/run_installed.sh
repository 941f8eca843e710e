#!/bin/sh
# An installed elvet works: '/?' prints the usage text and exits 1, a program started with
# /wait /b passes its exit status on (its job's watchdog found where it was installed),
# cmd.exe is found in the installed system folder, and a new console opens as a window on
# an X server of this script's own, its program on the window's terminal (found from the
# installed elvet, the console host must be where it was installed), elvet alone with the
# user's shell.
elvet=${1:?usage: run_installed.sh ELVET USAGE_TEXT}
usage=${2:?usage: run_installed.sh ELVET USAGE_TEXT}
status=0

out=$(mktemp)
LC_ALL=C LANGUAGE='' QUORDEBUG='' "$elvet" '/?' >"$out" 2>&1
rc=$?
[ "$rc" = 1 ] || { echo "elvet /?: exit $rc, expected 1"; status=1; }
cmp -s "$out" "$usage" || { echo "elvet /?: not the usage text:"; cat "$out"; status=1; }
rm -f "$out"

# The job's watchdog is found beside the installed elvet: no warn that it cannot start.
warned=$(QUORDEBUG=warn+job "$elvet" /wait /b sh -c 'exit 7' 2>&1)
rc=$?
[ "$rc" = 7 ] || { echo "elvet /wait /b sh -c 'exit 7': exit $rc, expected 7"; status=1; }
[ -z "$warned" ] || { echo "elvet /wait /b: $warned"; status=1; }

# cmd.exe is found in the installed system folder, which only the DOS view of PATH holds:
# the shell it opens receives the caller's Unix PATH as it was.
system32=$(cd "$(dirname "$elvet")/../libexec/elvet/system32" 2>/dev/null && pwd -P)
if [ -z "$system32" ]; then
    echo "no system folder beside the installed elvet"; status=1
else
    err=$(mktemp)
    out=$(PATH=/usr/bin:/bin SHELL=/bin/sh QUORDEBUG=trace+process \
        "$elvet" /wait /b cmd /c 'printf "%s|%s" "$0" "$PATH"; exit 6' 2>"$err")
    rc=$?
    [ "$rc" = 6 ] || { echo "elvet /wait /b cmd /c: exit $rc, expected 6"; cat "$err"; status=1; }
    [ "$out" = "/bin/sh|/usr/bin:/bin" ] || { echo "cmd /c: the shell and its PATH were: $out"; status=1; }
    # The name as the search built it: the suffix in the case PATHEXT gives it.
    dos=$(printf 'Z:%s/cmd.exe' "$system32" | sed 's|/|\\\\|g')
    grep -qiF "app L\"$dos\"" "$err" ||
        { echo "cmd.exe was not started from $system32:"; cat "$err"; status=1; }
    rm -f "$err"
fi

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
# elvet alone (here with /wait) opens a window with the user's shell.
printf '#!/bin/sh\ntest -t 0 && test -t 1 && exit 5; exit 4\n' >"$work/shell"
chmod 755 "$work/shell"
DISPLAY=:$display QUORTERMINAL=xterm QUORDEBUG=warn+console WAYLAND_DISPLAY='' SHELL="$work/shell" \
    "$elvet" /wait </dev/null >"$work/err" 2>&1
rc=$?
[ "$rc" = 5 ] || { echo "elvet /wait alone in a window: exit $rc, expected 5"; cat "$work/err"; status=1; }
exit $status
