#!/usr/bin/env bash
# The cost of --manifest and of --verify: the same --batch copy of a flat folder with and without
# the option, in paired runs that take turns, each onto a fresh destination made just before it
# (outside the time). Folders of 200, 2,000 and 20,000 files of 1 KiB: --manifest and --verify
# host to host, and --verify onto a fresh 64 MiB FAT16 image (a hard disk's size: a subdirectory
# there holds them all, where a root or a diskette would not); and one file of 256 MiB with
# --verify. Prints each case's median wall times, the median of the pairs' ratios (lowest to
# highest in brackets), with the CPU and the load beside them; each case's last run is checked.
# Usage: bench/manifest_verify_cost.sh BUILD_DIR [RUNS] [COUNTS]
set -u

source "$(dirname "${BASH_SOURCE[0]}")/timing.bash"
need_program "${1:?usage: manifest_verify_cost.sh BUILD_DIR [RUNS] [COUNTS]}"
runs=${2:-21}
counts=${3:-200 2000 20000}
need_tools mkfs.fat mmd mdir

make_work features

# fill COUNT: $work/src afresh, with COUNT files of 1 KiB under 8.3 names.
fill() {
    local i kib
    rm -rf "$work/src" && mkdir "$work/src"
    kib=$(head -c 768 /dev/urandom | base64 -w 0)
    for ((i = 1; i <= $1; i++)); do
        printf '%s' "${kib:0:1018}$((100000 + i))" >"$(printf '%s/F%07d.DAT' "$work/src" "$i")"
    done
}

# fresh KIND: an emptied destination folder, or a new image with an empty \SUB.
fresh() {
    rm -rf "$work/dst" "$work/dst.img"
    if [ "$1" = image ]; then
        mkfs.fat -C "$work/dst.img" 65536 >/dev/null && mmd -i "$work/dst.img" ::SUB
    else
        mkdir "$work/dst"
    fi
}

# copy KIND OPTION...: the --batch copy of $work/src onto the destination of KIND.
copy() {
    local kind=$1
    shift
    if [ "$kind" = image ]; then
        "$bin" --batch "$@" --drive "A:=$work/src" --drive "B:=$work/dst.img" 'A:*.*' 'B:\SUB'
    else
        "$bin" --batch "$@" --drive "A:=$work/src" --drive "B:=$work/dst" 'A:*.*' B:
    fi
}

# pairs NAME KIND FILES OPTION...: RUNS pairs of the copy without and with OPTION, taking turns.
pairs() {
    local name=$1 kind=$2 files=$3 i turn plain with
    shift 3
    pairs_begin
    for ((i = 0; i < runs; i++)); do
        for turn in $((i % 2)) $((1 - i % 2)); do
            fresh "$kind"
            if [ "$turn" = 0 ]; then
                plain=$(timed copy "$kind")
            else
                with=$(timed copy "$kind" "$@")
            fi
        done
        pair_record "$plain" "$with"
    done
    # The last run, once more and looked at: every file copied, and verified or in the manifest.
    fresh "$kind"
    if ! copy "$kind" "$@" 2>/dev/null | grep -qx "$files Files Copied"; then
        echo "$name: not every file was copied" >&2
        exit 1
    fi
    if [ "$1" = --manifest ] && [ "$(grep -c '"whole":true' "$work/manifest.jsonl")" != "$files" ]; then
        echo "$name: the manifest does not hold every file" >&2
        exit 1
    fi
    pairs_summary 36 8.4 "$name" without with
}

pairs_heading
for count in $counts; do
    fill "$count"
    pairs "$count files, folder, --manifest" folder "$count" --manifest "$work/manifest.jsonl"
    pairs "$count files, folder, --verify" folder "$count" --verify
    pairs "$count files, 64M image, --verify" image "$count" --verify
done
rm -rf "$work/src" && mkdir "$work/src"
head -c $((256 * 1048576)) /dev/urandom >"$work/src/BIG.BIN"
pairs "one file of 256 MiB, folder, --verify" folder 1 --verify
