#!/usr/bin/env bash
# Time per file of a tree's copy (--recursive, one job per directory) against a flat copy, both
# unattended: onto a host folder (the flat copy: as many files in one directory, in lists of 200),
# and onto a series of 1.44M images made as they are needed (the flat copy: 200 files, as many as
# a root directory of one image holds). Prints the median time per file of each and the tree's
# ratio to the flat copy.
# Usage: bench/tree_vs_flat.sh BUILD_DIR [FILES] [DIRECTORIES] [RUNS]
set -u

source "$(dirname "${BASH_SOURCE[0]}")/timing.bash"
need_program "${1:?usage: tree_vs_flat.sh BUILD_DIR [FILES] [DIRECTORIES] [RUNS]}"
files=${2:-2000}
dirs=${3:-200}
runs=${4:-3}

make_work tree

# The same files twice: flat in one folder, and spread over DIRS folders of two levels.
mkdir -p "$work/flat" "$work/tree" "$work/flat200"
per=$(((files + dirs - 1) / dirs))
for ((i = 0; i < files; i++)); do
    name=$(printf 'F%06d.DAT' "$i")
    head -c $((512 + i % 2048)) /dev/zero >"$work/flat/$name"
    d=$((i / per))
    sub="$work/tree/D$((d / 10))/S$((d % 10))"
    mkdir -p "$sub"
    cp "$work/flat/$name" "$sub/"
    if [ "$i" -lt 200 ]; then cp "$work/flat/$name" "$work/flat200/"; fi
done

# per_file_ms SOURCE COUNT KIND [OPTION]: the median milliseconds per file of RUNS copies of the
# COUNT files of SOURCE onto KIND (host, images).
per_file_ms() {
    local source=$1 count=$2 kind=$3 i start end
    shift 3
    for ((i = 0; i < runs; i++)); do
        rm -rf "$work/dst" && mkdir -p "$work/dst"
        local dest=(--drive "B:=$work/dst")
        if [ "$kind" = images ]; then
            dest=(--series "B:=$work/dst/D%03d.IMG" --media-size B:=1440K)
        fi
        start=$EPOCHREALTIME
        "$bin" --batch "$@" --drive "A:=$source" "${dest[@]}" 'A:*.*' B: >/dev/null 2>&1 </dev/null ||
            echo "copy of $source onto $kind failed" >&2
        end=$EPOCHREALTIME
        awk -v s="$start" -v e="$end" -v n="$count" 'BEGIN { printf "%.6f\n", (e - s) * 1000 / n }'
    done | median
}

printf '%-8s %12s %12s %8s\n' onto 'flat ms/file' 'tree ms/file' ratio
for kind in host images; do
    if [ "$kind" = host ]; then
        flat=$(per_file_ms "$work/flat" "$files" "$kind")
    else
        flat=$(per_file_ms "$work/flat200" 200 "$kind")
    fi
    tree=$(per_file_ms "$work/tree" "$files" "$kind" --recursive)
    printf '%-8s %12.4f %12.4f %7.2fx\n' "$kind" "$flat" "$tree" \
        "$(awk -v f="$flat" -v t="$tree" 'BEGIN { print t / f }')"
done
echo "($files files; the tree in $dirs directories below 10 of the start's)"
