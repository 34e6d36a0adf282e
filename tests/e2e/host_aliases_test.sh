#!/usr/bin/env bash
# Host files whose names are no 8.3 names, seen under their aliases: a folder of long-named and
# case-twin files onto a fresh 1.44M image (mdir shows the aliases, mtype each file's bytes), the
# same aliases on every run and when a file of another stem comes in, and every alias of a
# destination folder deleted through F2 in the destination manager.
source "$E2E_LIB"
source "$(dirname "${BASH_SOURCE[0]}")/fixup_helpers.sh"

for tool in mkfs.fat mdir mtype mcopy fsck.fat; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is needed"; exit 0; }
done

# Host name, then the name that the image gets (the alias, or the name itself).
NAMES=(
    'Quarterly Report 2024.docx' QUARTE~1.DOC
    'verylongfilename.txt' VERYLO~1.TXT
    'archive.tar.gz' ARCHIV~1.GZ
    'my file.txt' MYFILE~1.TXT
    'two.dots.txt' TWODOT~1.TXT
    'a.b.c' AB~1.C
    'abc.' ABC~1
    'x[1]' X1~1
    $'caf\xc3\xa9.txt' CAF~1.TXT
    $'\xe6\x97\xa5\xe6\x9c\xac.txt' _~1.TXT
    'report-draft.txt' REPORT~2.TXT
    'report-final.txt' REPORT~3.TXT
    'REPORT~1.TXT' REPORT~1.TXT
    'notes.txt' NOTES~1.TXT
    'Notes.TXT' NOTES.TXT
    'budget (final).xlsx' BUDGET~1.XLS
    'Photo 2024-01-05.jpeg' PHOTO2~1.JPE
    'photo 2024-01-06.jpeg' PHOTO2~2.JPE
    'README.md' README.MD
)
for i in 01 02 03 04 05 06 07 08 09 10 11; do
    n=${i#0}
    if [ "$n" -lt 10 ]; then alias="LONGNA~$n.TXT"; else alias="LONGN~$n.TXT"; fi
    NAMES+=("longname$i.txt" "$alias")
done

fresh_drives
for ((i = 0; i < ${#NAMES[@]}; i += 2)); do
    printf 'bytes of %s' "${NAMES[i]}" >"$A/${NAMES[i]}"
done
mkdir "$A/long directory" "$A/.dot"
printf 'dot' >"$A/.profile"
expect_eq "thirty files" 30 "$(find "$A" -maxdepth 1 -type f ! -name '.*' | wc -l)"

# --- Onto a fresh 1.44M image --------------------------------------------------------------
IMG="$E2E_TMP/floppy.img"
mkfs.fat -C "$IMG" 1440 >/dev/null
run_rudivezu "$E2E_TMP/image.out" --drive "A:=$A" --drive "B:=$IMG" 'A:*.*' B:
expect_eq "image: status" 0 "$RC"
expect_eq "image: count" "30 Files Copied" "$(tail -n 1 "$E2E_TMP/image.out")"
want=$(for ((i = 1; i < ${#NAMES[@]}; i += 2)); do echo "${NAMES[i]}"; done | LC_ALL=C sort)
expect_eq "image: mdir shows the aliases" "$want" \
    "$(mdir -b -i "$IMG" :: | sed 's|^::/||' | LC_ALL=C sort)"
for ((i = 0; i < ${#NAMES[@]}; i += 2)); do
    expect_eq "image: bytes of ${NAMES[i + 1]}" "bytes of ${NAMES[i]}" \
        "$(mtype -i "$IMG" "::${NAMES[i + 1]}")"
done
check "image: fsck.fat finds nothing" fsck.fat -n "$IMG" >/dev/null

# --- The same aliases every time -------------------------------------------------------------
listing() { # listing OUT: the copy of every file of A: into an empty C:
    rm -rf "${C:?}"/*
    run_rudivezu "$1" --drive "A:=$A" --drive "C:=$C" 'A:*.*' C:
}
listing "$E2E_TMP/first.out"
listing "$E2E_TMP/second.out"
expect_eq "stable: two runs" "$(cat "$E2E_TMP/first.out")" "$(cat "$E2E_TMP/second.out")"
expect_eq "stable: the folder's names" "$want" "$(ls "$C" | LC_ALL=C sort)"
printf 'z' >"$A/zebra stripes.txt"
listing "$E2E_TMP/third.out"
expect_eq "stable: a file of another stem comes in" \
    "$(sed -e 's/^copy from A:_~1.TXT .*/copy from A:ZEBRAS~1.TXT to C:ZEBRAS~1.TXT done\n&/' \
        -e 's/^30 Files Copied$/31 Files Copied/' "$E2E_TMP/first.out")" \
    "$(cat "$E2E_TMP/third.out")"

# --- A write never goes through an alias ----------------------------------------------------
# A diskette's QUARTE~1.DOC restored into a folder where another long-named file has that alias:
# the target is the file of that literal name, and the long-named one keeps its bytes.
fresh_drives
mkfs.fat -C "$IMG.2" 1440 >/dev/null && rm -f "$IMG" && mv "$IMG.2" "$IMG"
printf 'report 2024' >"$E2E_TMP/QUARTE~1.DOC"
mcopy -i "$IMG" "$E2E_TMP/QUARTE~1.DOC" ::QUARTE~1.DOC
printf 'report 2023' >"$B/Quarterly Report 2023.docx"
run_rudivezu "$E2E_TMP/restore.out" --drive "A:=$IMG" --drive "B:=$B" 'A:QUARTE~1.DOC' B:
expect_eq "restore: status" 0 "$RC"
expect_eq "restore: the long-named file keeps its bytes" "report 2023" \
    "$(cat "$B/Quarterly Report 2023.docx")"
expect_eq "restore: the literal name made" "report 2024" "$(cat "$B/QUARTE~1.DOC")"
run_rudivezu "$E2E_TMP/restore.out" --drive "A:=$B" --drive "B:=$C" 'A:*.DOC' B:
expect_eq "restore: the long-named file under the next alias" \
    "$(printf '%s\n' "$C/QUARTE~1.DOC" "$C/QUARTE~2.DOC")" "$(ls -d "$C"/*)"
expect_eq "restore: its bytes" "report 2023" "$(cat "$C/QUARTE~2.DOC")"
# The alias of the very source as its target is still a copy onto itself, and nothing is made.
rm -f "$B/QUARTE~1.DOC"
run_rudivezu "$E2E_TMP/self.out" --drive "A:=$B" 'A:QUARTE~1.DOC' 'A:QUARTE~1.DOC'
expect_eq "onto itself: output" $'\nUnable to copy A:QUARTE~1.DOC onto itself\n0 Files Copied' \
    "$(cat "$E2E_TMP/self.out")"
expect_eq "onto itself: the folder as it was" "Quarterly Report 2023.docx" "$(ls "$B")"

# --- F2 in the destination manager reaches every alias ---------------------------------------
fresh_drives
head -c 365000 /dev/urandom >"$A/BIG.DAT"
LONG=('Quarterly Report 2024.docx' 'my file.txt' 'archive.tar.gz' 'verylongfilename.txt'
    $'caf\xc3\xa9.txt' 'x[1]')
for name in "${LONG[@]}"; do head -c 1000 /dev/urandom >"$B/$name"; done
# 360K of 512-byte clusters: each file takes two of them, and its deletion credits its size.
launch --capacity B:=360K A:BIG.DAT B:
check "manager: menu opens" wait_menu
tmux_keys 2
check "manager: lists the aliases" wait_text "VERYLO~1.TXT"
for alias in ARCHIV~1.GZ CAF~1.TXT MYFILE~1.TXT QUARTE~1.DOC X1~1; do
    check "manager: lists $alias" shows "$alias"
done
available=$((368640 - 6 * 1024))
for name in "${LONG[@]}"; do
    available=$((available + 1000))
    tmux_keys F2
    check "manager: F2 credits $available" wait_text " 365000 Needed   $available Available"
done
check "manager: every long-named file deleted" test -z "$(ls -A "$B")"
tmux_keys Escape
check "manager: menu again" wait_text "Rudivezu Menu"
tmux_keys 4
finished "manager"
expect_eq "manager: status" 0 "$RC"
check "manager: the file copied" cmp -s "$A/BIG.DAT" "$B/BIG.DAT"

e2e_finish
