#!/usr/bin/env bash
# The disk changer with a pattern of diskette images in a terminal: a multiple-disk copy that
# needs four 360K diskettes runs through with Ctrl+F4 at every new-disk prompt, each image is
# made and formatted when first needed, comes out clean, and holds exactly its share of the
# files, in list order, byte for byte. A root directory whose 112 entries are taken is a full
# disk there too: the prompt comes at the file that finds no entry.
source "$E2E_LIB"

for tool in fsck.fat mdir mtype; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
export MTOOLS_SKIP_CHECK=1

A="$E2E_TMP/a"
S="$E2E_TMP/disks"
BIN=$(realpath "$RUDIVEZU")
mkdir -p "$A" "$S"
for i in 01 02 03 04 05 06 07 08 09 10; do head -c 102400 /dev/urandom >"$A/F$i.DAT"; done

tmux_start "cd '$E2E_TMP' && '$BIN' --drive 'A:=$A' --series 'B:=disks/DISK%02d.IMG' --media-size B:=360K 'A:*.DAT' B:; echo \"rc=\$?\""
check "menu opens" wait_for "Rudivezu Menu" 30
tmux_keys 3
tmux_keys 4
for next in 02 03 04; do
    check "hint names DISK$next.IMG" wait_for "Hit any key when ready.  [Ctrl+F4 next disk: B: DISK$next.IMG; Ctrl+\\ ends]" 30
    tmux_keys C-F4
done
check "copy ends" wait_for "rc=0" 30
check "count" grep -q "^10 Files Copied" <<<"$(tmux_screen)"

expect_eq "images made" "DISK01.IMG DISK02.IMG DISK03.IMG DISK04.IMG" "$(ls "$S" | xargs)"
share() { # share N FILES...: what image N is to hold
    local n=$1
    shift
    expect_eq "DISK$n.IMG files" "$*" "$(mdir -b -i "$S/DISK$n.IMG" :: | sed 's|^::/||' | sort | xargs)"
    for f in "$@"; do
        check "DISK$n.IMG $f bytes" cmp -s <(mtype -i "$S/DISK$n.IMG" "::$f") "$A/$f"
    done
}
share 01 F01.DAT F02.DAT F03.DAT
share 02 F04.DAT F05.DAT F06.DAT
share 03 F07.DAT F08.DAT F09.DAT
share 04 F10.DAT
for img in "$S"/*.IMG; do
    check "$(basename "$img") clean" fsck.fat -n "$img" >/dev/null
done

# 150 one-line files and two of 200000 bytes: the job does not fit by bytes. The 113th file finds
# the root of the first image full, the two large ones the rest of the second too small.
tmux -S "$E2E_TMUX_SOCKET" kill-server 2>/dev/null
E2E_TMUX_SOCKET="$E2E_TMP/tmux.entries.sock"
rm -rf "$A" "$S" && mkdir -p "$A" "$S"
for i in $(seq -w 1 150); do echo "$i" >"$A/A$i.TXT"; done
head -c 200000 /dev/urandom >"$A/Y1.DAT"
head -c 200000 /dev/urandom >"$A/Y2.DAT"
tmux_start "cd '$E2E_TMP' && '$BIN' --drive 'A:=$A' --series 'B:=disks/D%02d.IMG' --media-size B:=360K 'A:*.*' B:; echo \"rc=\$?\""
check "entries: menu opens" wait_for "Rudivezu Menu" 30
tmux_keys 3
tmux_keys 4
check "entries: the full root is a full disk" wait_for "Need 4 have 0" 30
for next in 02 03; do
    check "entries: prompt for D$next.IMG" wait_for "Hit any key when ready.  [Ctrl+F4 next disk: B: D$next.IMG; Ctrl+\\ ends]" 30
    tmux_keys C-F4
done
check "entries: copy ends" wait_for "rc=0" 30
check "entries: count" grep -q "^152 Files Copied" <<<"$(tmux_screen)"
expect_eq "entries: images made" "D01.IMG D02.IMG D03.IMG" "$(ls "$S" | xargs)"
expect_eq "entries: files per image" "112 39 1" \
    "$(for i in "$S"/*.IMG; do mdir -b -i "$i" :: | wc -l; done | xargs)"
for img in "$S"/*.IMG; do
    check "entries: $(basename "$img") clean" fsck.fat -n "$img" >/dev/null
done

e2e_finish
