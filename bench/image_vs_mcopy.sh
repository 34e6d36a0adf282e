#!/usr/bin/env bash
# Compares rudivezu's copy onto a 1.44M FAT12 disk image with mtools' mcopy doing the same, in one
# run: one file of 1.3 MiB, 20 files of 64 KiB and 100 files of 12 KiB, each set onto a freshly
# formatted image, several runs each, printing the median wall time of both and their ratio. Both
# images are checked with fsck.fat and must hold the same bytes. Then the other way: one file of
# 16 MiB and one of 1 GiB out of a FAT16 image onto a fresh host folder, the median of the runs'
# ratios.
# Usage: bench/image_vs_mcopy.sh BUILD_DIR [RUNS]
set -u

source "$(dirname "${BASH_SOURCE[0]}")/timing.bash"
need_program "${1:?usage: image_vs_mcopy.sh BUILD_DIR [RUNS]}"
runs=${2:-9}
need_tools mkfs.fat mcopy mtype fsck.fat

make_work bench

fresh_image() { rm -f "$1" && mkfs.fat --invariant -C "$1" 1440 >/dev/null; }

same_bytes() { # same_bytes IMAGE: every source file is on IMAGE, byte for byte
    local f
    for f in "$work"/src/*; do
        mtype -i "$1" "::$(basename "$f")" | cmp -s - "$f" || return 1
    done
}

bench() { # bench NAME: copies $work/src/* onto fresh images with both tools $runs times
    local name=$1 i
    : >"$work/mc.times"
    : >"$work/rv.times"
    for ((i = 0; i < runs; i++)); do
        fresh_image "$work/mc.img"
        timed mcopy -i "$work/mc.img" "$work"/src/* :: >>"$work/mc.times"
        fresh_image "$work/rv.img"
        timed "$bin" --drive "A:=$work/src" --drive "B:=$work/rv.img" 'A:*.*' B: >>"$work/rv.times"
    done
    for img in mc rv; do
        if ! fsck.fat -n "$work/$img.img" >/dev/null 2>&1 || ! same_bytes "$work/$img.img"; then
            echo "$name: the $img image is not sound or differs from the source" >&2
            exit 1
        fi
    done
    awk -v n="$name" -v m="$(median <"$work/mc.times")" -v r="$(median <"$work/rv.times")" 'BEGIN {
        printf "%-22s mcopy %7.4f s   rudivezu %7.4f s   ratio %5.2f\n", n, m, r, (m > 0 ? r / m : 0) }'
}

echo "median of $runs runs each, wall time, onto a fresh 1.44M image"
mkdir "$work/src"
head -c $((1300 * 1024)) /dev/urandom >"$work/src/BIG.BIN"
bench "one file of 1.3 MiB"
rm -rf "$work/src" && mkdir "$work/src"
for ((i = 0; i < 20; i++)); do head -c 65536 /dev/urandom >"$work/src/F$i.BIN"; done
bench "20 files of 64 KiB"
rm -rf "$work/src" && mkdir "$work/src"
for ((i = 0; i < 100; i++)); do head -c 12288 /dev/urandom >"$work/src/F$i.BIN"; done
bench "100 files of 12 KiB"

# out_of_image NAME MIB: one file of MIB MiB out of a FAT16 image into an emptied host folder.
out_of_image() {
    local name=$1 mib=$2 i
    rm -rf "$work/src" "$work/out.img" && mkdir "$work/src"
    head -c $((mib * 1048576)) /dev/urandom >"$work/src/BIG.BIN"
    mkfs.fat -F 16 -C "$work/out.img" $((mib * 1024 + 8192)) >/dev/null &&
        mcopy -i "$work/out.img" "$work/src/BIG.BIN" :: || { echo "$name: no image made" >&2; return; }
    : >"$work/mc.times"
    : >"$work/rv.times"
    : >"$work/ratios"
    for ((i = 0; i < runs; i++)); do
        rm -rf "$work/dst" && mkdir "$work/dst" && sync
        timed mcopy -i "$work/out.img" ::BIG.BIN "$work/dst/" >>"$work/mc.times"
        rm -rf "$work/dst" && mkdir "$work/dst" && sync
        timed "$bin" --drive "A:=$work/out.img" --drive "B:=$work/dst" A:BIG.BIN B: >>"$work/rv.times"
        awk -v m="$(tail -1 "$work/mc.times")" -v r="$(tail -1 "$work/rv.times")" \
            'BEGIN { printf "%.6f\n", (m > 0 ? r / m : 0) }' >>"$work/ratios"
        cmp -s "$work/src/BIG.BIN" "$work/dst/BIG.BIN" || { echo "$name: rudivezu's copy differs" >&2; exit 1; }
    done
    rm -rf "$work/dst" "$work/out.img"
    awk -v n="$name" -v m="$(median <"$work/mc.times")" -v r="$(median <"$work/rv.times")" \
        -v q="$(median <"$work/ratios")" 'BEGIN {
        printf "%-22s mcopy %7.4f s   rudivezu %7.4f s   ratio %5.2f\n", n, m, r, q }'
}

echo "median of $runs runs each, wall time, out of a FAT16 image; $(uptime)"
out_of_image "16 MiB out of an image" 16
out_of_image "1 GiB out of an image" 1024
