#!/usr/bin/env bash
# A tree's copy onto a fresh disk image (--batch --recursive) against mtools' `mcopy -s` doing the
# same, in paired runs that take turns (each on an image formatted afresh just before): a tree of
# 2,000 long-named files in 200 directories onto a 32 MiB FAT16 image with --long-names, and a
# 1.2 MiB tree of 200 files with 8.3 names onto a 1.44M diskette. Prints each case's median wall
# times and the median of the pairs' ratios (lowest to highest in brackets), with the CPU and the
# load beside them; both tools' last images are checked with fsck.fat and read back whole.
# Usage: bench/tree_vs_mcopy.sh BUILD_DIR [RUNS]
set -u

source "$(dirname "${BASH_SOURCE[0]}")/timing.bash"
need_program "${1:?usage: tree_vs_mcopy.sh BUILD_DIR [RUNS]}"
runs=${2:-21}
need_tools mkfs.fat mcopy fsck.fat

make_work treeimg

# make_tree DIR FILES PER_DIRECTORY BYTES NAMING: FILES files in directories of PER_DIRECTORY,
# ten of those below each directory of the top; NAMING long gives lower-case long names, short
# 8.3 names. BYTES is the files' size, or 0 for sizes from 512 to 2,559.
make_tree() {
    local dir=$1 files=$2 per=$3 bytes=$4 naming=$5 i d sub name
    for ((i = 0; i < files; i++)); do
        d=$((i / per))
        if [ "$naming" = long ]; then
            sub="$dir/folder-$((d / 10))/part-$((d % 10))"
            name="file number $i.data"
        else
            sub="$dir/D$((d / 10))/S$((d % 10))"
            name=$(printf 'F%05d.DAT' "$i")
        fi
        mkdir -p "$sub"
        head -c $((bytes > 0 ? bytes : 512 + i % 2048)) /dev/urandom >"$sub/$name"
    done
}

# read_back NAME IMAGE: IMAGE is sound and holds the tree, byte for byte.
read_back() {
    local name=$1 image=$2
    rm -rf "$work/back" && mkdir "$work/back"
    if ! fsck.fat -n "$image" >/dev/null 2>&1 || ! mcopy -s -n -i "$image" '::*' "$work/back/" ||
        ! diff -r "$work/src" "$work/back" >/dev/null; then
        echo "$name: $(basename "$image") is not sound or differs from the tree" >&2
        exit 1
    fi
}

# pairs NAME KIB [RUDIVEZU OPTION...]: RUNS pairs of copies of $work/src onto images of KIB.
pairs() {
    local name=$1 kib=$2 i mc rv
    shift 2
    pairs_begin
    for ((i = 0; i < runs; i++)); do
        for turn in $((i % 2)) $((1 - i % 2)); do
            if [ "$turn" = 0 ]; then
                rm -f "$work/mc.img" && mkfs.fat -C "$work/mc.img" "$kib" >/dev/null
                mc=$(cd "$work/src" && timed mcopy -s -i "$work/mc.img" ./* ::)
            else
                rm -f "$work/rv.img" && mkfs.fat -C "$work/rv.img" "$kib" >/dev/null
                rv=$(timed "$bin" --batch --recursive "$@" --drive "A:=$work/src" \
                    --drive "B:=$work/rv.img" 'A:*.*' 'B:\')
            fi
        done
        pair_record "$mc" "$rv"
    done
    read_back "$name" "$work/mc.img"
    read_back "$name" "$work/rv.img"
    pairs_summary 40 7.4 "$name" "mcopy -s" rudivezu
}

pairs_heading
make_tree "$work/src" 2000 10 0 long
pairs "2,000 files, 200 directories, 32M, long" 32768 --long-names
rm -rf "$work/src"
make_tree "$work/src" 200 10 6291 short
pairs "200 files of 6 KiB (1.2 MiB), 1.44M" 1440
