#!/usr/bin/env bash
# The demo (tools/demo.sh, what ./run demo runs) driven in one terminal as its instructions say:
# 3 then 4 in the menu, Ctrl+F4 at each new-disk prompt, on to the count line and the listing
# of the diskettes; the instructions are still on the screen at the prompt.
source "$E2E_LIB"

DEMO="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tools/demo.sh"
BIN=$(realpath "$RUDIVEZU")

tmux_start
tmux_type "clear; TMPDIR='$E2E_TMP' '$DEMO' '$BIN'; echo \"demo rc=\$?\""
check "the menu opens" wait_for "Rudivezu Menu" 30
tmux_keys 3
tmux_keys 4
check "new-disk prompt names the next diskette" wait_for "[Ctrl+F4 next disk: B: PART02" 30
check "the instructions are on the screen at the prompt" \
    grep -qF 'At each "Put a new disk", press Ctrl+F4' <<<"$(tmux_screen | tr -s ' \n' ' ')"
tmux_keys C-F4
check "the demo ends" wait_for "demo rc=0" 30
screen=$(tmux_screen)
check "count line" grep -q "^10 Files Copied$" <<<"$screen"
check "exit status" grep -q "^Exit status 0\." <<<"$screen"
check "first diskette" grep -q "^PART01: ARCHIVE.TXT BUDGET.TXT LETTER.TXT OLDBACK.ZIP$" <<<"$screen"
check "second diskette" \
    grep -q "^PART02: MANUAL.TXT MEMO.TXT MINUTES.TXT NOTES.TXT README.TXT REPORT.TXT TODO.TXT$" \
    <<<"$screen"
check "no third diskette" test "$(grep -c '^PART' <<<"$screen")" -eq 2
check "the demo cleans up" test -z "$(ls -d "$E2E_TMP"/rudivezu-demo.* 2>/dev/null)"

e2e_finish
