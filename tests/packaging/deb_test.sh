#!/bin/sh
# The package that `make deb` built: its version is the project's, it declares what elvet
# loads at run time, its unpacked elvet runs (in a window too), and lintian finds no error in it.
dir=${1:?usage: deb_test.sh DEB_DIR VERSION USAGE_TEXT}
version=${2:?usage: deb_test.sh DEB_DIR VERSION USAGE_TEXT}
usage=${3:?usage: deb_test.sh DEB_DIR VERSION USAGE_TEXT}
here=$(dirname "$0")

command -v dpkg-deb >/dev/null 2>&1 || { echo "dpkg-deb is not installed"; exit 77; }
deb=$(ls "$dir"/elvet_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no package in $dir (make deb builds it)"; exit 77; }
echo "package: $deb"

status=0
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Version)" = "$version" ] ||
    { echo "package version $(field Version), project version $version"; status=1; }
case "$(field Depends)" in
    *libc6*) ;;
    *) echo "Depends lacks the C library: $(field Depends)"; status=1 ;;
esac
case "$(field Recommends)" in
    *libglib2.0-0*x-terminal-emulator*) ;;
    *) echo "Recommends lacks GIO or a terminal: $(field Recommends)"; status=1 ;;
esac

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
for f in usr/bin/elvet usr/share/man/man1/elvet.1.gz usr/share/bash-completion/completions/elvet \
    usr/share/zsh/vendor-completions/_elvet usr/share/fish/vendor_completions.d/elvet.fish \
    usr/share/doc/elvet/copyright; do
    [ -f "$root/$f" ] || { echo "not in the package: $f"; status=1; }
done
# The shells look there as Debian builds them: on zsh's fpath, in fish's completion path.
if command -v zsh >/dev/null 2>&1; then
    zsh -fc 'print -l $fpath' | grep -qx /usr/share/zsh/vendor-completions ||
        { echo "zsh does not look in /usr/share/zsh/vendor-completions"; status=1; }
fi
if command -v fish >/dev/null 2>&1; then
    env -u XDG_DATA_DIRS HOME="$root" XDG_CONFIG_HOME="$root/.config" \
        fish -c 'printf "%s\n" $fish_complete_path' |
        grep -qx /usr/share/fish/vendor_completions.d ||
        { echo "fish does not look in /usr/share/fish/vendor_completions.d"; status=1; }
    got=$(XDG_DATA_DIRS=$root/usr/share HOME=$root XDG_CONFIG_HOME=$root/.config PATH=$root/usr/bin:$PATH \
        fish -c 'complete -C "elvet /wa"' | cut -f1)
    [ "$got" = /wait ] || { echo "fish does not find the packaged completion: '$got'"; status=1; }
fi
# What elvet runs beside it, found from the unpacked elvet as from an installed one: the
# console host (every new console's window), the window helper, the system folder's
# cmd.exe, and the watchdog (every job that ends its programs with its owner).
for f in quor-console-host quor-window-state system32/cmd.exe quor-watchdog; do
    [ -f "$root/usr/libexec/elvet/$f" ] && [ -x "$root/usr/libexec/elvet/$f" ] ||
        { echo "not in the package as a program: usr/libexec/elvet/$f"; status=1; }
done
sh "$here/run_installed.sh" "$root/usr/bin/elvet" "$usage" || status=1

if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error "$deb" || { echo "lintian reports errors"; status=1; }
else
    echo "lintian is not installed: not run"
fi
exit $status
