#!/usr/bin/env bash
# Host folders at any size, in paired runs that take turns (each onto a destination emptied just
# before): --batch over a flat folder of 20,000 long names against the same over 20,000 8.3 names;
# the 200 long-named files of a folder of 20,000 (A:*.DAT) against the same 200 alone in their
# folder; and a tree of 2,000 files in 200 directories against `cp -r`, with the system calls a
# file of each (strace -c -f, where strace is there). Prints each case's median wall times and the
# median of the pairs' ratios (lowest to highest in brackets), with the CPU and the load beside
# them, and rudivezu's peak memory over 20,000 long names with and without --batch.
# Usage: bench/host_folders.sh BUILD_DIR [RUNS]
set -u

source "$(dirname "${BASH_SOURCE[0]}")/timing.bash"
need_program "${1:?usage: host_folders.sh BUILD_DIR [RUNS]}"
runs=${2:-21}

make_work hostfolders

# fill DIR COUNT FORMAT: COUNT files of 1 KiB in DIR, named by the printf FORMAT of their number.
fill() {
    local dir=$1 count=$2 format=$3 i
    mkdir -p "$dir"
    head -c 1024 /dev/urandom >"$work/kib"
    for ((i = 1; i <= count; i++)); do
        printf "$format\n" "$i"
    done | (cd "$dir" && xargs -d '\n' -n 2000 sh -c 'for f; do cp "$0" "$f"; done' "$work/kib")
}

# A tree as the others are made: ten files a directory, ten directories below each of the top's.
make_tree() {
    local dir=$1 i d sub
    for ((i = 0; i < 2000; i++)); do
        d=$((i / 10))
        sub="$dir/D$((d / 10))/S$((d % 10))"
        mkdir -p "$sub"
        head -c $((512 + i % 2048)) /dev/urandom >"$sub/$(printf 'F%05d.DAT' "$i")"
    done
}

empty() { rm -rf "$work/dst" && mkdir "$work/dst"; }

# One side of a pair: the copy of SOURCE's files matching PATTERN onto $work/dst, emptied first.
copy_of() {
    local src=$1 pattern=$2
    shift 2
    empty
    timed "$bin" "$@" --drive "A:=$src" --drive "B:=$work/dst" "A:$pattern" B:
}
cp_tree() {
    rm -rf "$work/dst"
    timed cp -r "$1" "$work/dst"
}

# pairs NAME PEER_NAME 'PEER COMMAND' 'RUDIVEZU COMMAND': RUNS pairs, taking turns; the ratio is
# rudivezu's time over the peer's.
pairs() {
    local name=$1 peer_name=$2 peer=$3 ours=$4 i turn p r
    pairs_begin
    for ((i = 0; i < runs; i++)); do
        for turn in $((i % 2)) $((1 - i % 2)); do
            if [ "$turn" = 0 ]; then p=$(eval "$peer"); else r=$(eval "$ours"); fi
        done
        pair_record "$p" "$r"
    done
    pairs_summary 44 7.4 "$name" "$peer_name" rudivezu
}

# calls_per_file COUNT COMMAND...: the system calls of COMMAND (and its children) over COUNT.
calls_per_file() {
    local count=$1
    shift
    strace -c -f -o "$work/strace" "$@" >/dev/null 2>&1 </dev/null
    awk -v n="$count" '$NF == "total" { printf "%.1f", $(NF - 2) / n }' "$work/strace"
}

pairs_heading

fill "$work/long" 20000 'a long file name %05d.txt'
fill "$work/short" 20000 'F%07d.DAT'
pairs "--batch, 20,000 long names / 20,000 8.3" "8.3" \
    'copy_of "$work/short" "*.*" --batch' 'copy_of "$work/long" "*.*" --batch'
for batch in "" --batch; do
    empty
    run_timed "$work/peak" "$bin" $batch --drive "A:=$work/long" --drive "B:=$work/dst" 'A:*.*' B:
    echo "peak memory, 20,000 long names ${batch:-(no --batch)}: $(cut -d' ' -f2 "$work/peak") KiB"
done
rm -rf "$work/short"

fill "$work/few" 200 'copy me file %03d.dat'
cp -a "$work/few/." "$work/long/"
pairs "200 long names out of 20,000 / out of 200" "200" \
    'copy_of "$work/few" "*.DAT"' 'copy_of "$work/long" "*.DAT"'
rm -rf "$work/long" "$work/few"

make_tree "$work/tree"
pairs "tree, 2,000 files in 200 directories" "cp -r" \
    'cp_tree "$work/tree"' 'copy_of "$work/tree" "*.*" --batch --recursive'
if ! diff -r "$work/tree" "$work/dst" >/dev/null; then
    echo "the tree's copy differs from the tree" >&2
    exit 1
fi
if command -v strace >/dev/null; then
    rm -rf "$work/dst"
    peer=$(calls_per_file 2000 cp -r "$work/tree" "$work/dst")
    empty
    ours=$(calls_per_file 2000 "$bin" --batch --recursive --drive "A:=$work/tree" \
        --drive "B:=$work/dst" 'A:*.*' B:)
    echo "system calls a file, the tree: cp -r $peer, rudivezu $ours"
fi
