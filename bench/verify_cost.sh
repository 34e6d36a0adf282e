#!/usr/bin/env bash
# The cost of --verify: the same copies with and without the read-back, taking turns, onto a host
# folder (one file of 256 MiB, 200 files of 64 KiB) and onto a fresh 1.44M image (20 files of
# 64 KiB), printing the median wall time of both and their ratio.
# Usage: bench/verify_cost.sh BUILD_DIR [RUNS]
set -u

build=${1:?usage: verify_cost.sh BUILD_DIR [RUNS]}
runs=${2:-5}
bin=$build/rudivezu
if [ ! -x "$bin" ]; then
    echo "no $bin: build the program first (cmake --build $build --target rudivezu)"
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/rudivezu-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/timing.bash"

# fresh KIND: an emptied destination, a folder or a new image; prints the --drive B: value.
fresh() {
    rm -rf "$work/dst" "$work/dst.img"
    if [ "$1" = image ]; then
        echo "B:=$work/dst.img --media-size B:=1440K"
    else
        mkdir "$work/dst" && echo "B:=$work/dst"
    fi
}

# bench NAME KIND: the copy of $work/src/* with and without --verify, $runs times each.
bench() {
    local name=$1 kind=$2 i plain=() checked=()
    for ((i = 0; i < runs; i++)); do
        # shellcheck disable=SC2046 # the value holds two options on purpose
        plain+=("$(timed "$bin" --drive "A:=$work/src" --drive $(fresh "$kind") 'A:*.*' B:)")
        # shellcheck disable=SC2046
        checked+=("$(timed "$bin" --verify --drive "A:=$work/src" --drive $(fresh "$kind") 'A:*.*' B:)")
    done
    local p c
    p=$(printf '%s\n' "${plain[@]}" | median)
    c=$(printf '%s\n' "${checked[@]}" | median)
    awk -v n="$name" -v p="$p" -v c="$c" 'BEGIN {
        printf "%-26s plain %7.3f s   --verify %7.3f s   ratio %5.2f\n", n, p, c, (p > 0 ? c / p : 0) }'
}

echo "median of $runs runs each, wall time"
mkdir "$work/src"
head -c $((256 * 1048576)) /dev/urandom >"$work/src/BIG.BIN"
bench "folder: one of 256 MiB" folder
rm -rf "$work/src" && mkdir "$work/src"
for ((i = 0; i < 200; i++)); do head -c 65536 /dev/urandom >"$work/src/F$i.BIN"; done
bench "folder: 200 of 64 KiB" folder
rm -rf "$work/src" && mkdir "$work/src"
for ((i = 0; i < 20; i++)); do head -c 65536 /dev/urandom >"$work/src/F$i.BIN"; done
bench "1.44M image: 20 of 64 KiB" image
