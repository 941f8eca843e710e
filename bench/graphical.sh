#!/bin/sh
# Telling a graphical program from a console program, on a desktop with 300 desktop
# entries (the one that names the program sorted last, so every entry is read), paired
# runs, medians:
#  1. elvet /wait of a graphical program on the desktop, its answer kept, against the same
#     start with QUORTERMINAL=none (no question asked): at most 0.2 ms more;
#  2. the first run after a change of the entries' folder (the answer read afresh from
#     every entry) against a run with the answer kept on a copy of that desktop that never
#     changes: at most 10 ms more. Both go through sh -c, so the shell's start cancels
#     out; the change is a file the shell creates.
# The program is /bin/true by a name of its own, so no window is needed: DISPLAY only has
# to be set. Prints "ok" or "MISSED" per figure; exits 1 when a target is missed.
# Usage: bench/graphical.sh BUILD_DIR [N]
set -eu
. "$(dirname "$0")/lib.sh"
bench_args graphical 1 "${1:?build directory}" "${2:-200}"
bench_root graphical
mkdir -p "$root/bin" "$root/data/applications" "$root/share" "$root/run"
chmod 700 "$root/run"
ln -s /bin/true "$root/bin/viewer"

# 300 entries of the size real ones have (a few translations each), some by full path,
# some by name along PATH.
apps=$root/data/applications
i=0
while [ $i -lt 299 ]; do
    if [ $((i % 3)) = 0 ]; then exec_word="/usr/bin/app$i"; else exec_word="app$i"; fi
    {
        echo "[Desktop Entry]"
        echo "Type=Application"
        echo "Name=Application $i"
        for l in de fr es it nl pl pt ru ja zh_CN; do echo "Name[$l]=Application $i ($l)"; done
        echo "Comment=Does what application $i does"
        echo "Exec=$exec_word %U"
        echo "Icon=app$i"
        echo "Categories=Utility;"
        echo "MimeType=application/x-app$i;"
        echo "[Desktop Action new]"
        echo "Exec=$exec_word --new"
    } >"$apps/org.example.App$i.desktop"
    i=$((i + 1))
done
printf '[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %%f\nTerminal=false\n' \
    >"$apps/zz.example.Viewer.desktop"

cp -r "$root/data" "$root/still"
mkdir -m 700 "$root/still-run"
export PATH="$root/bin:$PATH" XDG_DATA_HOME="$root/data" XDG_DATA_DIRS="$root/share" \
    XDG_RUNTIME_DIR="$root/run" DISPLAY=:999
unset QUORDEBUG WAYLAND_DISPLAY

# The trust rule keeps an answer only once what it was read from is 100 ms old.
sleep 0.3
QUORTERMINAL=xterm "$elvet" /wait viewer
XDG_DATA_HOME=$root/still XDG_RUNTIME_DIR=$root/still-run QUORTERMINAL=xterm "$elvet" /wait viewer
[ -n "$(ls "$root/run/quor-programs" 2>/dev/null)" ] && [ -n "$(ls "$root/still-run/quor-programs" 2>/dev/null)" ] ||
    { echo "graphical bench: the answer was not kept" >&2; exit 1; }

fail=0

set -- $("$drv" pair "$n" QUORTERMINAL=none "$elvet" /wait viewer --- \
    QUORTERMINAL=xterm "$elvet" /wait viewer)
v=$(bench_verdict "$4" 0.2)
[ "$v" = ok ] || fail=1
echo "graphical program: QUORTERMINAL=none $1 ms, on a desktop with 300 entries, kept $2 ms"
printf '%-48s %8s ms (limit %s ms) %s\n' "rules with the answer kept" "+$4" 0.2 "$v"

set -- $("$drv" pair "$n" XDG_DATA_HOME="$root/still" XDG_RUNTIME_DIR="$root/still-run" \
    QUORTERMINAL=xterm /bin/sh -c 'exec "$0" /wait viewer' "$elvet" --- \
    QUORTERMINAL=xterm /bin/sh -c ': >"$1/changed.$$"; exec "$0" /wait viewer' "$elvet" "$apps")
v=$(bench_verdict "$4" 10)
[ "$v" = ok ] || fail=1
echo "graphical program: answer kept $1 ms, first run after a change $2 ms"
printf '%-48s %8s ms (limit %s ms) %s\n' "rules read afresh from 300 entries" "+$4" 10 "$v"
exit $fail
