# Shared by the bench scripts, which source it (bench/run.sh does not run it): their
# arguments, their scratch folder and the paired-run driver, the PATH of many folders
# that the search benchmarks walk, and the verdict on a figure.
# shellcheck shell=sh

# bench_args WHAT MISSING_STATUS BUILD_DIR N: sets build (absolute), n, src (bench/) and
# elvet; without an elvet, says so and exits with MISSING_STATUS (0 where a figure is not
# a test).
bench_args() {
    build=$(cd "$3" && pwd)
    n=$4
    src=$(cd "$(dirname "$0")" && pwd)
    elvet=$build/programs/elvet/elvet
    [ -x "$elvet" ] || { echo "$1 bench: no $elvet" >&2; exit "$2"; }
}

# bench_root TAG: a scratch folder, root, removed at the end, with the paired-run driver
# built in it (drv).
bench_root() {
    root=$(mktemp -d "/tmp/quor-bench-$1-XXXXXX")
    trap 'rm -rf "$root"' EXIT INT TERM
    ${CC:-cc} -O2 -o "$root/spawn_driver" "$src/spawn_driver.c"
    drv=$root/spawn_driver
}

# bench_path_folders TARGET: eight folders of 200 entries each under root, joined in
# path, with true in the last one a link to TARGET.
bench_path_folders() {
    path=""
    for d in 1 2 3 4 5 6 7 8; do
        mkdir "$root/p$d"
        i=0
        while [ $i -lt 200 ]; do : > "$root/p$d/tool$i"; i=$((i + 1)); done
        path="${path:+$path:}$root/p$d"
    done
    ln -s "$1" "$root/p8/true"
}

# bench_verdict VALUE LIMIT: "ok" when the figure is within its limit, else "MISSED".
bench_verdict() {
    if awk "BEGIN { exit !($1 <= $2) }"; then echo ok; else echo MISSED; fi
}

# bench_check NAME VALUE LIMIT UNIT: the figure against its target, "met" or "missed".
bench_check() {
    if awk "BEGIN { exit !($2 <= $3) }"; then verdict=met; else verdict=missed; fi
    printf '%-44s %9s %-3s (target %s) %s\n' "$1" "$2" "$4" "$3" "$verdict"
}
