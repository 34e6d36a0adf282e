#!/usr/bin/env bash
# The copier in a terminal when the job does not fit: ESC on the fix-up menu aborts with a normal
# end, and the multiple-disk copy asks for a new disk until the file fits (the test "changes the
# disk" by emptying the destination while the prompt waits).
source "$E2E_LIB"

A="$E2E_TMP/a"
B="$E2E_TMP/b"
mkdir -p "$A" "$B"
head -c 204800 /dev/urandom >"$A/X.DAT"
head -c 307200 /dev/zero >"$B/FILLER.DAT"
BIN=$(realpath "$RUDIVEZU")
run_line="'$BIN' --drive 'A:=$A' --drive 'B:=$B' --capacity B:=360K A:X.DAT B:; echo \"rc=\$?\""

tmux_start "$run_line"
check "menu opens" wait_for "Rudivezu Menu" 30
tmux_keys Escape
check "abort ends normally" wait_for "rc=0" 30
screen=$(tmux_screen)
check "abort message" grep -q "Copy aborted by user with ESC" <<<"$screen"
check "abort count" grep -q "^0 Files Copied" <<<"$screen"
check "abort copies nothing" test ! -e "$B/X.DAT"

tmux_type "clear; $run_line"
check "menu opens again" wait_for "Rudivezu Menu" 30
tmux_keys 3
tmux_keys 4
check "new-disk prompt" wait_for "Hit any key when ready." 30
check "free space shown" wait_for "Need 204800 have 61440" 30
rm -f "$B/FILLER.DAT" # the new disk
tmux_keys Space
check "copied once it fits" wait_for "rc=0" 30
screen=$(tmux_screen)
check "measured again" grep -q "Need 204800 have 368640" <<<"$screen"
check "progress line" grep -q "copy from A:X.DAT to B:X.DAT done" <<<"$screen"
check "count" grep -q "^1 Files Copied" <<<"$screen"
check "bytes copied" cmp -s "$A/X.DAT" "$B/X.DAT"

e2e_finish
