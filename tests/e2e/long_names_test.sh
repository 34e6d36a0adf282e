#!/usr/bin/env bash
# Long names on images (--long-names), judged by readers written elsewhere: a folder of long,
# mixed-case, accented, 200-character and near-colliding names onto a fresh 1.44M image lists
# exactly in mtools and 7-Zip, comes back whole through mcopy, is sound for fsck.fat, and shows
# every 8.3 name and byte in DOSBox; copied again it replaces each file and adds no entry; a
# restore gives back every name and byte. Names that may not be long names are said and copied
# under their aliases. F2 on an image whose long names mtools wrote leaves no orphan.
source "$E2E_LIB"
source "$(dirname "${BASH_SOURCE[0]}")/fixup_helpers.sh"

for tool in mkfs.fat mcopy mdir fsck.fat 7zz dosbox; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is needed (./run installs it)"; exit 1; }
done
LONG_ENTRIES="$(dirname "${BASH_SOURCE[0]}")/long_entries.py"
slots() { python3 "$LONG_ENTRIES" "$1" | cut -f1; }
sound() { fsck.fat -n "$1" >"$E2E_TMP/fsck" 2>&1 || { cat "$E2E_TMP/fsck" >&2; return 1; }; }

# Each file holds its own host name, so that any reader's bytes tell which file it read.
SRC="$E2E_TMP/src"
mkdir -p "$SRC"
names=("report-2024.txt" "report 2024.txt" "Quarterly Report 2024.docx" "ReadMe.txt" "notes.txt"
    "README.md" "caf$(printf '\xc3\xa9') cr$(printf '\xc3\xa8')me.txt" "$(printf 'n%.0s' {1..196}).txt"
    "UPPER.TXT")
for c in {a..z}; do names+=("longname-$c.txt"); done
for i in 01 02 03 04 05 06 07 08 09 10; do names+=("Samelead $i.txt"); done
for n in "${names[@]}"; do printf '%s' "$n" >"$SRC/$n"; done
sorted() { LC_ALL=C sort | tr '\n' '/'; }
WANT=$(printf '%s\n' "${names[@]}" | sorted)

IMG="$E2E_TMP/a.img"
E2E_LONG_NAMED+=("$IMG")
mkfs.fat --invariant -C "$IMG" 1440 >/dev/null
run_rudivezu "$E2E_TMP/out1" --batch --long-names --drive "A:=$SRC" --drive "B:=$IMG" 'A:*.*' B:
expect_eq "copy status" 0 "$RC"
expect_eq "no line on standard error" "" "$(cat "$E2E_TMP/out1.err")"
check "the copy names the alias written" grep -qF "to B:SAMELE~1.TXT done" "$E2E_TMP/out1"
check "a tenth alias of one stem" grep -qF "to B:SAMEL~10.TXT done" "$E2E_TMP/out1"
expect_eq "mdir lists every host name" "$WANT" \
    "$(mdir -a -b -i "$IMG" :: | sed 's|^::/||' | sorted)"
expect_eq "7-Zip lists every host name" "$WANT" \
    "$(7zz l -slt "$IMG" | sed -n '/^----------$/,$ s/^Path = //p' | sorted)"
check "image sound" sound "$IMG"
mkdir "$E2E_TMP/mout"
mcopy -s -i "$IMG" '::*' "$E2E_TMP/mout/"
check "mcopy gives back every name and byte" diff -r "$SRC" "$E2E_TMP/mout"
# Names kept by the case bits alone take no slots; the others one per 13 units and their entry.
check "lower-case 8.3 names take no long-name slots" \
    bash -c "mdir -i '$IMG' :: | grep -q '^notes    txt  '"

# Copied again, each file is replaced under the same short name and no entry is added.
before=$(slots "$IMG")
run_rudivezu "$E2E_TMP/out2" --batch --long-names --drive "A:=$SRC" --drive "B:=$IMG" 'A:*.*' B:
expect_eq "second copy status" 0 "$RC"
expect_eq "the second copy writes the same 8.3 names" "$(cat "$E2E_TMP/out1")" "$(cat "$E2E_TMP/out2")"
expect_eq "no slot added" "$before" "$(slots "$IMG")"
expect_eq "no file added" "${#names[@]}" "$(mdir -a -b -i "$IMG" :: | wc -l)"
check "image sound after the second copy" sound "$IMG"

# DOSBox sees every 8.3 name and each file's bytes.
DOS="$E2E_TMP/dos"
mkdir -p "$DOS"
{
    printf '[sdl]\noutput=surface\n[autoexec]\nmount c %s\nimgmount a %s -t floppy\n' "$DOS" "$IMG"
    printf 'dir a: > c:\\dir.txt\n'
    i=0
    mdir -i "$IMG" :: | grep -E '^[^ ].{11} +[0-9]+ ' | while read -r line; do
        base=$(printf '%s' "${line:0:8}" | tr a-z A-Z | sed 's/ *$//')
        ext=$(printf '%s' "${line:9:3}" | tr a-z A-Z | sed 's/ *$//')
        i=$((i + 1))
        printf 'type a:\\%s%s > c:\\t%d.out\n' "$base" "${ext:+.$ext}" "$i"
        printf '%-8s %-3s\n' "$base" "$ext" >>"$E2E_TMP/shorts"
    done
    printf 'exit\n'
} >"$E2E_TMP/dosbox.conf"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$E2E_TMP" timeout 60 \
    dosbox -conf "$E2E_TMP/dosbox.conf" -noconsole >/dev/null 2>&1
check "DOSBox wrote its listing" test -s "$DOS/DIR.TXT"
missing=0
while IFS= read -r short; do grep -qF "$short" "$DOS/DIR.TXT" || { echo "no $short" >&2; missing=1; }; done <"$E2E_TMP/shorts"
expect_eq "DOSBox lists every 8.3 name" 0 "$missing"
expect_eq "DOSBox reads every file's bytes" "$WANT" \
    "$(for f in "$DOS"/T*.OUT; do cat "$f"; echo; done | sorted)"

# A restore into an empty folder gives back every host name and byte.
BACK="$E2E_TMP/back"
mkdir -p "$BACK"
run_rudivezu "$E2E_TMP/out3" --batch --long-names --drive "A:=$IMG" --drive "B:=$BACK" 'A:*.*' B:
expect_eq "restore status" 0 "$RC"
check "restore gives back every name and byte" diff -r "$SRC" "$BACK"
# Again: each host file of that exact name is the target, and none is added.
printf 'changed' >"$BACK/notes.txt"
run_rudivezu "$E2E_TMP/out3b" --batch --long-names --drive "A:=$IMG" --drive "B:=$BACK" 'A:*.*' B:
expect_eq "second restore status" 0 "$RC"
check "second restore replaces each file and adds none" diff -r "$SRC" "$BACK"
# From image to image the long names go along.
IMG4="$E2E_TMP/d.img"
E2E_LONG_NAMED+=("$IMG4")
mkfs.fat --invariant -C "$IMG4" 1440 >/dev/null
run_rudivezu "$E2E_TMP/out6" --batch --long-names --drive "A:=$IMG" --drive "B:=$IMG4" 'A:*.*' B:
expect_eq "image to image: status" 0 "$RC"
expect_eq "image to image: every long name" "$WANT" \
    "$(mdir -a -b -i "$IMG4" :: | sed 's|^::/||' | sorted)"

# Names that may not be long names: one line each, the file copied whole under its alias, the
# status unchanged; and without --long-names the same folder takes no slot (lib.sh checks).
BAD="$E2E_TMP/bad"
mkdir -p "$BAD"
printf 'x' >"$BAD/$(printf 'bad\xff.txt')"
printf 'y' >"$BAD/trailing dot."
IMG2="$E2E_TMP/b.img"
mkfs.fat --invariant -C "$IMG2" 1440 >/dev/null
run_rudivezu "$E2E_TMP/out4" --batch --long-names --drive "A:=$BAD" --drive "B:=$IMG2" 'A:*.*' B:
expect_eq "bad names: status" 0 "$RC"
expect_eq "bad names: one line each" 2 "$(grep -c -- '--long-names: ' "$E2E_TMP/out4.err")"
check "bad names: said why" grep -qF "is not valid UTF-8" "$E2E_TMP/out4.err"
expect_eq "bad names: copied under their aliases" "BAD~1.TXT/TRAILI~1/" \
    "$(mdir -a -b -i "$IMG2" :: | sed 's|^::/||' | sorted)"
IMG3="$E2E_TMP/c.img"
mkfs.fat --invariant -C "$IMG3" 1440 >/dev/null
run_rudivezu "$E2E_TMP/out5" --batch --drive "A:=$SRC" --drive "B:=$IMG3" 'A:*.*' B:
expect_eq "without --long-names: status" 0 "$RC"

# A directory with no room for all the entries of a long name is a full directory: 40 names of
# two long-name slots each need 120 entries, more than a 360K root's 112, so the unattended run
# spans; the 38th finds one free entry on the first image and goes onto the second.
FULL="$E2E_TMP/full"
SERIES="$E2E_TMP/series"
mkdir -p "$FULL" "$SERIES"
for i in $(seq -w 1 40); do printf '%s' "$i" >"$FULL/Report number $i.txt"; done
run_rudivezu "$E2E_TMP/out6" --batch --long-names --drive "A:=$FULL" \
    --series "B:=$SERIES/D%02d.IMG" --media-size B:=360K 'A:*.*' B:
E2E_LONG_NAMED+=("$SERIES/D01.IMG" "$SERIES/D02.IMG")
expect_eq "full by long-name slots: status" 0 "$RC"
expect_eq "full by long-name slots: standard error" "" "$(cat "$E2E_TMP/out6.err")"
expect_eq "full by long-name slots: every file copied" "40 Files Copied" "$(tail -n 1 "$E2E_TMP/out6")"
expect_eq "full by long-name slots: two images" "D01.IMG D02.IMG" "$(ls "$SERIES" | xargs)"
expect_eq "full by long-name slots: files per image" "37 3" \
    "$(for i in "$SERIES"/*.IMG; do mdir -b -i "$i" :: | wc -l; done | xargs)"
expect_eq "full by long-name slots: every long name" "$(ls "$FULL" | sorted)" \
    "$(for i in "$SERIES"/*.IMG; do mdir -a -b -i "$i" ::; done | sed 's|^::/||' | sorted)"
for i in "$SERIES"/*.IMG; do check "full by long-name slots: $(basename "$i") sound" sound "$i"; done

# A root whose free entries lie one by one holds no long name: 16 entries, every other one free,
# gives 8 free slots but no run of 3, so two long-named files span onto the series' next image.
FRAG="$E2E_TMP/frag"
FSER="$E2E_TMP/frag-series"
mkdir -p "$FRAG" "$FSER"
mformat -i "$FSER/D01.IMG" -C -f 160 -r 1 :: >/dev/null
for i in $(seq -w 1 16); do
    printf '%s' "$i" >"$E2E_TMP/F$i.DAT"
    mcopy -i "$FSER/D01.IMG" "$E2E_TMP/F$i.DAT" ::
done
for i in $(seq -w 1 2 16); do mdel -i "$FSER/D01.IMG" "::F$i.DAT"; done
printf 'one' >"$FRAG/Long Name One.txt"
printf 'two' >"$FRAG/Long Name Two.txt"
run_rudivezu "$E2E_TMP/out11" --batch --long-names --drive "A:=$FRAG" \
    --series "B:=$FSER/D%02d.IMG" --media-size B:=160K 'A:*.*' B:
E2E_LONG_NAMED+=("$FSER/D01.IMG" "$FSER/D02.IMG")
expect_eq "scattered free entries: status" 0 "$RC"
expect_eq "scattered free entries: every file copied" "2 Files Copied" "$(tail -n 1 "$E2E_TMP/out11")"
expect_eq "scattered free entries: onto the second image" "Long Name One.txt/Long Name Two.txt/" \
    "$(mdir -a -b -i "$FSER/D02.IMG" :: 2>/dev/null | sed 's|^::/||' | sorted)"
for i in "$FSER"/*.IMG; do check "scattered free entries: $(basename "$i") sound" sound "$i"; done

# Trees: each directory made on an image from a long or lower-case host name keeps that name,
# beside an alias free in its directory (another long-named directory took SUBDIR~1 first); a
# second run finds it by its long name; a restore makes host directories under their long names,
# and the round trip gives the tree back.
TREE="$E2E_TMP/tree"
OTHER="$E2E_TMP/other"
mkdir -p "$TREE/Sub Dir/Deeper Level" "$TREE/docs" "$TREE/PLAIN" "$OTHER/Sub Dirt"
printf 'a' >"$TREE/Top File.txt"
printf 'b' >"$TREE/Sub Dir/Inner Name.txt"
printf 'c' >"$TREE/Sub Dir/Deeper Level/x.txt"
printf 'd' >"$TREE/docs/readme.txt"
printf 'e' >"$TREE/PLAIN/F.TXT"
printf 'z' >"$OTHER/Sub Dirt/z.txt"
find "$TREE" -mindepth 1 -type d -exec touch -d @1700000000 {} +
TIMG="$E2E_TMP/tree.img"
E2E_LONG_NAMED+=("$TIMG")
mkfs.fat --invariant -C "$TIMG" 1440 >/dev/null
run_rudivezu "$E2E_TMP/out7" --batch --long-names --recursive --drive "A:=$OTHER" --drive "B:=$TIMG" \
    'A:*.*' 'B:\'
for run in 1 2; do
    run_rudivezu "$E2E_TMP/out8.$run" --batch --long-names --recursive --drive "A:=$TREE" \
        --drive "B:=$TIMG" 'A:*.*' 'B:\'
    expect_eq "tree onto an image, run $run: status" 0 "$RC"
    expect_eq "tree onto an image, run $run: standard error" "" "$(cat "$E2E_TMP/out8.$run.err")"
done
check "tree: files go through the directory's own alias" \
    grep -qF "to B:\SUBDIR~2\DEEPER~1\X.TXT done" "$E2E_TMP/out8.2"
paths() { find "$@" -mindepth 1 \( -type d -printf '::/%P/\n' \) -o -printf '::/%P\n'; }
expect_eq "tree: mdir finds every directory and file once, by its long name" \
    "$(paths "$TREE" "$OTHER" | sorted)" "$(mdir -/ -a -b -i "$TIMG" :: | sorted)"
check "tree: image sound" sound "$TIMG"
BACK="$E2E_TMP/treeback"
mkdir -p "$BACK"
run_rudivezu "$E2E_TMP/out9" --batch --long-names --recursive --drive "A:=$TIMG" --drive "B:=$BACK" \
    'A:*.*' 'B:\'
expect_eq "tree restored: status" 0 "$RC"
rm -r "$BACK/Sub Dirt"
check "tree restored: diff -r finds no difference" diff -r "$TREE" "$BACK"
expect_eq "tree restored: directories dated as their sources" \
    "$(find "$TREE" -mindepth 1 -type d -printf '%P %Ts\n' | sort)" \
    "$(find "$BACK" -mindepth 1 -type d -printf '%P %Ts\n' | sort)"

# Host directories whose names differ in case alone: the first keeps its long name, the other
# is said and made under its alias, so that neither's files go into the other's copy.
TWINS="$E2E_TMP/twins"
mkdir -p "$TWINS/Docs" "$TWINS/docs"
printf '1' >"$TWINS/Docs/a.txt"
printf '2' >"$TWINS/docs/a.txt"
TWIMG="$E2E_TMP/twins.img"
E2E_LONG_NAMED+=("$TWIMG")
mkfs.fat --invariant -C "$TWIMG" 1440 >/dev/null
run_rudivezu "$E2E_TMP/out10" --batch --long-names --recursive --drive "A:=$TWINS" \
    --drive "B:=$TWIMG" 'A:*.*' 'B:\'
expect_eq "case twins: status" 0 "$RC"
check "case twins: the second said" grep -qF "'docs': its long name differs in case alone" \
    "$E2E_TMP/out10.err"
expect_eq "case twins: both files kept" "12" \
    "$(mtype -i "$TWIMG" ::/Docs/a.txt)$(mtype -i "$TWIMG" ::/DOCS~1/a.txt)"
check "case twins: image sound" sound "$TWIMG"

# A directory whose name differs in case alone from a file's beside it is made under its alias,
# said in one line, and its files go into it.
CASEF="$E2E_TMP/casefile"
mkdir -p "$CASEF/Docs"
printf 'f' >"$CASEF/DOCS"
printf 'i' >"$CASEF/Docs/IN.TXT"
CFIMG="$E2E_TMP/casefile.img"
mkfs.fat --invariant -C "$CFIMG" 1440 >/dev/null
run_rudivezu "$E2E_TMP/out11" --batch --long-names --recursive --drive "A:=$CASEF" \
    --drive "B:=$CFIMG" 'A:*.*' 'B:\'
expect_eq "directory beside a file of its name: status" 0 "$RC"
expect_eq "directory beside a file of its name: one line" 1 \
    "$(grep -c "'Docs': its long name differs in case alone" "$E2E_TMP/out11.err")"
expect_eq "directory beside a file of its name: under its alias" \
    "::/DOCS/::/DOCS~1//::/DOCS~1/IN.TXT/" \
    "$(mdir -/ -a -b -i "$CFIMG" :: | sorted)"
check "directory beside a file of its name: image sound" sound "$CFIMG"

# F2 in the destination manager on an image whose long names mtools wrote: the file's slots go
# with it, and fsck.fat and mdir find no orphan.
fresh_drives
source_files 2 100000
B="$E2E_TMP/f2.img"
E2E_LONG_NAMED+=("$B")
mkfs.fat --invariant -C "$B" 360 >/dev/null
head -c 150000 /dev/urandom >"$E2E_TMP/Long Name One.txt"
head -c 150000 /dev/urandom >"$E2E_TMP/Long Name Two.txt"
mcopy -i "$B" "$E2E_TMP/Long Name One.txt" "$E2E_TMP/Long Name Two.txt" ::
expect_eq "mtools wrote two long names" 4 "$(slots "$B")"
launch 'A:*.DAT' B:
check "menu opens" wait_menu
tmux_keys 2
check "manager lists the long-named files" wait_text "LONGNA~2.TXT"
one_long_left() { [ "$(mdir -a -b -i "$B" :: 2>/dev/null | grep -c 'Long Name')" = 1 ]; }
tmux_keys Right F2
check "F2 deletes one long-named file" poll "$DEADLINE" one_long_left
tmux_keys Escape
check "menu after the manager" wait_text "Rudivezu Menu"
tmux_keys 4
finished "F2 on a long-named file"
expect_eq "F2: status" 0 "$RC"
expect_eq "F2: the other long name stays, no orphan" "F1.DAT/F2.DAT/Long Name/" \
    "$(mdir -a -b -i "$B" :: | sed 's|^::/||; s/ One.txt$//; s/ Two.txt$//' | sorted)"
expect_eq "F2: its two slots went with it" 2 "$(slots "$B")"
check "F2: image sound" sound "$B"

e2e_finish
