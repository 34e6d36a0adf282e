#!/usr/bin/env bash
# Compares rudivezu's copy with cp's on the same machine in the same run: one file of 256 MiB, 200
# files of 64 KiB, the same 200 under lower-case host names (each looked up among its case twins)
# and 200 files of 1 KiB, several runs each, the two tools taking turns, printing the median wall
# time of both, their ratio and rudivezu's peak memory.
# Usage: bench/copy_vs_cp.sh BUILD_DIR [RUNS]
set -u

build=${1:?usage: copy_vs_cp.sh BUILD_DIR [RUNS]}
runs=${2:-5}
bin=$build/rudivezu
if [ ! -x "$bin" ]; then
    echo "no $bin: build the program first (cmake --build $build --target rudivezu)"
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/rudivezu-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/timing.bash"

# bench NAME: copies $work/src/* with both tools $runs times into emptied destinations.
bench() {
    local name=$1 i
    : >"$work/cp.times"
    : >"$work/rv.times"
    : >"$work/rv.mem"
    for ((i = 0; i < runs; i++)); do
        rm -rf "$work/dst" && mkdir "$work/dst" && sync
        run_timed "$work/t" cp "$work"/src/* "$work/dst/"
        cut -d' ' -f1 "$work/t" >>"$work/cp.times"
        rm -rf "$work/dst" && mkdir "$work/dst" && sync
        run_timed "$work/t" "$bin" --drive "A:=$work/src" --drive "B:=$work/dst" 'A:*.*' B:
        cut -d' ' -f1 "$work/t" >>"$work/rv.times"
        cut -d' ' -f2 "$work/t" >>"$work/rv.mem"
        if ! cmp -s <(cat "$work"/src/*) <(cat "$work"/dst/*); then
            echo "$name: rudivezu's copy differs from its source" >&2
            exit 1
        fi
    done
    local cp_median rv_median peak
    cp_median=$(median <"$work/cp.times")
    rv_median=$(median <"$work/rv.times")
    peak=$(sort -n "$work/rv.mem" | tail -1)
    awk -v n="$name" -v c="$cp_median" -v r="$rv_median" -v m="$peak" -v t=$have_time 'BEGIN {
        printf "%-22s cp %7.3f s   rudivezu %7.3f s   ratio %5.2f", n, c, r, (c > 0 ? r / c : 0)
        if (t) printf "   peak %6.1f MiB", m / 1024
        printf "\n" }'
}

echo "median of $runs runs each, wall time"
mkdir "$work/src"
head -c $((256 * 1048576)) /dev/urandom >"$work/src/BIG.BIN"
bench "one file of 256 MiB"
rm -rf "$work/src" && mkdir "$work/src"
for ((i = 0; i < 200; i++)); do head -c 65536 /dev/urandom >"$work/src/F$i.BIN"; done
bench "200 files of 64 KiB"
for ((i = 0; i < 200; i++)); do mv "$work/src/F$i.BIN" "$work/src/f$i.bin"; done
bench "200 lower-case names"
rm -rf "$work/src" && mkdir "$work/src"
for ((i = 0; i < 200; i++)); do head -c 1024 /dev/urandom >"$work/src/F$i.BIN"; done
bench "200 files of 1 KiB"
