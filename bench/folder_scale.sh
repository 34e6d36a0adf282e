#!/usr/bin/env bash
# How the copy scales with the size of the folders it works in: 200 files copied out of a folder
# of 200, 2,000 and 20,000 names (8.3 names, lower-case names and long names seen under their
# aliases), and 200 files copied onto a folder already holding 0, 2,000 and 20,000. Prints the
# median wall time of each case and its ratio to the same 200 files with 200 names (or onto an
# empty folder), with rudivezu's peak memory.
# Usage: bench/folder_scale.sh BUILD_DIR [RUNS]
set -u

source "$(dirname "${BASH_SOURCE[0]}")/timing.bash"
need_program "${1:?usage: folder_scale.sh BUILD_DIR [RUNS]}"
runs=${2:-5}

make_work scale

# fill DIR COUNT KIND PREFIX: COUNT files of 1 KiB in DIR, named by KIND (83, lower or long).
fill() {
    local dir=$1 count=$2 kind=$3 prefix=$4 i name
    mkdir -p "$dir"
    head -c 1024 /dev/urandom >"$work/kib"
    for ((i = 1; i <= count; i++)); do
        case $kind in
        83) printf -v name '%s%07d.DAT' "$prefix" "$i" ;;
        lower) printf -v name '%s%07d.dat' "${prefix,,}" "$i" ;;
        long) printf -v name '%s file number %05d.txt' "$prefix" "$i" ;;
        esac
        echo "$name"
    done | (cd "$dir" && xargs -d '\n' -n 2000 sh -c 'for f; do cp "$0" "$f"; done' "$work/kib")
}

# measure NAME SOURCE PATTERN DEST_SETUP: the median of $runs copies of SOURCE's files that
# PATTERN matches into $work/dst, which DEST_SETUP (a command) prepares before each run.
measure() {
    local name=$1 src=$2 pattern=$3 setup=$4 i
    : >"$work/times"
    : >"$work/mem"
    for ((i = 0; i < runs; i++)); do
        $setup
        sync
        run_timed "$work/t" "$bin" --drive "A:=$src" --drive "B:=$work/dst" "A:$pattern" B:
        cut -d' ' -f1 "$work/t" >>"$work/times"
        cut -d' ' -f2 "$work/t" >>"$work/mem"
        local copied
        copied=$(find "$work/dst" -maxdepth 1 -type f | wc -l)
        if [ "$copied" -lt 200 ]; then
            echo "$name: only $copied files in the destination" >&2
            exit 1
        fi
    done
    local ms peak
    ms=$(median <"$work/times" | awk '{ printf "%.1f", $1 * 1000 }')
    peak=$(sort -n "$work/mem" | tail -1)
    echo "$name $ms $peak"
}

empty_dst() { rm -rf "$work/dst" && mkdir "$work/dst"; }
held_2000() { rm -rf "$work/dst" && cp -a "$work/held2000" "$work/dst"; }
held_20000() { rm -rf "$work/dst" && cp -a "$work/held20000" "$work/dst"; }

# Copied out of folders of 200, 2,000 and 20,000 names: 200 named C..., the rest F....
declare -A pattern=([83]='C*.DAT' [lower]='C*.DAT' [long]='COPY*.TXT')
declare -A copied_prefix=([83]=C [lower]=C [long]='copy me')
declare -A other_prefix=([83]=F [lower]=F [long]='other')
results=()
for kind in 83 lower long; do
    for total in 200 2000 20000; do
        src="$work/src-$kind-$total"
        fill "$src" 200 "$kind" "${copied_prefix[$kind]}"
        [ "$total" -gt 200 ] && fill "$src" $((total - 200)) "$kind" "${other_prefix[$kind]}"
        results+=("$(measure "out-of-$total-$kind" "$src" "${pattern[$kind]}" empty_dst)")
        rm -rf "$src"
    done
done

# Copied onto folders holding 0, 2,000 and 20,000 long-named files.
fill "$work/src-onto" 200 83 C
fill "$work/held2000" 2000 long held
fill "$work/held20000" 20000 long held
results+=("$(measure "onto-0" "$work/src-onto" '*.*' empty_dst)")
results+=("$(measure "onto-2000" "$work/src-onto" '*.*' held_2000)")
results+=("$(measure "onto-20000" "$work/src-onto" '*.*' held_20000)")

printf '%-20s %10s %8s %10s\n' case ms ratio peak_kib
declare -A base
for line in "${results[@]}"; do
    read -r name ms peak <<<"$line"
    case $name in
    out-of-200-*) base[${name#out-of-200-}]=$ms ;;
    onto-0) base[onto]=$ms ;;
    esac
    case $name in
    onto-*) b=${base[onto]} ;;
    *) b=${base[${name##*-}]} ;;
    esac
    printf '%-20s %10s %8s %10s\n' "$name" "$ms" "$(awk -v a="$ms" -v b="$b" 'BEGIN { printf "%.2f", a / b }')" "$peak"
done
