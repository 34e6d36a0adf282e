#!/usr/bin/env bash
# The disk changer with series of folders in a terminal: a multiple-disk copy that needs four
# diskettes runs through with Ctrl+F4 at every new-disk prompt, the files spread over the folders
# in list order; with standard output redirected the hint never reaches it, and the terminal's
# note line says what the program waits for; Ctrl+F4 in the fix-up menu changes the disk too; at
# the end of a list Ctrl+F4 says so and the prompt waits on for a disk with room; and a file
# larger than a disk of the series is skipped without a new disk made for it.
source "$E2E_LIB"

A="$E2E_TMP/a"
S="$E2E_TMP/series"
BIN=$(realpath "$RUDIVEZU")
PANE_LOG="$E2E_TMP/pane.log"

# wait_file_count FILE TEXT N: until FILE holds TEXT at least N times; 1 on time-out.
wait_file_count() {
    local deadline=$((SECONDS + 30))
    while [ $SECONDS -le $deadline ]; do
        [ "$(grep -cF -- "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
        sleep 0.05
    done
    echo "timed out waiting for $3 x '$2' in $1" >&2
    return 1
}

wait_path() { # wait_path PATH: until PATH exists; 1 on time-out
    local deadline=$((SECONDS + 30))
    while [ $SECONDS -le $deadline ]; do
        [ -e "$1" ] && return 0
        sleep 0.05
    done
    echo "timed out waiting for $1" >&2
    return 1
}

start_copy() { # start_copy OPTIONS...: the copy of A:*.DAT to B: in the tmux pane, menu choice 3
    tmux_type "clear; cd '$E2E_TMP' && '$BIN' --drive 'A:=$A' $* 'A:*.DAT' B:; echo \"rc=\$?\""
    check "menu opens ($*)" wait_for "Rudivezu Menu" 30
    tmux_keys 3
    tmux_keys 4
}

# --- Ten files of 100 KiB over 360K folders made from a pattern: three on each -------------------
mkdir -p "$A" "$S"
for i in 01 02 03 04 05 06 07 08 09 10; do head -c 102400 /dev/urandom >"$A/F$i.DAT"; done
tmux_start
start_copy "--series 'B:=series/PART%02d' --media-size B:=360K"
for next in 02 03 04; do
    check "hint names PART$next" wait_for "Hit any key when ready.  [Ctrl+F4 next disk: B: PART$next; Ctrl+\\ ends]" 30
    tmux_keys C-F4
done
check "copy ends" wait_for "rc=0" 30
screen=$(tmux_screen)
check "count" grep -q "^10 Files Copied" <<<"$screen"
check "hint gone once the key is taken" test "$(grep -c 'Ctrl+F4' <<<"$screen")" -eq 0
expect_eq "media made" "PART01 PART02 PART03 PART04" "$(ls "$S" | xargs)"
expect_eq "PART01" "F01.DAT F02.DAT F03.DAT" "$(ls "$S/PART01" | xargs)"
expect_eq "PART02" "F04.DAT F05.DAT F06.DAT" "$(ls "$S/PART02" | xargs)"
expect_eq "PART03" "F07.DAT F08.DAT F09.DAT" "$(ls "$S/PART03" | xargs)"
expect_eq "PART04" "F10.DAT" "$(ls "$S/PART04" | xargs)"
for f in "$S"/PART*/*.DAT; do check "bytes of $f" cmp -s "$f" "$A/$(basename "$f")"; done

# --- Standard output redirected: it holds the system's own text alone -------------------------
rm -rf "$A" "$S"
mkdir -p "$A" "$S"
for i in 1 2 3; do head -c 204800 /dev/urandom >"$A/G$i.DAT"; done
OUT="$E2E_TMP/out.txt"
tmux -S "$E2E_TMUX_SOCKET" pipe-pane -t t -o "cat >>'$PANE_LOG'"
tmux_type "clear; cd '$E2E_TMP' && '$BIN' --drive 'A:=$A' --series 'B:=series/R%d' --media-size B:=360K 'A:*.DAT' B: >'$OUT'; echo \"rc=\$?\""
check "menu opens (redirected)" wait_for "Rudivezu Menu" 30
tmux_keys 3
tmux_keys 4
for n in 1 2; do
    check "prompt $n in the file" wait_file_count "$OUT" "Hit any key when ready." $n
    check "note line $n on the terminal" \
        wait_for "Waiting for a new disk in B:  [Ctrl+F4 next disk: B: R$((n + 1)); Ctrl+\\ ends]" 30
    tmux_keys C-F4
done
check "redirected copy ends" wait_for "rc=0" 30
tmux -S "$E2E_TMUX_SOCKET" pipe-pane -t t
check "the note line taken back" test "$(tmux_screen | grep -c 'Waiting for a new disk')" -eq 0
expected=""
for i in 1 2 3; do
    [ $i -gt 1 ] && expected+=$'\nNeed 204800 have 163840\nPut a new disk in the copy\x27s destination drive.\nHit any key when ready.'
    expected+=$'\nNeed 204800 have 368640\ncopy from A:G'$i$'.DAT to B:G'$i$'.DAT done'
done
expected+=$'\n3 Files Copied\n'
# (the x keeps the final line feed, which command substitution would drop)
expect_eq "standard output exactly" "${expected}x" "$(cat "$OUT"; echo x)"
check "the prompt only in the file" test "$(grep -c 'Hit any key' "$PANE_LOG")" -eq 0
expect_eq "one file per medium" "R1:G1.DAT R2:G2.DAT R3:G3.DAT" \
    "$(for d in R1 R2 R3; do echo "$d:$(ls "$S/$d" | xargs)"; done | xargs)"

# --- Ctrl+F4 in the fix-up menu changes the disk as at the prompt --------------------------------
rm -rf "$S"
mkdir -p "$S"
tmux_type "clear; cd '$E2E_TMP' && '$BIN' --drive 'A:=$A' --series 'B:=series/M%d' --media-size B:=360K 'A:*.DAT' B:; echo \"rc=\$?\""
check "menu opens (Ctrl+F4 in the menu)" wait_for "Rudivezu Menu" 30
tmux_keys C-F4
check "second disk made from the menu" wait_path "$S/M2"
tmux_keys 3
tmux_keys 4
for next in M3 M4; do
    check "hint names $next" wait_for "Hit any key when ready.  [Ctrl+F4 next disk: B: $next; Ctrl+\\ ends]" 30
    tmux_keys C-F4
done
check "copy after the menu's Ctrl+F4 ends" wait_for "rc=0" 30
expect_eq "first disk left empty, the copy on the ones after" "M1: M2:G1.DAT M3:G2.DAT M4:G3.DAT" \
    "$(for d in M1 M2 M3 M4; do echo "$d:$(ls "$S/$d" | xargs)"; done | xargs)"

# --- The end of a list: Ctrl+F4 says so, the prompt waits on, the disk is read afresh ----------
rm -rf "$S"
mkdir -p "$S/L1" "$S/L2"
start_copy "--series 'B:=series/L1,series/L2' --capacity B:=360K"
check "first prompt" wait_for "Hit any key when ready.  [Ctrl+F4 next disk: B: L2; Ctrl+\\ ends]" 30
tmux_keys C-F4
check "last disk in" wait_for "Hit any key when ready.  [Ctrl+F4 next disk: B: none; Ctrl+\\ ends]" 30
tmux_keys C-F4
check "end of the series said" wait_for "Hit any key when ready.  [Ctrl+F4: B: no disk after L2; Ctrl+\\ ends]" 30
check "still waiting" test "$(tmux_screen | grep -c 'Need 204800 have 163840')" -eq 2
rm "$S/L2/G2.DAT" # the user makes room on the last disk from outside
tmux_keys Space
check "list copy ends" wait_for "rc=0" 30
check "list count" grep -q "^3 Files Copied" <<<"$(tmux_screen)"
expect_eq "L1" "G1.DAT" "$(ls "$S/L1" | xargs)"
expect_eq "L2" "G3.DAT" "$(ls "$S/L2" | xargs)"
check "bytes on L2" cmp -s "$S/L2/G3.DAT" "$A/G3.DAT"

# --- A file larger than a disk of the series: reported and skipped, no new disk made for it ------
rm -rf "$A" "$S"
mkdir -p "$A" "$S"
head -c 400000 /dev/urandom >"$A/BIG.DAT"
head -c 100000 /dev/urandom >"$A/SMALL.DAT"
start_copy "--series 'B:=series/P%d' --media-size B:=360K"
check "large file skipped" wait_for "A:BIG.DAT does not fit on an empty disk" 30
check "copy after the skip ends" wait_for "rc=0" 30
check "skip count" grep -q "^1 Files Copied" <<<"$(tmux_screen)"
expect_eq "one disk, the small file on it" "P1:SMALL.DAT" \
    "$(for d in "$S"/*; do echo "$(basename "$d"):$(ls "$d" | xargs)"; done | xargs)"

e2e_finish
