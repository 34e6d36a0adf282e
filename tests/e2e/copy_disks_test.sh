#!/usr/bin/env bash
# The copier in a terminal when the job does not fit: ESC on the fix-up menu aborts with a normal
# end, the multiple-disk copy asks for a new disk until the file fits (the test "changes the
# disk" by emptying the destination while the prompt waits), the terminal names the key that
# ends the wait, and a file larger than an empty disk is skipped rather than asked for for ever.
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
check "new-disk prompt, the break key after it" wait_for 'Hit any key when ready.  [Ctrl+\ ends]' 30
check "free space shown" wait_for "Need 204800 have 61440" 30
rm -f "$B/FILLER.DAT" # the new disk
tmux_keys Space
check "copied once it fits" wait_for "rc=0" 30
screen=$(tmux_screen)
check "measured again" grep -q "Need 204800 have 368640" <<<"$screen"
check "progress line" grep -q "copy from A:X.DAT to B:X.DAT done" <<<"$screen"
check "count" grep -q "^1 Files Copied" <<<"$screen"
check "bytes copied" cmp -s "$A/X.DAT" "$B/X.DAT"
check "the hint taken back" test "$(grep -c 'Ctrl+' <<<"$screen")" -eq 0

# A file larger than an empty disk: no new disk could end the prompt, so the file is reported and
# skipped, and the copy goes on with the next one. Standard output to a file, to see all of it.
rm -rf "$A" "$B"
mkdir -p "$A" "$B"
head -c 400000 /dev/urandom >"$A/BIG.DAT"
head -c 100000 /dev/urandom >"$A/SMALL.DAT"
OUT="$E2E_TMP/skip.out"
tmux_type "clear; '$BIN' --drive 'A:=$A' --drive 'B:=$B' --capacity B:=360K 'A:*.DAT' B: >'$OUT'; echo \"rc=\$?\""
check "menu opens (a file larger than a disk)" wait_for "Rudivezu Menu" 30
tmux_keys 3
tmux_keys 4
check "copy goes on without the large file" wait_for "rc=0" 30
expected=$'\nNeed 400000 have 368640\nA:BIG.DAT does not fit on an empty disk'
expected+=$'\nNeed 100000 have 368640\ncopy from A:SMALL.DAT to B:SMALL.DAT done\n1 Files Copied\n'
expect_eq "skipped, reported, not counted" "${expected}x" "$(cat "$OUT"; echo x)"
expect_eq "only the small file copied" "SMALL.DAT" "$(ls "$B")"

e2e_finish
