#!/usr/bin/env bash
# The fix-up menu of the real program in a terminal: ESC aborts and copies nothing, the help
# windows restore what they covered, choice 3 is refused off the diskette drives, and an empty
# destination ends the run with its message readable once the terminal is back.
source "$E2E_LIB"
source "$(dirname "${BASH_SOURCE[0]}")/fixup_helpers.sh"

# Six files of 100000 bytes do not fit on a 360K diskette, so the menu opens.
fresh_drives
source_files 6 100000

launch --capacity B:=360K 'A:*.DAT' B:
check "menu opens" wait_for "Rudivezu Menu"
tmux_keys Escape
finished "ESC"
expect_eq "ESC: status" 0 "$RC"
expect_eq "ESC: output" $'\nCopy aborted by user with ESC\n0 Files Copied' "$OUT"
expect_eq "ESC: nothing copied" "" "$(ls "$B")"
check "ESC: normal terminal back" wait_gone "Rudivezu Menu"

# F1 on the menu and on the pick list: the help shows, any key, the screen is as it was.
launch --capacity B:=360K 'A:*.DAT' B:
check "menu opens for help" wait_for "Select Action From The Menu"
first_item=$(tmux_screen -e)
tmux_keys Down
check "bar moves" wait_change "$first_item"
menu_screen=$(tmux_screen -e)
tmux_keys F1
check "menu help shows" wait_for "Vorsel Help"
check "menu help text" wait_for " 4. Try Copy - self-explainitory"
tmux_keys x
check "menu help restores the menu, bar included" wait_screen "$menu_screen"
tmux_keys Up Enter
check "pick list opens" wait_for "Source Directory Pick List"
first_file=$(tmux_screen -e)
tmux_keys Right
check "highlight moves" wait_change "$first_file"
list_screen=$(tmux_screen -e)
tmux_keys F1
check "pick help shows" wait_for "Directory Pick Help"
tmux_keys Enter
check "pick help restores the list" wait_screen "$list_screen"
tmux_keys Escape
check "back on the menu" wait_for "Rudivezu Menu"
tmux_keys 5
finished "help"
expect_eq "help: output" $'\nCopy aborted by user with ESC\n0 Files Copied' "$OUT"

# Choice 3 with the destination on C: is refused on the bottom line for two seconds.
launch --capacity C:=360K 'A:*.DAT' C:
check "menu opens on C:" wait_for "Rudivezu Menu"
tmux_keys 3
check "refusal shows" wait_for "Multiple disk copies to A: and B: only"
expect_eq "refusal on row 25" "Multiple disk copies to A: and B: only" \
    "$(tmux_screen | sed -n 25p | sed 's/ *$//')"
check "refusal clears" wait_gone "Multiple disk copies to A: and B: only" 5
tmux_keys Escape
finished "refused 3"
expect_eq "refused 3: output" $'\nCopy aborted by user with ESC\n0 Files Copied' "$OUT"
expect_eq "refused 3: nothing copied" "" "$(ls "$C")"

# Choosing 2 with an empty destination ends the run; the message stays in the normal terminal.
launch --visible --capacity B:=360K 'A:*.DAT' B:
check "menu opens before the empty destination" wait_for "Rudivezu Menu"
tmux_keys 2
finished "empty destination"
expect_eq "empty destination: status" 1 "$RC"
check "empty destination: message readable" wait_for "Invalid destin specification"
check "empty destination: menu gone" wait_gone "Rudivezu Menu"

e2e_finish
