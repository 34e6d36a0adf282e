#!/usr/bin/env bash
# --pack: a --batch job onto a new series planned onto as few disks as first-fit decreasing makes,
# each disk's files copied in name order; never more disks than name order, and the same run as
# without --pack where packing gains nothing. Every image is read back with mtools and fsck.fat.
# --pack without --batch or without a series of new media is refused before anything is copied.
source "$E2E_LIB"

for tool in mkfs.fat mdir mtype fsck.fat; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is needed"; exit 0; }
done
RUDIVEZU=$(realpath "$RUDIVEZU")
cd "$E2E_TMP" || exit 1

# series DIR [OPTION...]: the job A:*.* onto new images DIR/D1.IMG, D2.IMG, ... of 160K (or
# $SIZE, named .$EXT); OUT, RC.
series() {
    local dir=$1
    shift
    rm -rf "$dir" && mkdir -p "$dir"
    run_rudivezu out "$@" --batch --drive A:=a --series "B:=$dir/D%d.${EXT:-IMG}" \
        --media-size "B:=${SIZE:-160K}" 'A:*.*' B:
    OUT=$(cat out)
}

# whole DIR: every file of a/ is on exactly one image of DIR, byte for byte, and each image sound.
whole() {
    local f img found
    for img in "$1"/*; do fsck.fat -n "$img" >/dev/null 2>&1 || return 1; done
    for f in a/*; do
        found=0
        for img in "$1"/*; do
            if mtype -i "$img" "::${f#a/}" 2>/dev/null | cmp -s - "$f"; then found=$((found + 1)); fi
        done
        [ "$found" -eq 1 ] || { echo "$f is on $found images" >&2; return 1; }
    done
}

# A 160K image has 160,256 bytes free. A large file early leaves most of a disk empty in name
# order (4 disks); packed, 3.
mkdir a
for f in A:60 B:100 C:60 D:90 E:50; do head -c $((${f#*:} * 1024)) /dev/urandom >"a/${f%:*}.DAT"; done
series plain
expect_eq "name order: four disks" 4 "$(ls plain | wc -l)"
series packed --pack
expect_eq "packed: status" 0 "$RC"
expect_eq "packed: three disks" 3 "$(ls packed | wc -l)"
check "packed: every file whole on one image" whole packed
expect_eq "packed: each disk's files in name order" "B.DAT E.DAT|A.DAT D.DAT|C.DAT" \
    "$(for i in 1 2 3; do mdir -b -i "packed/D$i.IMG" | sed 's|^::/||' | paste -sd' '; done | paste -sd'|')"
expect_eq "packed: Need for every file, Next disk where the plan changes" \
    "$(printf '%s\n' '' 'Need 102400 have 160256' 'copy from A:B.DAT to B:B.DAT done' \
        'Need 51200 have 57856' 'copy from A:E.DAT to B:E.DAT done' 'Next disk: B: D2.IMG' \
        'Need 61440 have 160256' 'copy from A:A.DAT to B:A.DAT done' 'Need 92160 have 98816' \
        'copy from A:D.DAT to B:D.DAT done' 'Next disk: B: D3.IMG' 'Need 61440 have 160256' \
        'copy from A:C.DAT to B:C.DAT done')
5 Files Copied" "$OUT"

# Where packing gains nothing, the run is the one without --pack.
rm a/*
for f in A:80 B:80 C:80; do head -c $((${f#*:} * 1024)) /dev/urandom >"a/${f%:*}.DAT"; done
series plain
want=$OUT
series packed --pack
expect_eq "no gain: the same run as name order" "$want" "$OUT"

# Disks whose clusters are larger than the 512 bytes that an empty disk's free-space figures
# count in (720K: clusters of two sectors; 1232K: sectors of 1,024 bytes) pack as well: a large
# file, a small one, a large one, a small one take 4 disks in name order and 3 packed.
for disk in 720K:IMG:700 1232K:HDM:1200; do
    IFS=: read -r size ext large <<<"$disk"
    rm a/*
    for f in A:$large B:100 C:$large D:100; do
        head -c $((${f#*:} * 1000)) /dev/urandom >"a/${f%:*}.DAT"
    done
    SIZE=$size EXT=$ext series plain
    expect_eq "$size: name order: four disks" 4 "$(ls plain | wc -l)"
    SIZE=$size EXT=$ext series packed --pack
    expect_eq "$size packed: three disks" 3 "$(ls packed | wc -l)"
    check "$size packed: every file whole on one image" whole packed
done

# Mixed sizes at random: never more disks than name order, and every file whole.
for seed in 1 2 3 4; do
    rm a/*
    RANDOM=$seed
    for ((i = 0; i < 14; i++)); do
        head -c $(((RANDOM % 120 + 1) * 1000)) /dev/urandom >"a/F$(printf %02d $i).DAT"
    done
    series plain
    series packed --pack
    check "seed $seed: packed never needs more disks ($(ls packed | wc -l) vs $(ls plain | wc -l))" \
        test "$(ls packed | wc -l)" -le "$(ls plain | wc -l)"
    check "seed $seed: every file whole on one image" whole packed
done

# Onto media whose clusters are larger than a sector, and into a subdirectory that each disk
# must be given (a cluster of its own): the plan counts as the disks do. A 360K disk has 354
# clusters of 1 KiB, a 1.68M one 838 of 2 KiB. Sizes in KiB, in name order; the packed plan fills
# each disk to its last cluster.
tree_series() { # tree_series MEDIA DIR [OPTION...]: the tree t/ onto new images DIR/D%d.IMG
    local media=$1 dir=$2
    shift 2
    rm -rf "$dir" && mkdir -p "$dir"
    run_rudivezu out "$@" --batch --recursive --drive A:=t --series "B:=$dir/D%d.IMG" \
        --media-size "B:=$media" 'A:*.*' B:
}
# on_images DIR: every file of t/ is on exactly one image of DIR, each image sound.
on_images() {
    local f img found
    for img in "$1"/*.IMG; do fsck.fat -n "$img" >/dev/null 2>&1 || return 1; done
    while IFS= read -r f; do
        found=0
        for img in "$1"/*.IMG; do
            if mtype -i "$img" "::${f#t/}" 2>/dev/null | cmp -s - "$f"; then found=$((found + 1)); fi
        done
        [ "$found" -eq 1 ] || { echo "$f is on $found images" >&2; return 1; }
    done < <(find t -type f)
}
while IFS='|' read -r media dir sizes plain packed; do
    rm -rf t && mkdir -p "t/$dir"
    n=0
    for k in $sizes; do head -c $((k * 1024)) /dev/urandom >"t/$dir/F$n.DAT" && n=$((n + 1)); done
    what="$media into '$dir' of $sizes"
    tree_series "$media" plain
    expect_eq "$what: name order" "$plain" "$(ls plain | wc -l)"
    tree_series "$media" packed --pack
    expect_eq "$what: packed" "$packed" "$(ls packed | wc -l)"
    check "$what: every file whole on one image" on_images packed
done <<'CASES'
360K|.|200 200 150 150 3|3|2
360K|SUB|200 200 153 153|3|2
1680K|SUB|1000 1000 674 674|3|2
1680K|.|1000 1000 676 676|3|2
CASES
# Mixed sizes at random in a subdirectory of 360K disks: never more disks than name order.
for seed in 2 5 8; do
    rm -rf t && mkdir -p t/SUB
    RANDOM=$seed
    for ((i = 0; i < 16; i++)); do
        head -c $(((RANDOM % 300 + 1) * 1000)) /dev/urandom >"t/SUB/F$(printf %02d $i).DAT"
    done
    tree_series 360K plain
    tree_series 360K packed --pack
    check "360K seed $seed: packed never needs more disks ($(ls packed | wc -l) vs $(ls plain | wc -l))" \
        test "$(ls packed | wc -l)" -le "$(ls plain | wc -l)"
    check "360K seed $seed: every file whole on one image" on_images packed
done

# Refused before anything is copied: one line (after the line for a medium used as it is),
# status 2.
while IFS='|' read -r what line; do
    rm -rf s old && mkdir -p s b old && mkfs.fat -C old/D1.IMG 160 >/dev/null
    case $what in
    attended) run_rudivezu out --pack --drive A:=a --series 'B:=s/D%d.IMG' --media-size B:=160K 'A:*.*' B: ;;
    no-series) run_rudivezu out --pack --batch --drive A:=a --drive B:=b 'A:*.*' B: ;;
    old-media) run_rudivezu out --pack --batch --drive A:=a --series 'B:=old/D%d.IMG' --media-size B:=160K 'A:*.*' B: ;;
    esac
    expect_eq "$what: status" 2 "$RC"
    expect_eq "$what: the lines" "$(printf '%b' "$line")" "$(cat out.err)"
    expect_eq "$what: nothing copied" "" "$(cat out)"
done <<'CASES'
attended|rudivezu: --pack: needs --batch
no-series|rudivezu: --pack: needs an A: or B: --series pattern whose first medium this run makes
old-media|rudivezu: B: 'old/D1.IMG' exists already and is used as it is, not made anew\nrudivezu: --pack: needs an A: or B: --series pattern whose first medium this run makes
CASES

# With --long-names each of 22 empty files takes three root entries: the first disk's 64 hold
# B.DAT, E.DAT and 20 of them, and the plan puts the other two on the second, still three disks.
rm -f a/*
for f in A:60 B:100 C:60 D:90 E:50; do head -c $((${f#*:} * 1024)) /dev/urandom >"a/${f%:*}.DAT"; done
for i in $(seq -w 1 22); do : >"a/small file $i.txt"; done
series long --pack --long-names
expect_eq "long names packed: status" 0 "$RC"
expect_eq "long names packed: three disks" 3 "$(ls long | wc -l)"
E2E_LONG_NAMED+=("$E2E_TMP"/long/D{1,2,3}.IMG)
for i in long/*.IMG; do check "long names packed: $i sound" fsck.fat -n "$i"; done
expect_eq "long names packed: each long name once" "$(ls a | LC_ALL=C sort | xargs)" \
    "$(for i in long/*.IMG; do mdir -b -i "$i" ::; done | sed 's|^::/||' | LC_ALL=C sort | xargs)"
expect_eq "long names packed: files per disk" "22 4 1" \
    "$(for i in 1 2 3; do mdir -b -i "long/D$i.IMG" | wc -l; done | xargs)"

e2e_finish
