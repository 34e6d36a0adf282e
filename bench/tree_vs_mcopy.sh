#!/usr/bin/env bash
# A tree's copy onto a fresh disk image (--batch --recursive) against mtools' `mcopy -s` doing the
# same, in paired runs that take turns (each on an image formatted afresh just before): a tree of
# 2,000 long-named files in 200 directories onto a 32 MiB FAT16 image with --long-names, and a
# 1.2 MiB tree of 200 files with 8.3 names onto a 1.44M diskette. Prints each case's median wall
# times and the median of the pairs' ratios (lowest to highest in brackets), with the CPU and the
# load beside them; both tools' last images are checked with fsck.fat and read back whole.
# Usage: bench/tree_vs_mcopy.sh BUILD_DIR [RUNS]
set -u

build=${1:?usage: tree_vs_mcopy.sh BUILD_DIR [RUNS]}
runs=${2:-21}
bin=$build/rudivezu
if [ ! -x "$bin" ]; then
    echo "no $bin: build the program first (cmake --build $build --target rudivezu)"
    exit 0
fi
for tool in mkfs.fat mcopy fsck.fat; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (dosfstools, mtools)"; exit 0; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/rudivezu-treeimg.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/timing.bash"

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
    : >"$work/mc.times"
    : >"$work/rv.times"
    : >"$work/ratios"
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
        echo "$mc" >>"$work/mc.times"
        echo "$rv" >>"$work/rv.times"
        awk -v m="$mc" -v r="$rv" 'BEGIN { printf "%.6f\n", (m > 0 ? r / m : 0) }' >>"$work/ratios"
    done
    read_back "$name" "$work/mc.img"
    read_back "$name" "$work/rv.img"
    awk -v n="$name" -v m="$(median <"$work/mc.times")" -v r="$(median <"$work/rv.times")" \
        -v q="$(median <"$work/ratios")" -v lo="$(sort -n "$work/ratios" | head -1)" \
        -v hi="$(sort -n "$work/ratios" | tail -1)" -v load="$(uptime | sed 's/.*average: //')" \
        'BEGIN { printf "%-40s mcopy -s %7.4f s  rudivezu %7.4f s  ratio %4.2f [%4.2f-%4.2f]  load %s\n",
                 n, m, r, q, lo, hi, load }'
}

echo "CPU: $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p'); $runs paired runs each, taking turns"
make_tree "$work/src" 2000 10 0 long
pairs "2,000 files, 200 directories, 32M, long" 32768 --long-names
rm -rf "$work/src"
make_tree "$work/src" 200 10 6291 short
pairs "200 files of 6 KiB (1.2 MiB), 1.44M" 1440
