#!/usr/bin/env bash
# The copier on drives that are FAT disk images: every naming plan onto 360K and 1.44M images
# (and from one), hidden, system and label entries never copied, a copy that fills the disk part
# way or its root directory's entries, copies cut off by a signal, and bad mounts. Every image written is checked with fsck.fat
# and read back with mtools.
source "$E2E_LIB"

for tool in mkfs.fat mcopy mdir mtype fsck.fat; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is needed"; exit 0; }
done

A="$E2E_TMP/a"
IMG="$E2E_TMP/b.img"

new_image() { # new_image PATH KIB [MKFS OPTIONS...]
    local path=$1 kib=$2
    shift 2
    rm -f "$path"
    mkfs.fat --invariant "$@" -C "$path" "$kib" >/dev/null
}

put() { # put IMAGE DOS_NAME TEXT
    printf '%s' "$3" >"$E2E_TMP/put.tmp"
    mcopy -o -i "$1" "$E2E_TMP/put.tmp" "::$2"
}

image_contents() { # image_contents IMAGE: "NAME=CONTENT" for every file of its root, sorted
    local f
    for f in $(mdir -b -i "$1" :: | sed 's|^::/||' | sort); do
        printf '%s=%s\n' "$f" "$(mtype -i "$1" "::$f")"
    done
}

# sound IMAGE [lost]: fsck.fat finds nothing wrong; with "lost", unused clusters still allocated
# (what a copy cut off may leave) are allowed.
sound() {
    local out rc=0
    out=$(fsck.fat -n "$1" 2>&1) || rc=$?
    [ "$rc" -eq 0 ] && return 0
    if [ "${2:-}" = lost ] && ! grep -v -e '^fsck.fat' -e '^$' -e '^Reclaimed ' \
        -e 'Leaving filesystem unchanged' -e ' files, ' <<<"$out" | grep -q .; then
        return 0
    fi
    echo "$out" >&2
    return 1
}

copy() { # copy ARGS...: the copier with A: and the image B: mounted, A: current; OUT and RC
    run_rudivezu "$E2E_TMP/out" --drive "A:=$SOURCE" --drive "B:=$IMG" --current A: "$@"
    OUT=$(cat "$E2E_TMP/out"; echo x)
    OUT=${OUT%x}
}

fresh() { # fresh KIB: the standard source files, on a host directory or (SOURCE_IMAGE=1) an image
    rm -rf "$A"
    mkdir -p "$A"
    printf 'readme' >"$A/README"
    printf 'letter' >"$A/LETTER.TXT"
    printf 'b' >"$A/B.TXT"
    printf 'c' >"$A/C.TXT"
    SOURCE=$A
    if [ "${SOURCE_IMAGE:-0}" = 1 ]; then
        SOURCE="$E2E_TMP/a.img"
        new_image "$SOURCE" 1440
        mcopy -i "$SOURCE" "$A"/* ::
    fi
    new_image "$IMG" "$1"
    put "$IMG" B.TXT 'old:'
}

# The naming plans, onto both diskette sizes; the 1.44M round reads its sources from an image.
for round in "360 0" "1440 1"; do
    read -r kib SOURCE_IMAGE <<<"$round"
    while IFS='|' read -r what args expected; do
        what="$kib K: $what"
        fresh "$kib"
        set -f # the patterns are the copier's, not the shell's
        # shellcheck disable=SC2086
        copy $args
        set +f
        expect_eq "$what: status" 0 "$RC"
        expect_eq "$what: files" "$(printf '%b' "$expected")" "$(image_contents "$IMG")"
        check "$what: image sound" sound "$IMG"
    done <<'CASES'
own names|A:*.TXT B:|B.TXT=b\nC.TXT=c\nLETTER.TXT=letter
pattern names *.BAK|A:*.* B:*.BAK|B.BAK=b\nB.TXT=old:\nC.BAK=c\nLETTER.BAK=letter\nREADME.BAK=readme
pattern names *|A:*.TXT B:*|B=b\nB.TXT=old:\nC=c\nLETTER=letter
one plain target|A:*.TXT B:ALL.TXT|ALL.TXT=bcletter\nB.TXT=old:
joined under the first name|A:C.TXT +LETTER.TXT +B.TXT B:|B.TXT=old:bcletter
joined under a pattern name|A:C.TXT +B.TXT B:ALLTOGETHER.TXT|ALLTOGET.TXT=bc\nB.TXT=old:
CASES
done
SOURCE_IMAGE=0

# The output of a copy onto an image reads as onto any drive.
fresh 360
copy 'A:*.TXT' 'B:\'
expect_eq "output" $'\ncopy from A:B.TXT to B:\\B.TXT done\ncopy from A:C.TXT to B:\\C.TXT done\ncopy from A:LETTER.TXT to B:\\LETTER.TXT done\n3 Files Copied\n' "$OUT"

# Hidden, system and label entries, and directories, are never listed, so never copied.
new_image "$E2E_TMP/src.img" 1440 -n SOURCEDISK
for f in N.TXT H.TXT S.TXT R.TXT; do put "$E2E_TMP/src.img" "$f" "$f"; done
mmd -i "$E2E_TMP/src.img" ::D.TXT
mattrib -i "$E2E_TMP/src.img" +h ::H.TXT
mattrib -i "$E2E_TMP/src.img" +s ::S.TXT
mattrib -i "$E2E_TMP/src.img" +r ::R.TXT
rm -rf "$E2E_TMP/out.d" && mkdir -p "$E2E_TMP/out.d"
run_rudivezu "$E2E_TMP/out" --drive "A:=$E2E_TMP/src.img" --drive "B:=$E2E_TMP/out.d" --current B: 'A:*.*'
expect_eq "attributes: status" 0 "$RC"
expect_eq "attributes: only normal and read-only files" "N.TXT R.TXT" "$(ls "$E2E_TMP/out.d" | xargs)"
run_rudivezu "$E2E_TMP/out" --drive "A:=$E2E_TMP/src.img" --drive "B:=$E2E_TMP/out.d" --current B: 'A:SOURCEDI.SK'
expect_eq "attributes: the label is no file" 1 "$RC"

# A copy that fills the disk part way: 200 files of 1500 bytes fit by their bytes, but each takes
# two 1K clusters. The files that fit are whole, the next one holds what fitted, later ones are
# empty until the directory's last cluster is full and cannot grow; every one is tried, and the
# image stays sound.
rm -rf "$A" && mkdir -p "$A"
for ((i = 1; i <= 200; i++)); do head -c 1500 /dev/urandom >"$A/F$i.DAT"; done
new_image "$IMG" 360
mmd -i "$IMG" ::SUB
SOURCE=$A
copy 'A:*.DAT' 'B:\SUB'
expect_eq "full: status" 0 "$RC"
done_count=$(grep -c ' done$' <<<"$OUT")
failed=$(grep -c '^Error writing B:\\SUB\\' <<<"$OUT")
unopened=$(grep -c '^Unable to open output file B:\\SUB\\' <<<"$OUT")
expect_eq "full: every file tried" 200 "$((done_count + failed + unopened))"
check "full: writes failed" test "$failed" -gt 0
check "full: the directory could not grow" test "$unopened" -gt 0
expect_eq "full: count" "$done_count Files Copied" "$(tail -n 1 <<<"${OUT%$'\n'}")"
check "full: image sound" sound "$IMG"
expect_eq "full: no cluster left" "0" "$(mdir -i "$IMG" ::SUB | awk '/bytes free/ {gsub(/[^0-9]/, ""); print}')"
prefixes=0
for f in $(mdir -b -i "$IMG" ::SUB | sed 's|^::/SUB/||'); do
    mtype -i "$IMG" "::SUB/$f" >"$E2E_TMP/got"
    size=$(stat -c %s "$E2E_TMP/got")
    if cmp -s "$E2E_TMP/got" <(head -c "$size" "$A/$f"); then prefixes=$((prefixes + 1)); fi
    if grep -q "to B:\\\\SUB\\\\$f done" <<<"$OUT"; then
        check "full: $f whole" cmp -s "$E2E_TMP/got" "$A/$f"
    fi
done
expect_eq "full: every target a prefix of its source" "$((done_count + failed))" "$prefixes"
check "full: the full directory said at the end" \
    grep -qx 'rudivezu: B:\\SUB is full: its directory holds [0-9]* entries' "$E2E_TMP/out.err"

# A root of 112 entries: a job that fits by bytes copies 112 files and cannot open the rest, as
# the old machine did, and the end of the run says why on standard error.
rm -rf "$A" && mkdir -p "$A"
for i in $(seq -w 1 150); do echo "$i" >"$A/A$i.TXT"; done
new_image "$IMG" 360
copy 'A:*.TXT' B:
expect_eq "full root: status" 0 "$RC"
expect_eq "full root: copied" 112 "$(grep -c ' done$' <<<"$OUT")"
expect_eq "full root: the rest cannot be opened" 38 "$(grep -c '^Unable to open output file B:A' <<<"$OUT")"
expect_eq "full root: said at the end" 'rudivezu: B:\ is full: its directory holds 112 entries' \
    "$(cat "$E2E_TMP/out.err")"
check "full root: image sound" sound "$IMG"

# Copies cut off by a signal at different moments leave at most lost clusters, and every file
# on the image is a prefix of its source; a FAT16 disk, so that the copy lasts long enough.
rm -rf "$A" && mkdir -p "$A"
for ((i = 1; i <= 200; i++)); do head -c 60000 /dev/urandom >"$A/F$i.DAT"; done
# The root directory and a subdirectory, whose entries lie among the data.
for dir in '' SUB/; do
    for delay in 0.003 0.008 0.015 0.025; do
        what="cut off in ::/$dir after ${delay}s"
        new_image "$IMG" 16384
        if [ -n "$dir" ]; then mmd -i "$IMG" "::${dir%/}"; fi
        "$RUDIVEZU" --drive "A:=$A" --drive "B:=$IMG" --current A: 'A:*.DAT' "B:\\${dir%/}" \
            >/dev/null 2>&1 </dev/null &
        pid=$!
        sleep "$delay" # a moment picked at random on purpose, not a wait for an event
        kill -TERM "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        check "$what: image sound" sound "$IMG" lost
        bad=0
        for f in $(mdir -b -i "$IMG" "::$dir" | sed 's|^::/||; s|^SUB/||' | grep -v '/$'); do
            mtype -i "$IMG" "::$dir$f" >"$E2E_TMP/got"
            cmp -s "$E2E_TMP/got" <(head -c "$(stat -c %s "$E2E_TMP/got")" "$A/$f") || bad=$((bad + 1))
        done
        expect_eq "$what: files are prefixes" 0 "$bad"
    done
done

# Bad mounts end the run with status 2 and one line; an image's size is its own.
printf 'not a disk' >"$E2E_TMP/text.img"
new_image "$E2E_TMP/fat32.img" 40000 -F 32
for bad in text.img fat32.img; do
    run_rudivezu "$E2E_TMP/out" --drive "B:=$E2E_TMP/$bad" 'B:*.*'
    expect_eq "mount $bad: status" 2 "$RC"
    expect_eq "mount $bad: one line" 1 "$(wc -l <"$E2E_TMP/out.err")"
    check "mount $bad: says why" grep -q 'not a FAT12 or FAT16 disk image' "$E2E_TMP/out.err"
done
new_image "$IMG" 360
run_rudivezu "$E2E_TMP/out" --drive "B:=$IMG" --capacity B:=1440K 'B:*.*'
expect_eq "capacity on an image: status" 2 "$RC"
check "capacity on an image: says why" grep -q -- '--capacity: drive B: is a disk image' "$E2E_TMP/out.err"

e2e_finish
