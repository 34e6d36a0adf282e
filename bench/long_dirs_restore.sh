#!/usr/bin/env bash
# A tree restored out of an image onto a host folder, with and without --long-names: DIRECTORIES
# long-named directories of one file each, side by side in one directory of a FAT16 image. With
# the option every directory is made under its long name and found again by its alias; the goal
# is within 2 x the time without it (under 8.3 names). Prints each case's median wall time, the
# ratio and rudivezu's peak memory.
# Usage: bench/long_dirs_restore.sh BUILD_DIR [RUNS] [DIRECTORIES]
set -u

source "$(dirname "${BASH_SOURCE[0]}")/timing.bash"
need_program "${1:?usage: long_dirs_restore.sh BUILD_DIR [RUNS] [DIRECTORIES]}"
runs=${2:-3}
dirs=${3:-3000}

make_work longdirs

# The image: made by the program itself out of a host tree, the long names kept.
mkdir -p "$work/tree/TOP" "$work/img"
for ((i = 1; i <= dirs; i++)); do
    printf -v name '%s/tree/TOP/Long directory name %05d' "$work" "$i"
    mkdir "$name" && echo "$i" >"$name/a file.txt"
done
"$bin" --batch --recursive --long-names --drive "A:=$work/tree" \
    --series "B:=$work/img/D%d.IMG" --media-size B:=32M 'A:*.*' B: >/dev/null 2>&1 </dev/null
if [ "$(find "$work/img" -name '*.IMG' | wc -l)" != 1 ]; then
    echo "the tree did not go onto one image" >&2
    exit 1
fi

# restore NAME [OPTION]: the median of RUNS restores of the image onto a new folder.
restore() {
    local name=$1 i
    shift
    : >"$work/times"
    : >"$work/mem"
    for ((i = 0; i < runs; i++)); do
        rm -rf "$work/dst" && mkdir "$work/dst"
        run_timed "$work/t" "$bin" --batch --recursive "$@" --drive "A:=$work/img/D1.IMG" \
            --drive "B:=$work/dst" 'A:*.*' B:
        cut -d' ' -f1 "$work/t" >>"$work/times"
        cut -d' ' -f2 "$work/t" >>"$work/mem"
        local made
        made=$(find "$work/dst/TOP" -mindepth 1 -maxdepth 1 -type d | wc -l)
        if [ "$made" != "$dirs" ]; then
            echo "$name: $made directories of $dirs" >&2
            exit 1
        fi
    done
    echo "$(median <"$work/times") $(sort -n "$work/mem" | tail -1)"
}

read -r short short_kib < <(restore '8.3 names')
read -r long long_kib < <(restore 'long names' --long-names)
printf '%-12s %10s %10s\n' restore seconds 'peak KiB'
printf '%-12s %10.3f %10s\n' '8.3 names' "$short" "$short_kib"
printf '%-12s %10.3f %10s\n' 'long names' "$long" "$long_kib"
echo "long names: $(awk -v s="$short" -v l="$long" 'BEGIN { printf "%.2f", l / s }') x the 8.3 names' time ($dirs directories; goal <= 2 x)"
