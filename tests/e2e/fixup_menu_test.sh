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
check "menu opens" wait_menu
tmux_keys Escape
finished "ESC"
expect_eq "ESC: status" 0 "$RC"
expect_eq "ESC: output" $'\nCopy aborted by user with ESC\n0 Files Copied' "$OUT"
expect_eq "ESC: nothing copied" "" "$(ls "$B")"
check "ESC: normal terminal back" wait_gone "Rudivezu Menu"

# F1 on the menu and on the pick list: the help shows, any key, the screen is as it was.
launch --capacity B:=360K 'A:*.DAT' B:
check "menu opens for help" wait_menu
first_item=$(tmux_screen -e)
tmux_keys Down
check "bar moves" wait_change "$first_item"
menu_screen=$(tmux_screen -e)
tmux_keys F1
check "menu help shows" wait_text "Vorsel Help"
check "menu help drawn to its last line" wait_text " Hit any key to continue"
check "menu help text" shows " 4. Try Copy - self-explainitory"
tmux_keys x
check "menu help restores the menu, bar included" wait_screen "$menu_screen"
tmux_keys Up Enter
# The key line is the last that the list screen's frame changes.
check "pick list opens" wait_text "F1 - Help  F2 - Remove from list  ESC - Return to Menu"
check "pick list title" shows "Source Directory Pick List"
first_file=$(tmux_screen -e)
tmux_keys Right
check "highlight moves" wait_change "$first_file"
list_screen=$(tmux_screen -e)
tmux_keys F1
check "pick help shows" wait_text "Directory Pick Help"
check "pick help text" wait_text " Hit any key to continue."
tmux_keys Enter
check "pick help restores the list" wait_screen "$list_screen"
tmux_keys Escape
check "back on the menu" wait_text "Rudivezu Menu"
tmux_keys 5
finished "help"
expect_eq "help: output" $'\nCopy aborted by user with ESC\n0 Files Copied' "$OUT"

# Choice 3 with the destination on C: is refused on the bottom line for two seconds, then the
# menu comes back on a cleared screen with the bar on item 3.
refusal="Multiple disk copies to A: and B: only"
refusal_cleared() { # the menu redrawn after the refusal: not the first screen, no refusal
    local now
    now=$(tmux_screen -e)
    [ "$now" != "$first_menu" ] && ! grep -qF -- "$refusal" <<<"$now"
}
launch --capacity C:=360K 'A:*.DAT' C:
check "menu opens on C:" wait_menu
first_menu=$(tmux_screen -e)
tmux_keys 3
check "refusal sent to the terminal" wait_log "$refusal"
expect_eq "refusal on row 25" "$refusal" "$(screen_when_sent "$refusal" | sed -n 25p | sed 's/ *$//')"
check "refusal clears" poll "$DEADLINE" refusal_cleared
# From item 3 Down is Try Copy; the job still does not fit, so the menu opens afresh.
tmux_keys Down Enter
check "bar was on item 3: Try Copy reopens the menu" wait_screen "$first_menu"
tmux_keys Escape
finished "refused 3"
expect_eq "refused 3: output" $'\nCopy aborted by user with ESC\n0 Files Copied' "$OUT"
expect_eq "refused 3: nothing copied" "" "$(ls "$C")"

# Choosing 2 with an empty destination ends the run; the message stays in the normal terminal.
launch --visible --capacity B:=360K 'A:*.DAT' B:
check "menu opens before the empty destination" wait_menu
tmux_keys 2
finished "empty destination"
expect_eq "empty destination: status" 1 "$RC"
check "empty destination: message readable" wait_text "Invalid destin specification"
check "empty destination: menu gone" wait_gone "Rudivezu Menu"

e2e_finish
