#!/bin/sh
# `make install` as a user runs it: a tree configured as `make run` configures it (no tests)
# and only what elvet runs with built, then `cmake --install` with DESTDIR. It lays out bin,
# the console host, man page and completions under the prefix and nothing outside it, and
# the installed elvet runs from there, in a window too.
source=${1:?usage: install_test.sh SOURCE_DIR USAGE_TEXT}
usage=${2:?usage: install_test.sh SOURCE_DIR USAGE_TEXT}
here=$(dirname "$0")

root=$(mktemp -d)
# A fresh tree every time: one kept between runs would still hold a program that the
# lean build no longer makes, and install it.
lean=$(mktemp -d)
trap 'rm -rf "$root" "$root.log" "$lean"' EXIT
generator=
command -v ninja >/dev/null 2>&1 && generator="-G Ninja"
# shellcheck disable=SC2086
cmake -S "$source" -B "$lean" $generator -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    >"$root.log" 2>&1 &&
    cmake --build "$lean" -j 4 --target elvet_runtime >>"$root.log" 2>&1 &&
    DESTDIR=$root cmake --install "$lean" --prefix /opt/elvet-test >>"$root.log" 2>&1 ||
    { cat "$root.log"; exit 1; }

status=0
prefix=$root/opt/elvet-test
for f in bin/elvet share/man/man1/elvet.1 share/bash-completion/completions/elvet \
    share/zsh/site-functions/_elvet share/fish/vendor_completions.d/elvet.fish; do
    [ -f "$prefix/$f" ] || { echo "not installed: $f"; status=1; }
done
# The console host is what a window runs: without it every new console falls back. The
# window helper gives a graphical program's window its /min or /max; cmd.exe is the system
# folder's command interpreter, which elvet alone starts; the watchdog ends a job's programs.
for f in quor-console-host quor-window-state system32/cmd.exe quor-watchdog; do
    [ -f "$prefix/libexec/elvet/$f" ] && [ -x "$prefix/libexec/elvet/$f" ] ||
        { echo "not installed as a program: libexec/elvet/$f"; status=1; }
done
for f in "$prefix"/libexec/elvet/*; do
    [ -e "$f" ] || continue
    [ -x "$f" ] || { echo "not executable: ${f#"$prefix"/}"; status=1; }
done
stray=$(find "$root" -type f ! -path "$prefix/*")
[ -z "$stray" ] || { echo "installed outside the prefix:"; echo "$stray"; status=1; }

# fish finds the completion where it looks under a data folder of XDG_DATA_DIRS (for a
# command it can find: elvet itself on PATH).
if command -v fish >/dev/null 2>&1; then
    got=$(XDG_DATA_DIRS=$prefix/share HOME=$root XDG_CONFIG_HOME=$root/.config PATH=$prefix/bin:$PATH \
        fish -c 'complete -C "elvet /wa"' | cut -f1)
    [ "$got" = /wait ] || { echo "fish does not find the installed completion: '$got'"; status=1; }
fi

sh "$here/run_installed.sh" "$prefix/bin/elvet" "$usage" || status=1
exit $status
