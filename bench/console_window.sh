#!/bin/sh
# A start in a new console window: what elvet adds to the terminal's own start.
#  xterm -e /bin/true against elvet /wait Z:\bin\true with QUORTERMINAL=xterm (a window
#  whose console host hands the terminal over, then the program), on one Xvfb of the
#  bench's own, paired runs, medians; elvet may take at most 1.10 times as long.
#  Then the same under a window manager (openbox, when installed), as on a desktop, and
#  where elvet's time goes there: its own debug trace, with time stamps, splits each run
#  into steps (start-up to the console request, the checks and the meeting point, the
#  terminal's start until its console host hands over, the program's start, the program
#  and the wait, and what lies outside the trace: exec, loading and exit), shown as the median of each step and its share of the median run;
#  beside it, xterm's own time from its start to its program's and to its end.
# Usage: bench/console_window.sh BUILD_DIR [N]      (exit 1 when a target is missed)
set -eu
. "$(dirname "$0")/lib.sh"
bench_args "console window" 1 "${1:?build directory}" "${2:-40}"
[ -x "$build/programs/elvet/quor-console-host" ] || { echo "console window bench: no quor-console-host" >&2; exit 1; }
xterm=$(command -v xterm) || { echo "console window bench: no xterm" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "console window bench: no Xvfb" >&2; exit 1; }

bench_root window
xvfb=""
wm=""
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT INT TERM

# The display number arrives on a pipe once the server listens.
mkfifo "$root/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$root/display" >/dev/null 2>&1 &
xvfb=$!
read -r number <"$root/display"
export DISPLAY=":$number"
unset QUORDEBUG WAYLAND_DISPLAY

fail=0
# pair LABEL: the paired runs and their verdict against the limit.
pair() {
    label=$1
    r=$("$drv" pair "$n" "$xterm" -e /bin/true --- \
        QUORTERMINAL=xterm "$elvet" /wait 'Z:\bin\true' 2>"$root/errors") || {
        cat "$root/errors" >&2
        exit 1
    }
    # shellcheck disable=SC2086
    set -- $r
    echo "console window$label: xterm -e true $1 ms, elvet /wait true in a window $2 ms (+$4 ms)"
    verdict=$(bench_verdict "$3" 1.10)
    [ "$verdict" = ok ] || fail=1
    printf '%-40s %10s %s (limit %s) %s\n' "elvet in a window vs xterm -e true" "$3" x 1.10 "$verdict"
}

# steps: elvet's runs split at its trace lines, and xterm's own start beside them.
steps() {
    i=0
    while [ $i -lt "$n" ]; do
        i=$((i + 1))
        s=$(date +%s%N)
        QUORTERMINAL=xterm QUORDEBUG=+timestamp,trace+console,trace+process \
            "$elvet" /wait 'Z:\bin\true' 2>"$root/trace" >/dev/null
        e=$(date +%s%N)
        # Time stamps are milliseconds; the first line is written at start-up.
        awk -v wall=$(((e - s) / 1000)) '
            !first { first = $1 + 0 }
            /:open_new_console / { asked = $1 + 0 }
            /:start_terminal / { terminal = $1 + 0 }
            /:open_window window of/ { handed = $1 + 0 }
            /:CreateProcessW started/ { started = $1 + 0 }
            /:GetExitCodeProcess/ { ended = $1 + 0 }
            END {
                printf "%.0f %.0f %.0f %.0f %.0f %.0f\n", (asked - first) * 1000, (terminal - asked) * 1000,
                    (handed - terminal) * 1000, (started - handed) * 1000, (ended - started) * 1000,
                    wall / 1000 - (ended - first) * 1000
            }' "$root/trace" >>"$root/steps"
        s=$(date +%s%N)
        "$xterm" -e sh -c 'date +%s%N >"$0"' "$root/child" 2>/dev/null
        e=$(date +%s%N)
        echo "$(((e - s) / 1000)) $((($(cat "$root/child") - s) / 1000))" >>"$root/xterm"
    done
    awk '
        { for (k = 1; k <= 6; ++k) v[k, NR] = $k }
        END {
            split("start-up to the console request|checks and meeting point|terminal start until its host hands over|the program'"'"'s start|the program and the wait|exec, loading and exit (outside the trace)", name, "|")
            total = 0
            for (k = 1; k <= 6; ++k) {
                m = 0
                for (i = 1; i <= NR; ++i) col[i] = v[k, i]
                # median by insertion sort: N is small
                for (i = 2; i <= NR; ++i) { x = col[i]; j = i - 1; while (j >= 1 && col[j] > x) { col[j + 1] = col[j]; --j } col[j + 1] = x }
                med[k] = col[int((NR + 1) / 2)]
                total += med[k]
            }
            for (k = 1; k <= 6; ++k)
                printf "  %-44s %4d ms %5.1f%%\n", name[k], med[k], total ? 100 * med[k] / total : 0
        }' "$root/steps"
    sort -n "$root/xterm" | awk '{ a[NR] = $0 } END { split(a[int((NR + 1) / 2)], m, " ");
        printf "  %-44s %4.1f ms, its program started at %.1f ms\n", "xterm -e alone, to its end", m[1] / 1000, m[2] / 1000 }'
}

pair ""

if command -v openbox >/dev/null; then
    openbox >/dev/null 2>&1 &
    wm=$!
    # Managed once the window manager names itself on the root window.
    tries=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        tries=$((tries + 1))
        [ $tries -gt 300 ] && { echo "console window bench: openbox did not start" >&2; exit 1; }
        sleep 0.1
    done
    pair " under openbox"
    echo "where elvet's time goes under openbox (medians of $n runs, share of their sum):"
    steps
else
    echo "console window bench: openbox is not installed, no run under a window manager"
fi
exit $fail
