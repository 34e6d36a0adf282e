#!/usr/bin/env bash
# The destination disk manager in a terminal on a disk image: a file deleted there is gone from
# the image and its clusters are free, a read-only one stays (listed, not credited), a hidden one
# is never listed, and the copy then fills the room made. The image is checked with fsck.fat.
source "$E2E_LIB"
source "$(dirname "${BASH_SOURCE[0]}")/fixup_helpers.sh"

for tool in mkfs.fat mcopy mattrib mdir fsck.fat; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is needed"; exit 0; }
done

fresh_drives
source_files 2 100000
B="$E2E_TMP/b.img" # launch mounts B: on whatever B names
mkfs.fat --invariant -C "$B" 360 >/dev/null
head -c 200000 /dev/urandom >"$E2E_TMP/OLD.DAT"
head -c 10000 /dev/urandom >"$E2E_TMP/RO.DAT"
printf 'keep' >"$E2E_TMP/KEEP.TXT"
printf 'hidden' >"$E2E_TMP/HID.TXT"
for f in OLD.DAT RO.DAT KEEP.TXT HID.TXT; do mcopy -i "$B" "$E2E_TMP/$f" ::; done
mattrib -i "$B" +r ::RO.DAT
mattrib -i "$B" +h ::HID.TXT
# 354 clusters of 1K; the four files take 196 + 10 + 1 + 1 of them.
launch 'A:*.DAT' B:
check "menu opens" wait_menu
tmux_keys 2
check "manager opens" wait_text " 200000 Needed   149504 Available"
check "manager lists KEEP.TXT, OLD.DAT and RO.DAT" shows "OLD.DAT"
check "manager lists RO.DAT" shows "RO.DAT"
check "hidden file not listed" hides "HID.TXT"
tmux_keys Right F2
check "manager credits OLD.DAT" wait_text " 200000 Needed   349504 Available"
check "OLD.DAT gone from the image" bash -c "! mdir -i '$B' ::OLD.DAT >/dev/null 2>&1"
tmux_keys Escape
check "menu after the manager" wait_text "Rudivezu Menu"
tmux_keys 2
check "manager opens again" wait_text " 200000 Needed   349504 Available"
check "OLD.DAT no longer listed" hides "OLD.DAT"
# The list is KEEP.TXT, RO.DAT: the read-only one cannot go, so it stays listed, uncredited, and
# the bell rings.
tmux_keys Right F2
check "manager refuses RO.DAT with the bell" wait_log $'\a'
check "RO.DAT not credited" shows " 200000 Needed   349504 Available"
check "RO.DAT still listed" shows "RO.DAT"
tmux_keys Escape
check "menu once more" wait_text "Rudivezu Menu"
tmux_keys 2
check "RO.DAT listed again" wait_text "RO.DAT"
tmux_keys Escape
check "menu before the copy" wait_text "Rudivezu Menu"
tmux_keys 4
finished "manager"
expect_eq "status" 0 "$RC"
expect_eq "image files" "F1.DAT F2.DAT HID.TXT KEEP.TXT RO.DAT" \
    "$(mdir -a -b -i "$B" :: | sed 's|^::/||' | sort | xargs)"
for f in F1 F2; do
    mtype -i "$B" "::$f.DAT" >"$E2E_TMP/got"
    check "$f.DAT copied whole" cmp -s "$E2E_TMP/got" "$A/$f.DAT"
done
sound() { fsck.fat -n "$1" >"$E2E_TMP/fsck" 2>&1 || { cat "$E2E_TMP/fsck" >&2; return 1; }; }
check "image sound" sound "$B"

e2e_finish
