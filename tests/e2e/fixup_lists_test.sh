#!/usr/bin/env bash
# The list screens and multiple-disk mode of the real program in a terminal: files taken off
# the source list are not copied, a file deleted in the destination manager is gone from the
# disk and from the list, and a copy across two diskettes asks for the second one.
source "$E2E_LIB"
source "$(dirname "${BASH_SOURCE[0]}")/fixup_helpers.sh"

# 600000 bytes for a 360K diskette: take three files off the list, then Try Copy.
fresh_drives
source_files 6 100000
launch --capacity B:=360K 'A:*.DAT' B:
check "menu opens" wait_menu
tmux_keys 1
check "editor opens" wait_text " 600000 Needed   368640 Available"
tmux_keys F2
check "first removal" wait_text " 500000 Needed"
tmux_keys F2
check "second removal" wait_text " 400000 Needed"
tmux_keys F2
check "third removal" wait_text " 300000 Needed"
tmux_keys Escape
check "menu again" wait_text "Rudivezu Menu"
tmux_keys 4
finished "editor"
expect_eq "editor: status" 0 "$RC"
expect_eq "editor: copied exactly the files left" "F4.DAT F5.DAT F6.DAT" "$(ls "$B" | xargs)"
for f in F4 F5 F6; do check "editor: $f.DAT intact" cmp -s "$A/$f.DAT" "$B/$f.DAT"; done
expect_eq "editor: count" "3 Files Copied" "$(tail -n 1 <<<"$OUT")"

# The destination manager deletes OLD.DAT at once; opened again, the list no longer holds it.
fresh_drives
source_files 2 100000
head -c 200000 /dev/urandom >"$B/OLD.DAT"
printf 'keep' >"$B/KEEP.TXT"
launch --capacity B:=360K 'A:*.DAT' B:
check "menu opens for the manager" wait_menu
tmux_keys 2
check "manager opens" wait_text "Destination Directory List"
check "manager lists OLD.DAT" wait_text "OLD.DAT"
tmux_keys Right F2
check "manager credits the size" wait_text " 200000 Needed   367936 Available"
check "OLD.DAT deleted at once" test ! -e "$B/OLD.DAT"
tmux_keys Escape
check "menu after the manager" wait_text "Rudivezu Menu"
tmux_keys 2
# The totals stand below the grid, so once they show the grid is drawn.
check "manager opens again" wait_text " 200000 Needed   367936 Available"
check "KEEP.TXT listed again" shows "KEEP.TXT"
check "OLD.DAT no longer listed" hides "OLD.DAT"
tmux_keys Escape
check "menu before the copy" wait_text "Rudivezu Menu"
tmux_keys 4
finished "manager"
expect_eq "manager: status" 0 "$RC"
expect_eq "manager: destination" "F1.DAT F2.DAT KEEP.TXT" "$(ls "$B" | xargs)"

# Multiple-disk mode: three files fill the first diskette, the test swaps in an empty one.
fresh_drives
source_files 6 100000
mkdir -p "$E2E_TMP/disk1"
launch --capacity B:=360K 'A:*.DAT' B:
check "menu opens for multiple disks" wait_menu
tmux_keys 3 4
check "asks for a new disk" wait_output "Hit any key when ready."
expect_eq "first disk" "F1.DAT F2.DAT F3.DAT" "$(ls "$B" | xargs)"
mv "$B"/* "$E2E_TMP/disk1/"
tmux_keys Space
finished "multiple disks"
expect_eq "multiple disks: status" 0 "$RC"
expect_eq "second disk" "F4.DAT F5.DAT F6.DAT" "$(ls "$B" | xargs)"
expect_eq "multiple disks: output" "
Need 100000 have 368640
copy from A:F1.DAT to B:F1.DAT done
Need 100000 have 268288
copy from A:F2.DAT to B:F2.DAT done
Need 100000 have 167936
copy from A:F3.DAT to B:F3.DAT done
Need 100000 have 67584
Put a new disk in the copy's destination drive.
Hit any key when ready.
Need 100000 have 368640
copy from A:F4.DAT to B:F4.DAT done
Need 100000 have 268288
copy from A:F5.DAT to B:F5.DAT done
Need 100000 have 167936
copy from A:F6.DAT to B:F6.DAT done
6 Files Copied" "$OUT"

e2e_finish
