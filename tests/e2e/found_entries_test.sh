#!/usr/bin/env bash
# A list entry stands for the file that it was listed from: F2 in the destination manager deletes
# that file while it is still there, never the file that its alias has moved on to, and a file
# renamed over a FIFO with the names of the folder known is seen as the file it now is.
source "$E2E_LIB"
source "$(dirname "${BASH_SOURCE[0]}")/fixup_helpers.sh"

command -v tmux >/dev/null || { echo "SKIP: tmux is needed"; exit 0; }

# destination_with FILES...: BIG.DAT on A: that does not fit beside FILES, 1000 bytes each, on a
# 360K B:, and the destination manager open on them.
destination_with() {
    fresh_drives
    head -c 365000 /dev/urandom >"$A/BIG.DAT"
    local name
    for name in "$@"; do printf '%-1000s' "$name" >"$B/$name"; done
    launch --capacity B:=360K A:BIG.DAT B:
    wait_menu && tmux_keys 2 && wait_text "F2 - Remove from disk"
}

# --- The aliases move down after a delete; the list's entries do not ---------------------------
check "aliases: the manager opens" \
    destination_with LONGNA~1.TXT longname-a.txt longname-b.txt longname-c.txt
check "aliases: listed" wait_text "LONGNA~4.TXT"
tmux_keys F2
check "aliases: LONGNA~1.TXT deleted" poll "$DEADLINE" test ! -e "$B/LONGNA~1.TXT"
check "aliases: credited" wait_text " 365000 Needed   365544 Available"
tmux_keys F2 # the listed LONGNA~2.TXT, which was longname-a.txt (now LONGNA~1.TXT on the disk)
check "aliases: credited again" wait_text " 365000 Needed   366544 Available"
expect_eq "aliases: longname-a.txt went, b and c stay" "$(printf '%s\n' longname-b.txt longname-c.txt)" \
    "$(ls "$B")"
# An entry whose host name now leads to another file deletes nothing: the bell rings, it stays.
mv "$B/longname-c.txt" "$B/longname-b.txt"
tmux_keys F2 # the listed LONGNA~3.TXT, which was longname-b.txt
check "replaced: the bell rings" wait_log $'\a'
check "replaced: not credited" shows " 365000 Needed   366544 Available"
check "replaced: still listed" shows "LONGNA~3.TXT"
expect_eq "replaced: the file that took its name stays" "longname-b.txt" "$(ls "$B")"
expect_eq "replaced: with its own bytes" "longname-c.txt" "$(head -c 14 "$B/longname-b.txt")"
tmux_keys Escape
check "aliases: menu again" wait_menu
tmux_keys 5
finished "aliases"

e2e_finish
