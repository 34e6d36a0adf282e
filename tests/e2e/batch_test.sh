#!/usr/bin/env bash
# Runs with no one at the keyboard (--batch), with no terminal (setsid) and in one: a job that
# does not fit spans the images that the changer makes, each new disk said on a line of its own,
# every image sound; a file larger than an empty disk, or any other that is not whole on the
# destination, gives status 3 (an interactive run keeps 0); a job that no series can take, and
# the end of a list of disks, end the run with one line and status 1; never a window or a wait.
source "$E2E_LIB"
source "$(dirname "${BASH_SOURCE[0]}")/fixup_helpers.sh"

for tool in setsid fsck.fat mtype mdir; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is needed"; exit 0; }
done

images_sound() { # images_sound DIR: every image in DIR passes fsck.fat -n
    local img ok=0
    for img in "$1"/*.IMG; do fsck.fat -n "$img" >/dev/null 2>&1 || { echo "unsound: $img" >&2; ok=1; }; done
    return $ok
}

# --- Twelve files over 360K images made as they are needed ---------------------------------
fresh_drives
source_files 12 100000
S="$E2E_TMP/series"
mkdir -p "$S"
unattended "$E2E_TMP/span.out" --batch --drive "A:=$A" --series "B:=$S/D%02d.IMG" \
    --media-size B:=360K 'A:*.DAT' B:
expect_eq "span: status" 0 "$RC"
expect_eq "span: standard error" "" "$(cat "$E2E_TMP/span.out.err")"
expect_eq "span: four images" "D01.IMG D02.IMG D03.IMG D04.IMG" "$(ls "$S" | xargs)"
# Three files of 100000 bytes fill a 360K image (362496 bytes free); the fourth asks for a disk.
expect_eq "span: the first disk change" "
Need 100000 have 362496
copy from A:F1.DAT to B:F1.DAT done
Need 100000 have 262144
copy from A:F10.DAT to B:F10.DAT done
Need 100000 have 161792
copy from A:F11.DAT to B:F11.DAT done
Need 100000 have 61440
Next disk: B: D02.IMG
Need 100000 have 362496
copy from A:F12.DAT to B:F12.DAT done" "$(head -n 11 "$E2E_TMP/span.out")"
expect_eq "span: the disks said" "Next disk: B: D02.IMG|Next disk: B: D03.IMG|Next disk: B: D04.IMG|" \
    "$(grep '^Next disk' "$E2E_TMP/span.out" | tr '\n' '|')"
expect_eq "span: count" "12 Files Copied" "$(tail -n 1 "$E2E_TMP/span.out")"
# A destination that names no drive is on the current one, and the disk line names that drive.
S2="$E2E_TMP/series-current"
mkdir -p "$S2"
unattended "$E2E_TMP/current.out" --batch --drive "A:=$A" --series "B:=$S2/D%02d.IMG" \
    --media-size B:=360K --current B: 'A:*.DAT'
expect_eq "span onto the current drive: status" 0 "$RC"
expect_eq "span onto the current drive: the disks said" \
    "Next disk: B: D02.IMG|Next disk: B: D03.IMG|Next disk: B: D04.IMG|" \
    "$(grep '^Next disk' "$E2E_TMP/current.out" | tr '\n' '|')"
check "span: no prompt" test -z "$(grep -e 'Put a new disk' -e 'Hit any key' "$E2E_TMP/span.out")"
check "span: every image sound" images_sound "$S"
for img in "$S"/*.IMG; do
    for f in $(mdir -b -i "$img" :: | sed 's|^::/||'); do
        check "span: $f on $(basename "$img") whole" cmp -s "$A/$f" <(mtype -i "$img" "::$f")
    done
done
expect_eq "span: every file on some disk" 12 \
    "$(for img in "$S"/*.IMG; do mdir -b -i "$img" ::; done | wc -l)"

# --- A file larger than an empty disk: reported, skipped, status 3 --------------------------
head -c 400000 /dev/urandom >"$A/BIG.DAT"
rm -rf "$S" && mkdir -p "$S"
unattended "$E2E_TMP/big.out" --batch --drive "A:=$A" --series "B:=$S/D%02d.IMG" \
    --media-size B:=360K 'A:*.DAT' B:
expect_eq "too large: status" 3 "$RC"
check "too large: reported" grep -qx 'A:BIG.DAT does not fit on an empty disk' "$E2E_TMP/big.out"
expect_eq "too large: the others copied" "12 Files Copied" "$(tail -n 1 "$E2E_TMP/big.out")"
expect_eq "too large: named at the end" \
    "rudivezu: not copied whole: A:BIG.DAT: larger than an empty disk" "$(cat "$E2E_TMP/big.out.err")"
check "too large: every image sound" images_sound "$S"
rm "$A/BIG.DAT"

# --- Status 3 for any file not whole; interactive runs keep 0 ---------------------------------
fresh_drives
source_files 3 1000
mkdir "$B/F2.DAT" # a directory where a target should go: that target cannot be opened
unattended "$E2E_TMP/part.out" --batch --drive "A:=$A" --drive "B:=$B" 'A:*.DAT' B:
expect_eq "not whole: status" 3 "$RC"
check "not whole: reported" grep -qx 'Unable to open output file B:F2.DAT' "$E2E_TMP/part.out"
expect_eq "not whole: named at the end" "rudivezu: not copied whole: A:F2.DAT: cannot be opened" \
    "$(cat "$E2E_TMP/part.out.err")"
unattended "$E2E_TMP/part2.out" --drive "A:=$A" --drive "B:=$B" 'A:*.DAT' B:
expect_eq "not whole, interactive: status" 0 "$RC"
expect_eq "not whole, interactive: the same output" "$(cat "$E2E_TMP/part.out")" \
    "$(cat "$E2E_TMP/part2.out")"
expect_eq "not whole, interactive: nothing named" "" "$(cat "$E2E_TMP/part2.out.err")"
rmdir "$B/F2.DAT"
unattended "$E2E_TMP/whole.out" --batch --drive "A:=$A" --drive "B:=$B" 'A:*.DAT' B:
expect_eq "all whole: status" 0 "$RC"
# A join that would read its own emptied target copies none of its files.
unattended "$E2E_TMP/self.out" --batch --drive "A:=$A" 'A:*.DAT' A:F1.DAT
expect_eq "onto itself: status" 3 "$RC"
expect_eq "onto itself: every file of the join named" "rudivezu: not copied whole: A:F1.DAT: copy onto itself
rudivezu: not copied whole: A:F2.DAT: copy onto itself
rudivezu: not copied whole: A:F3.DAT: copy onto itself" "$(cat "$E2E_TMP/self.out.err")"
# Each file copied onto itself is named where it stood in the list, after the count.
unattended "$E2E_TMP/self2.out" --batch --drive "A:=$A" 'A:F?.DAT' 'A:\'
expect_eq "each onto itself: status" 3 "$RC"
expect_eq "each onto itself: standard output as it was" "3" "$(grep -c 'onto itself' "$E2E_TMP/self2.out")"
expect_eq "each onto itself: named" "A:F1.DAT|A:F2.DAT|A:F3.DAT|" \
    "$(sed -n 's/^rudivezu: not copied whole: \(.*\): copy onto itself$/\1/p' "$E2E_TMP/self2.out.err" | tr '\n' '|')"

# --- A full directory is a full disk ------------------------------------------------------------
# A 360K image's root holds 112 entries. 250 one-line files, in one run, are two lists: the first
# 200 fill the first image's root and spill onto a second, whose 24 free entries the next 50 find
# before a third image.
fresh_drives
for i in $(seq -w 1 200); do echo "$i" >"$A/A$i.TXT"; done
for i in $(seq -w 1 50); do echo "$i" >"$A/B$i.TXT"; done
S="$E2E_TMP/entries"
mkdir -p "$S"
unattended "$E2E_TMP/entries.out" --batch --drive "A:=$A" --series "B:=$S/D%02d.IMG" \
    --media-size B:=360K 'A:*.TXT' B:
expect_eq "full directory: status" 0 "$RC"
expect_eq "full directory: standard error" "" "$(cat "$E2E_TMP/entries.out.err")"
expect_eq "full directory: every file counted" "250 Files Copied" "$(tail -n 1 "$E2E_TMP/entries.out")"
expect_eq "full directory: three images" "D01.IMG D02.IMG D03.IMG" "$(ls "$S" | xargs)"
check "full directory: every image sound" images_sound "$S"
expect_eq "full directory: files per image" "112 112 26" \
    "$(for i in "$S"/*.IMG; do mdir -b -i "$i" :: | wc -l; done | xargs)"
images_files() { # images_files DIR: NAME=CONTENT of every file on the images in DIR, sorted
    local img f
    for img in "$1"/*.IMG; do
        for f in $(mdir -b -i "$img" :: | sed 's|^::/||'); do echo "$f=$(mtype -i "$img" "::$f")"; done
    done | sort
}
expect_eq "full directory: every file whole on some image" \
    "$(cd "$A" && for f in *.TXT; do echo "$f=$(cat "$f")"; done | sort)" "$(images_files "$S")"

# --- Jobs that no series can take: one line, status 1, nothing copied --------------------------
fresh_drives
source_files 6 100000
for case in "B: with a capacity|--drive B:=$B --capacity B:=360K|B:|B: holds no --series to span" \
    "C: series|--series C:=$E2E_TMP/c%d --media-size C:=360K|C:|multiple-disk copies go to A: and B: only"; do
    IFS='|' read -r what opts dest why <<<"$case"
    # shellcheck disable=SC2086
    unattended "$E2E_TMP/nofit.out" --batch --drive "A:=$A" $opts 'A:*.DAT' "$dest"
    expect_eq "$what: status" 1 "$RC"
    expect_eq "$what: standard error" \
        "rudivezu: --batch: the files need 600000 bytes and $dest has 368640 free; $why; nothing copied" \
        "$(cat "$E2E_TMP/nofit.out.err")"
    expect_eq "$what: nothing copied" "" "$(find "$B" "$E2E_TMP"/c1 -type f 2>/dev/null)"
    check "$what: no window" test -z "$(grep -i window "$E2E_TMP/nofit.out" "$E2E_TMP/nofit.out.err")"
done

# A job that fits by bytes but not by the entries of a 360K image's root, with no series.
for i in $(seq -w 1 150); do echo "$i" >"$A/E$i.TXT"; done
mkfs.fat --invariant -C "$E2E_TMP/one.img" 360 >/dev/null
unattended "$E2E_TMP/entries.out" --batch --drive "A:=$A" --drive "B:=$E2E_TMP/one.img" 'A:E*.TXT' B:
expect_eq "too many entries: status" 1 "$RC"
expect_eq "too many entries: standard error" \
    "rudivezu: --batch: the files need 150 new entries and B: has 112 free; B: holds no --series to span; nothing copied" \
    "$(cat "$E2E_TMP/entries.out.err")"
expect_eq "too many entries: nothing copied" "" "$(mdir -b -i "$E2E_TMP/one.img" ::)"
rm "$A"/E*.TXT

# --- The end of a list of disks: status 1 -----------------------------------------------------
# Two disks of 360K hold six files; the seventh finds no third.
head -c 100000 /dev/urandom >"$A/F7.DAT"
mkdir -p "$E2E_TMP/d1" "$E2E_TMP/d2"
unattended "$E2E_TMP/end.out" --batch --drive "A:=$A" --series "B:=$E2E_TMP/d1,$E2E_TMP/d2" \
    --capacity B:=360K 'A:*.DAT' B:
expect_eq "end of the list: status" 1 "$RC"
expect_eq "end of the list: standard error" \
    "rudivezu: --batch: B: needs a new disk for A:F7.DAT: no disk after d2" \
    "$(cat "$E2E_TMP/end.out.err")"
expect_eq "end of the list: the disks filled" "F1.DAT F2.DAT F3.DAT|F4.DAT F5.DAT F6.DAT" \
    "$(ls "$E2E_TMP/d1" | xargs)|$(ls "$E2E_TMP/d2" | xargs)"

# --- The first number of a series -------------------------------------------------------------
fresh_drives
source_files 4 100000
rm -rf "$S" && mkdir -p "$S"
unattended "$E2E_TMP/start.out" --batch --drive "A:=$A" --series "B:=$S/DSKA%04d.IMG" \
    --series-start B:=0 --media-size B:=360K 'A:*.DAT' B:
expect_eq "series start 0: status" 0 "$RC"
expect_eq "series start 0: the images" "DSKA0000.IMG DSKA0001.IMG" "$(ls "$S" | xargs)"
check "series start 0: said" grep -qx 'Next disk: B: DSKA0001.IMG' "$E2E_TMP/start.out"
# The last number has no disk after it.
rm -rf "$S" && mkdir -p "$S"
unattended "$E2E_TMP/last.out" --batch --drive "A:=$A" --series "B:=$S/D%d.IMG" \
    --series-start B:=99999 --media-size B:=360K 'A:*.DAT' B:
expect_eq "series start 99999: status" 1 "$RC"
expect_eq "series start 99999: standard error" \
    "rudivezu: --batch: B: needs a new disk for A:F4.DAT: no disk after D99999.IMG" \
    "$(cat "$E2E_TMP/last.out.err")"
# Bad values: one line naming the option, status 2, no image made.
for bad in "B:=-1" "B:=100000" "B:=x" "B:=" "B:=1 " "F:=1" "B=1" "C:=1"; do
    rm -rf "$S" && mkdir -p "$S"
    unattended "$E2E_TMP/bad.out" --drive "A:=$A" --series "B:=$S/D%d.IMG" --media-size B:=360K \
        --series-start "$bad" 'A:*.DAT' B:
    expect_eq "series start [$bad]: status" 2 "$RC"
    expect_eq "series start [$bad]: one line" 1 "$(wc -l <"$E2E_TMP/bad.out.err")"
    check "series start [$bad]: names the option" grep -q '^rudivezu: --series-start: ' "$E2E_TMP/bad.out.err"
    expect_eq "series start [$bad]: nothing made" "" "$(ls -A "$S")"
done
# A list has no numbers to start from.
unattended "$E2E_TMP/list.out" --drive "A:=$A" --series "B:=$E2E_TMP/d1,$E2E_TMP/d2" \
    --series-start B:=0 'A:*.DAT' B:
expect_eq "series start on a list: status" 2 "$RC"
expect_eq "series start on a list: the line" \
    "rudivezu: --series-start: 'B:=0': drive B: has no series pattern" "$(cat "$E2E_TMP/list.out.err")"

# --- More files than a list holds: --batch copies them all, in lists of 200 --------------------
fresh_drives
for i in $(seq -w 0 204); do printf '%s' "$i" >"$A/F$i.DAT"; done
unattended "$E2E_TMP/many.out" --batch --drive "A:=$A" --drive "B:=$B" 'A:*.DAT' B:
expect_eq "205 files: status" 0 "$RC"
expect_eq "205 files: standard error" "" "$(cat "$E2E_TMP/many.out.err")"
expect_eq "205 files: count" "205 Files Copied" "$(tail -n 1 "$E2E_TMP/many.out")"
expect_eq "205 files: the last one copied last" "copy from A:F204.DAT to B:F204.DAT done" \
    "$(tail -n 2 "$E2E_TMP/many.out" | head -n 1)"
check "205 files: every file on B:" diff -r "$A" "$B"
# Without --batch the list still holds 200, and the rest is said to be left out.
rm -f "$B"/*
unattended "$E2E_TMP/many2.out" --drive "A:=$A" --drive "B:=$B" 'A:*.DAT' B:
expect_eq "205 files, interactive: status" 0 "$RC"
expect_eq "205 files, interactive: standard error" \
    "rudivezu: 5 more matching files were left out: a list holds 200 files" \
    "$(cat "$E2E_TMP/many2.out.err")"
expect_eq "205 files, interactive: count" "200 Files Copied" "$(tail -n 1 "$E2E_TMP/many2.out")"

# An image keeps its files in the order they were written: its directory is sorted whole before
# it is cut into lists, so the first list is the first 200 names.
IMG="$E2E_TMP/many.img"
mkfs.fat -C "$IMG" 1440 >/dev/null
for i in $(seq -w 204 -1 0); do mcopy -i "$IMG" "$A/F$i.DAT" ::; done
rm -f "$B"/*
unattended "$E2E_TMP/image.out" --batch --drive "A:=$IMG" --drive "B:=$B" 'A:*.DAT' B:
expect_eq "205 files from an image: status" 0 "$RC"
expect_eq "205 files from an image: in byte order across the lists" \
    "$(for i in $(seq -w 0 204); do echo "copy from A:F$i.DAT to B:F$i.DAT done"; done)" \
    "$(grep '^copy' "$E2E_TMP/image.out")"
check "205 files from an image: every file" diff -r "$A" "$B"

# --- With a terminal: still no menu and no wait ------------------------------------------------
# The copier in a terminal with A: alone mounted, the rest of its arguments ARGS...
launch_series() { launch_command "$RUDIVEZU" --batch --drive "A:=$A" "$@"; }
fresh_drives
source_files 6 100000
rm -rf "$S" && mkdir -p "$S"
launch_series --series "D:=$S/D%02d.IMG" --media-size D:=360K 'A:*.DAT' D:
finished "terminal, D:"
expect_eq "terminal, D:: status" 1 "$RC"
check "terminal, D:: the menu never opened" test -z "$(grep -a $'\e\\[?1049h' "$PANE_LOG")"
launch_series --series "B:=$S/D%02d.IMG" --media-size B:=360K 'A:*.DAT' B:
finished "terminal, B:"
expect_eq "terminal, B:: status" 0 "$RC"
check "terminal, B:: the menu never opened" test -z "$(grep -a $'\e\\[?1049h' "$PANE_LOG")"
expect_eq "terminal, B:: count" "6 Files Copied" "$(tail -n 1 <<<"$OUT")"
check "terminal, B:: no key hint" test -z "$(grep -a 'Ctrl+F4' "$PANE_LOG")"

e2e_finish
