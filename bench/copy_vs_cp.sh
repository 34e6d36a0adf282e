#!/usr/bin/env bash
# Compares rudivezu's copy with cp's on the same machine in the same run: one file of 256 MiB and
# one of 1 GiB on the disk and on a tmpfs (/dev/shm), 200 files of 64 KiB, the same 200 under
# lower-case host names (each looked up among its case twins), 200 files of 1 KiB and one empty
# file, always onto a fresh target, several runs each, the two tools taking turns, printing the
# median wall time of both, the median of the per-run ratios and rudivezu's peak memory.
# Usage: bench/copy_vs_cp.sh BUILD_DIR [RUNS]
set -u

source "$(dirname "${BASH_SOURCE[0]}")/timing.bash"
need_program "${1:?usage: copy_vs_cp.sh BUILD_DIR [RUNS]}"
runs=${2:-5}

make_work bench

# bench NAME [DIR]: copies DIR/src/* (DIR: $work) with both tools $runs times into emptied
# destinations.
bench() {
    local name=$1 at=${2:-$work} i
    : >"$work/cp.times"
    : >"$work/rv.times"
    : >"$work/rv.mem"
    : >"$work/ratios"
    for ((i = 0; i < runs; i++)); do
        rm -rf "$at/dst" && mkdir "$at/dst" && sync
        run_timed "$work/t" cp "$at"/src/* "$at/dst/"
        cut -d' ' -f1 "$work/t" >>"$work/cp.times"
        rm -rf "$at/dst" && mkdir "$at/dst" && sync
        run_timed "$work/t" "$bin" --drive "A:=$at/src" --drive "B:=$at/dst" 'A:*.*' B:
        cut -d' ' -f1 "$work/t" >>"$work/rv.times"
        cut -d' ' -f2 "$work/t" >>"$work/rv.mem"
        awk -v c="$(tail -1 "$work/cp.times")" -v r="$(tail -1 "$work/rv.times")" \
            'BEGIN { printf "%.6f\n", (c > 0 ? r / c : 0) }' >>"$work/ratios"
        if ! cmp -s <(cat "$at"/src/*) <(cat "$at"/dst/*); then
            echo "$name: rudivezu's copy differs from its source" >&2
            exit 1
        fi
    done
    rm -rf "$at/dst"
    local cp_median rv_median ratio peak
    cp_median=$(median <"$work/cp.times")
    rv_median=$(median <"$work/rv.times")
    ratio=$(median <"$work/ratios")
    peak=$(sort -n "$work/rv.mem" | tail -1)
    awk -v n="$name" -v c="$cp_median" -v r="$rv_median" -v q="$ratio" -v m="$peak" \
        -v t=$have_time 'BEGIN {
        printf "%-22s cp %7.3f s   rudivezu %7.3f s   ratio %5.2f", n, c, r, q
        if (t) printf "   peak %6.1f MiB", m / 1024
        printf "\n" }'
}

# one_big MIB DIR: DIR/src holds one file of MIB MiB alone.
one_big() {
    rm -rf "$2/src" && mkdir -p "$2/src"
    head -c $(($1 * 1048576)) /dev/urandom >"$2/src/BIG.BIN"
}

echo "median of $runs runs each, wall time; ratio: the median of the runs' ratios; $(uptime)"
one_big 256 "$work"
bench "one file of 256 MiB"
one_big 1024 "$work"
bench "one file of 1 GiB"
if [ -d /dev/shm ] && shm=$(mktemp -d /dev/shm/rudivezu-bench.XXXXXX); then
    trap 'rm -rf "$work" "$shm"' EXIT
    one_big 256 "$shm"
    bench "256 MiB on tmpfs" "$shm"
    one_big 1024 "$shm"
    bench "1 GiB on tmpfs" "$shm"
    rm -rf "$shm"
fi
rm -rf "$work/src" && mkdir "$work/src"
for ((i = 0; i < 200; i++)); do head -c 65536 /dev/urandom >"$work/src/F$i.BIN"; done
bench "200 files of 64 KiB"
for ((i = 0; i < 200; i++)); do mv "$work/src/F$i.BIN" "$work/src/f$i.bin"; done
bench "200 lower-case names"
rm -rf "$work/src" && mkdir "$work/src"
for ((i = 0; i < 200; i++)); do head -c 1024 /dev/urandom >"$work/src/F$i.BIN"; done
bench "200 files of 1 KiB"
rm -rf "$work/src" && mkdir "$work/src"
: >"$work/src/EMPTY.BIN"
bench "one empty file"
