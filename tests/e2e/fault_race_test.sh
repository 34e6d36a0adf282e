#!/usr/bin/env bash
# The disk changes between the look and the copy: while the fix-up menu or the new-disk prompt
# waits for a key, source files vanish or become a FIFO, a directory or a link leading outside,
# the destination directory goes or is swapped for a link or a file, and the destination drive's
# directory goes altogether; a read-only file is deleted from the destination list. Each file
# that is no longer there is reported and skipped, nothing is waited on, nothing is written
# outside the drives, and the rest is still copied.
source "$E2E_LIB"
source "$(dirname "${BASH_SOURCE[0]}")/fixup_helpers.sh"

RUDIVEZU=$(realpath "$RUDIVEZU")
OUTSIDE="$E2E_TMP/outside"
mkdir -p "$OUTSIDE"
printf 'secret' >"$OUTSIDE/SECRET.DAT"
outside=$(cd "$OUTSIDE" && ls -l --time-style=+ && md5sum -- *)

# output_times TEXT N: the run's output holds TEXT N times so far.
output_times() { [ "$(grep -cF -- "$1" "$E2E_TMP/out" 2>/dev/null)" = "$2" ]; }
wait_times() { poll "$DEADLINE" output_times "$1" "$2" || { echo "never $2 times: $1" >&2; false; }; }
# The menu's choice 3 (multiple disks, B: qualifies) and then 4: the copy runs at once.
copy_anyway() { tmux_keys 3; tmux_keys 4; }

# --- Sources change while the menu waits ------------------------------------------------------
fresh_drives
source_files 6 100000
launch --capacity B:=360K 'A:*.DAT' B:
if wait_menu; then
    rm "$A/F2.DAT"
    rm "$A/F3.DAT" && mkfifo "$A/F3.DAT"
    rm "$A/F4.DAT" && mkdir "$A/F4.DAT"
    rm "$A/F5.DAT" && ln -s "$OUTSIDE/SECRET.DAT" "$A/F5.DAT"
    copy_anyway
    finished "sources changed"
    expect_eq "sources changed: status" 0 "$RC"
    expect_eq "sources changed: each missing file reported, the others copied" "
Need 100000 have 368640
copy from A:F1.DAT to B:F1.DAT done
Need 100000 have 268288
Unable to open input file A:F2.DAT
Need 100000 have 268288
Unable to open input file A:F3.DAT
Need 100000 have 268288
Unable to open input file A:F4.DAT
Need 100000 have 268288
Unable to open input file A:F5.DAT
Need 100000 have 268288
copy from A:F6.DAT to B:F6.DAT done
2 Files Copied" "$OUT"
    expect_eq "sources changed: no target for a missing source" "F1.DAT F6.DAT" "$(cd "$B" && echo *)"
    check "sources changed: copies whole" cmp -s "$A/F1.DAT" "$B/F1.DAT"
    check "sources changed: copies whole" cmp -s "$A/F6.DAT" "$B/F6.DAT"
else
    fail "sources changed: menu did not open"
fi

# --- The destination directory changes while the menu waits --------------------------------------
# It goes, or a link to a directory outside the drive or a plain file takes its place: every
# target is refused and nothing is made anywhere else.
for swap in removed link file; do
    fresh_drives
    source_files 6 100000
    mkdir "$B/SUB"
    launch --capacity B:=360K 'A:*.DAT' 'B:\SUB\'
    if ! wait_menu; then
        fail "destination $swap: menu did not open"
        continue
    fi
    rm -r "$B/SUB"
    case $swap in
        link) ln -s "$OUTSIDE" "$B/SUB" ;;
        file) printf 'a file' >"$B/SUB" ;;
    esac
    have=368640
    [ $swap = file ] && have=368128 # the file that took the directory's place takes a cluster
    copy_anyway
    finished "destination $swap"
    expect_eq "destination $swap: status" 0 "$RC"
    expect_eq "destination $swap: every target refused" \
        "$(for i in 1 2 3 4 5 6; do printf '\nNeed 100000 have %s\nUnable to open output file B:\\SUB\\F%s.DAT' $have $i; done)
0 Files Copied" "$OUT"
    expect_eq "destination $swap: nothing made on the drive" \
        "$(case $swap in removed) ;; *) echo SUB ;; esac)" "$(ls "$B")"
    expect_eq "destination $swap: nothing written outside" "$outside" \
        "$(cd "$OUTSIDE" && ls -l --time-style=+ && md5sum -- *)"
done

# --- The new-disk prompt: no disk at all, then a new one, and the source gone meanwhile -----------
fresh_drives
head -c 204800 /dev/urandom >"$A/X.DAT"
head -c 204800 /dev/urandom >"$A/Y.DAT"
head -c 307200 /dev/zero >"$B/FILLER.DAT"
prompt="Hit any key when ready."
launch --capacity B:=360K 'A:*.DAT' B:
if wait_menu; then
    copy_anyway
    check "prompt: asks for a new disk" wait_times "$prompt" 1
    rm -r "$B" # the drive's directory is gone: no disk in the drive
    tmux_keys Space
    check "prompt: asks again while there is no disk" wait_times "$prompt" 2
    mkdir "$B" # a new, empty disk
    rm "$A/X.DAT"
    tmux_keys Space
    finished "prompt"
    expect_eq "prompt: status" 0 "$RC"
    expect_eq "prompt: no disk measures as full, the vanished source is skipped" "
Need 204800 have 61440
Put a new disk in the copy's destination drive.
Hit any key when ready.
Need 204800 have 0
Put a new disk in the copy's destination drive.
Hit any key when ready.
Need 204800 have 368640
Unable to open input file A:X.DAT
Need 204800 have 368640
copy from A:Y.DAT to B:Y.DAT done
1 Files Copied" "$OUT"
    expect_eq "prompt: only the file still there is on the new disk" "Y.DAT" "$(ls "$B")"
    check "prompt: copied whole" cmp -s "$A/Y.DAT" "$B/Y.DAT"
else
    fail "prompt: menu did not open"
fi

# --- A read-only file deleted from the destination list ------------------------------------------
# The delete fails and the file stays: it stays in the list, its size is not credited and the bell
# rings, so the job still does not fit and nothing is written to the disk that has no room.
fresh_drives
head -c 100000 /dev/urandom >"$A/X.DAT"
head -c 300000 /dev/urandom >"$B/RO.DAT"
chmod 444 "$B/RO.DAT"
kept=$(md5sum <"$B/RO.DAT")
launch --capacity B:=360K A:X.DAT B:
if wait_menu; then
    tmux_keys 2
    check "read-only delete: the destination list" wait_text "F2 - Remove from disk"
    check "read-only delete: listed" wait_text " 100000 Needed    68608 Available"
    tmux_keys F2
    check "read-only delete: the bell rings" wait_log $'\a'
    check "read-only delete: not credited" shows " 100000 Needed    68608 Available"
    check "read-only delete: still listed" shows "RO.DAT"
    tmux_keys Escape
    check "read-only delete: back on the menu" wait_menu
    tmux_keys 5
    finished "read-only delete"
    expect_eq "read-only delete: status" 0 "$RC"
    expect_eq "read-only delete: nothing copied" $'\a'"
Copy aborted by user with ESC
0 Files Copied" "$OUT"
    expect_eq "read-only delete: the file stays as it was" "$kept" "$(md5sum <"$B/RO.DAT")"
    expect_eq "read-only delete: no partial target" "RO.DAT" "$(ls "$B")"
else
    fail "read-only delete: menu did not open"
fi

e2e_finish
