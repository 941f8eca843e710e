#!/bin/sh
# Opening a document without waiting: elvet against `gio open` on the same file, on a
# hermetic desktop whose application for text/plain is /bin/true. The runs are paired
# (elvet, then gio, N times) so that both see the same machine load; the medians are
# compared: elvet should take at most 0.85 times gio's time. Prints "met" or "missed";
# exits 0 either way (a figure is not a test).
# Usage: bench/shell.sh BUILD_DIR [N]
set -eu
build=${1:?build directory}
n=${2:-30}
build=$(cd "$build" && pwd)
elvet=$build/programs/elvet/elvet
[ -x "$elvet" ] || { echo "shell bench: no $elvet" >&2; exit 1; }
command -v gio >/dev/null || { echo "shell bench: gio not installed, skipped"; exit 0; }

root=$(mktemp -d /tmp/quor-bench-shell-XXXXXX)
trap 'rm -rf "$root"' EXIT INT TERM
mkdir -p "$root/share/mime/packages" "$root/data/applications" "$root/config" "$root/etc" \
    "$root/run" "$root/work"
chmod 700 "$root/run"
cat > "$root/share/mime/packages/bench.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
 <mime-type type="text/plain"><comment>text</comment><glob pattern="*.txt"/></mime-type>
</mime-info>
XML
update-mime-database "$root/share/mime" >/dev/null 2>&1
true_path=$(command -v true)
case $true_path in /*) ;; *) true_path=/bin/true ;; esac
printf '[Desktop Entry]\nType=Application\nName=bench\nExec=%s %%f\nMimeType=text/plain;\n' \
    "$true_path" > "$root/data/applications/quor-bench.desktop"
printf '[Default Applications]\ntext/plain=quor-bench.desktop\n' > "$root/config/mimeapps.list"
echo hello > "$root/work/doc.txt"

unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP QUORDEBUG
export XDG_DATA_HOME="$root/data" XDG_DATA_DIRS="$root/share" XDG_CONFIG_HOME="$root/config" \
    XDG_CONFIG_DIRS="$root/etc" XDG_RUNTIME_DIR="$root/run" GIO_USE_VFS=local \
    GIO_USE_VOLUME_MONITOR=unix GSETTINGS_BACKEND=memory
cd "$root/work"

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One warm-up each: the first run pays for the page cache.
"$elvet" doc.txt >/dev/null && gio open doc.txt >/dev/null
: > "$root/elvet.ns"; : > "$root/gio.ns"
i=0
while [ "$i" -lt "$n" ]; do
    t0=$(now); "$elvet" doc.txt >/dev/null; t1=$(now)
    gio open doc.txt >/dev/null; t2=$(now)
    echo $((t1 - t0)) >> "$root/elvet.ns"
    echo $((t2 - t1)) >> "$root/gio.ns"
    i=$((i + 1))
done
e=$(median < "$root/elvet.ns")
g=$(median < "$root/gio.ns")
echo "shell open, median of $n: elvet $((e / 1000)) us, gio open $((g / 1000)) us"
ratio=$(awk "BEGIN { printf \"%.2f\", $e / $g }")
if awk "BEGIN { exit !($ratio <= 0.85) }"; then verdict=met; else verdict=missed; fi
printf '%-44s %9s %-3s (target %s) %s\n' "elvet open vs gio open" "$ratio" "x" 0.85 "$verdict"
