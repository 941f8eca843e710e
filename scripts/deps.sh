#!/bin/sh
# Makes sure the Debian packages a task needs are installed:
#   deps.sh build   what building and running elvet needs
#   deps.sh test    that, and what the tests, benchmarks, fuzzers and the package need
#   deps.sh terminals  the terminal emulators of Debian that the window tests try each of
#                   (not part of test: a test whose terminal is missing skips and says so)
# As root it installs what is missing; otherwise it prints the one line that would.
# One package per line, sorted, so lists added on several branches merge cleanly.
set -e

build_packages="
cmake
g++
libc6-dev
libglib2.0-dev
libxcb-res0-dev
libxcb1-dev
make
ninja-build
pkg-config
"

test_packages="
bash-completion
clang
debhelper
dpkg-dev
fakeroot
fish
groff-base
libbenchmark-dev
libclang-rt-14-dev
libgmock-dev
libgtest-dev
lintian
locales
mandoc
openbox
shared-mime-info
unicode-data
x11-apps
x11-utils
xdotool
xterm
xvfb
zsh
"

terminal_packages="
alacritty
dbus-daemon
gnome-terminal
kitty
konsole
lxterminal
mate-terminal
terminator
tilix
xfce4-terminal
xterm
"

case "${1:-test}" in
    build) packages=$build_packages ;;
    test) packages="$build_packages $test_packages" ;;
    terminals) packages=$terminal_packages ;;
    *) echo "usage: $0 [build|test|terminals]" >&2; exit 2 ;;
esac

missing=""
for p in $packages; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing >/dev/null
else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y$missing" >&2
    exit 1
fi
