#!/usr/bin/env bash
# A multiple-disk copy onto a loop device that stands in for a diskette drive, in a terminal. At
# each new-disk prompt the device is let go (an exclusive open of the test's own proves it), and
# the test changes the medium as a hand changes a diskette: the one just filled again, none, one
# of random bytes, a read-only one, one held by another program, a disk of the run itself, each
# said in one line and the prompt again, nothing written; a blank one is formatted and used, as a
# FAT disk made elsewhere is. Each file ends whole on its image, every image clean.
source "$E2E_LIB"
source "$(dirname "$E2E_LIB")/loop_lib.sh"

A="$E2E_TMP/a"
BIN=$(realpath "$RUDIVEZU")
mkdir -p "$A"
for i in 1 2 3 4 5 6 7; do head -c 102400 /dev/urandom >"$A/F$i.DAT"; done
truncate -s 360K "$E2E_TMP/d1.img" "$E2E_TMP/d2.img"
mkfs.fat -C "$E2E_TMP/d3.img" 360 >/dev/null
head -c 368640 /dev/urandom >"$E2E_TMP/random.img"
cp "$E2E_TMP/random.img" "$E2E_TMP/random.orig"
loop_attach DEV "$E2E_TMP/d1.img" || { fail "attach"; e2e_finish; exit; }

tmux_start "'$BIN' --drive 'A:=$A' --drive 'B:=$DEV' --label B:=SET%d 'A:*.DAT' B:; echo \"rc=\$?\""
check "menu opens on the blank disk, formatted" wait_for "Rudivezu Menu" 60
tmux_keys 3
tmux_keys 4
PROMPT="Hit any key when ready.  [Ctrl+\\ ends]"
check "first prompt" wait_for "$PROMPT" 60

# said TEXT: after a key, the line TEXT and the prompt again, as the last lines of the pane.
said() {
    local deadline=$((SECONDS + 60))
    while [ $SECONDS -le $deadline ]; do
        if tmux_screen | grep -v '^$' | tail -3 | tr '\n' '|' | grep -qF -- "$1|Put a new disk in the copy's destination drive.|$PROMPT"; then
            return 0
        fi
        sleep 0.05
    done
    tmux_screen >&2
    return 1
}
# press: a key, once the run has let the device go
press() {
    check "device let go at the prompt" excl_free "$DEV"
    tmux_keys x
}

# Ctrl+F4 has no next disk to put in: the hint says so, and the prompt goes on waiting.
tmux_keys C-F4
check "Ctrl+F4 says the drive is changed by hand" \
    wait_for "Hit any key when ready.  [Ctrl+F4: B: no next disk (by hand); Ctrl+\\ ends]" 60
before=$(md5sum <"$E2E_TMP/d1.img")
press
check "the same disk is the one just filled" said "The disk in drive B: is the one just filled"
expect_eq "the filled disk is not written again" "$before" "$(md5sum <"$E2E_TMP/d1.img")"

check "detached" loop_detach "$DEV"
check "no backing file" test ! -e "/sys/block/$(basename "$DEV")/loop/backing_file"
press
check "no medium" said "There is no disk in drive B:"

check "random bytes in" loop_swap "$DEV" "$E2E_TMP/random.img"
press
check "random bytes are no DOS disk" said "The disk in drive B: is not a DOS disk; it is left as it is"
check "random bytes unchanged" cmp -s "$E2E_TMP/random.img" "$E2E_TMP/random.orig"

check "read-only in" loop_swap "$DEV" "$E2E_TMP/d2.img" -r
press
check "write-protected" said "The disk in drive B: is write-protected"

check "d2 in" loop_swap "$DEV" "$E2E_TMP/d2.img"
check "held" excl_hold "$DEV"
tmux_keys x
check "held by another program" said "Drive B: is mounted or held by another program"
excl_release
expect_eq "nothing written while refused" "0" "$(tr -d '\0' <"$E2E_TMP/d2.img" | wc -c)"

press
check "blank disk formatted" wait_for "The blank disk in drive B: was given a file system" 60
check "second prompt" wait_for "copy from A:F6.DAT to B:F6.DAT done" 60
check "second prompt waits" said "Need 102400 have 55296"

check "disk 1 back in" loop_swap "$DEV" "$E2E_TMP/d1.img"
before=$(md5sum <"$E2E_TMP/d1.img")
press
check "a disk of this run" said "The disk in drive B: is disk 1 of this run"
expect_eq "disk 1 is not written again" "$before" "$(md5sum <"$E2E_TMP/d1.img")"

check "a FAT disk made elsewhere in" loop_swap "$DEV" "$E2E_TMP/d3.img"
press
check "copy ends" wait_for "rc=0" 60
check "count" grep -q "^7 Files Copied" <<<"$(tmux_screen)"
check "detached at the end" loop_detach "$DEV"

share() { # share IMAGE LABEL FILES...: what IMAGE holds
    local image=$1 label=$2
    shift 2
    expect_eq "$image files" "$*" "$(mdir -b -i "$E2E_TMP/$image" :: | sed 's|^::/||' | sort | xargs)"
    for f in "$@"; do
        check "$image $f bytes" cmp -s <(mtype -i "$E2E_TMP/$image" "::$f") "$A/$f"
    done
    check "$image clean" fsck.fat -n "$E2E_TMP/$image" >/dev/null
    [ -z "$label" ] || check "$image label $label" grep -q "is $label" <(mlabel -s -i "$E2E_TMP/$image" ::)
}
share d1.img SET1 F1.DAT F2.DAT F3.DAT
share d2.img SET2 F4.DAT F5.DAT F6.DAT
share d3.img "" F7.DAT

# Ctrl+\ at the prompt ends the run (130) with the disk consistent and let go.
tmux -S "$E2E_TMUX_SOCKET" kill-server 2>/dev/null
E2E_TMUX_SOCKET="$E2E_TMP/tmux.break.sock"
truncate -s 0 "$E2E_TMP/d4.img" && truncate -s 360K "$E2E_TMP/d4.img"
loop_attach DEV "$E2E_TMP/d4.img" || fail "attach d4"
tmux_start "'$BIN' --drive 'A:=$A' --drive 'B:=$DEV' 'A:*.DAT' B:; echo \"rc=\$?\""
check "break: menu" wait_for "Rudivezu Menu" 60
tmux_keys 3
tmux_keys 4
check "break: prompt" wait_for "$PROMPT" 60
tmux_keys 'C-\'
check "break: status 130" wait_for "rc=130" 60
check "break: detached" loop_detach "$DEV"
check "break: disk clean" fsck.fat -n "$E2E_TMP/d4.img" >/dev/null
expect_eq "break: files on it" "F1.DAT F2.DAT F3.DAT" \
    "$(mdir -b -i "$E2E_TMP/d4.img" :: | sed 's|^::/||' | sort | xargs)"

e2e_finish
