#!/usr/bin/env bash
# What a tree (--recursive) cannot copy is said: a host folder that cannot be read, an image's
# directory whose cluster chain breaks off (the entries before the break still copied), and the
# links, FIFOs and sockets that the walk passes over, each with its manifest line; and in a
# terminal, choice 2 for a target directory not yet made brings the menu back.
source "$E2E_LIB"
source "$(dirname "${BASH_SOURCE[0]}")/fixup_helpers.sh"

need_tools setsid setpriv mkfs.fat mmd mcopy python3
MANIFEST="$E2E_TMP/manifest.jsonl"
# manifest_lines REASON: the manifest's lines of that reason, their source keys and size.
manifest_lines() {
    python3 -c '
import json, sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    if r["reason"] == sys.argv[2]:
        print(r["source_host"], r["source"], r["target"], r["bytes"], r["whole"])' "$MANIFEST" "$1"
}

# --- A host folder that cannot be read ----------------------------------------------------------
# Root reads every folder: the run then drops to an unprivileged user, on folders open to it.
fresh_drives
chmod 755 "$E2E_TMP"
chmod 777 "$B"
mkdir -p "$A/LOCKED/INNER" "$A/OPEN"
printf 'x' >"$A/X.TXT"
printf 'l' >"$A/LOCKED/L.TXT"
printf 'o' >"$A/OPEN/O.TXT"
chmod 000 "$A/LOCKED"
AS_USER=()
[ "$(id -u)" = 0 ] && AS_USER=(setpriv --reuid=65534 --regid=65534 --clear-groups)
MANIFEST_DIR="$E2E_TMP/record"
mkdir -p "$MANIFEST_DIR" && chmod 777 "$MANIFEST_DIR"
RC=0
"${AS_USER[@]}" "$RUDIVEZU" --batch --recursive --manifest "$MANIFEST_DIR/m.jsonl" \
    --drive "A:=$A" --drive "B:=$B" 'A:*.*' B: >"$E2E_TMP/locked.out" 2>"$E2E_TMP/locked.out.err" \
    </dev/null || RC=$?
chmod 755 "$A/LOCKED"
MANIFEST="$MANIFEST_DIR/m.jsonl"
expect_eq "unreadable folder: status 3" 3 "$RC"
expect_eq "unreadable folder: named with its reason" \
    'rudivezu: directory cannot be read: A:\LOCKED\: Permission denied' "$(cat "$E2E_TMP/locked.out.err")"
expect_eq "unreadable folder: the rest copied" "2 Files Copied" "$(tail -n 1 "$E2E_TMP/locked.out")"
check "unreadable folder: OPEN copied" cmp -s "$A/OPEN/O.TXT" "$B/OPEN/O.TXT"
expect_eq "unreadable folder: its manifest line" 'LOCKED A:LOCKED\ None 0 False' \
    "$(manifest_lines "directory cannot be read")"
MANIFEST="$E2E_TMP/manifest.jsonl"

# --- An image's directory whose chain breaks off ------------------------------------------------
fresh_drives
IMG="$E2E_TMP/broken.img"
mkfs.fat --invariant -C "$IMG" 1440 >/dev/null
mmd -i "$IMG" ::SUB ::SUB/DEEP
printf 'd' >"$E2E_TMP/d"
mcopy -i "$IMG" "$E2E_TMP/d" ::SUB/DEEP/D.TXT
for i in $(seq 10 29); do printf '%s' "$i" >"$E2E_TMP/f" && mcopy -i "$IMG" "$E2E_TMP/f" "::SUB/F$i.TXT"; done
printf 't' >"$E2E_TMP/t" && mcopy -i "$IMG" "$E2E_TMP/t" ::TOP.TXT
# SUB's first cluster (of one sector: 16 entries) leads into a free cluster: DEEP and F10 to F22
# lie before the break, F23 to F29 after it.
python3 - "$IMG" <<'EOF'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(19 * 512 + 26)
    c = int.from_bytes(f.read(2), "little")
    at = 512 + c + c // 2
    f.seek(at)
    pair = int.from_bytes(f.read(2), "little")
    pair = pair & 0x000F if c & 1 else pair & 0xF000
    f.seek(at)
    f.write(pair.to_bytes(2, "little"))
EOF
unattended "$E2E_TMP/chain.out" --batch --recursive --manifest "$MANIFEST" --drive "A:=$IMG" \
    --drive "B:=$B" 'A:*.*' B:
expect_eq "broken chain: status 3" 3 "$RC"
expect_eq "broken chain: named with its reason" \
    'rudivezu: directory cannot be read: A:\SUB\: its cluster chain is broken' \
    "$(cat "$E2E_TMP/chain.out.err")"
expect_eq "broken chain: the entries before the break copied, DEEP's too" \
    "SUB/DEEP/D.TXT $(for i in $(seq 10 22); do printf 'SUB/F%s.TXT ' "$i"; done)TOP.TXT" \
    "$(cd "$B" && find . -type f | sed 's|^\./||' | sort | xargs)"
expect_eq "broken chain: its manifest line" 'None A:SUB\ None 0 False' \
    "$(manifest_lines "directory cannot be read")"

# --- What the walk passes over ------------------------------------------------------------------
fresh_drives
mkdir -p "$A/SUB"
printf 'x' >"$A/X.TXT"
printf 's' >"$A/SUB/S.TXT"
ln -s X.TXT "$A/LINKED.TXT"       # a link to a file inside the root: followed and copied
ln -s SUB "$A/DIRLINK"            # a link to a directory, never walked
ln -s "$E2E_TMP" "$A/SUB/OUTDIR"  # one outside the root counts as leading outside
ln -s nowhere "$A/GONE.TXT"       # broken
ln -s GONE.TXT "$A/SUB/ALSO.TXT"  # broken, through another link
ln -s /etc/hostname "$A/OUT.TXT"  # a file outside the root
mkfifo "$A/PIPE.TXT" "$A/Long Pipe Name.txt" "$A/PIPE.DAT"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$A/SUB/SOCK.TXT"
unattended "$E2E_TMP/left.out" --batch --recursive --manifest "$MANIFEST" --drive "A:=$A" \
    --drive "B:=$B" 'A:*.TXT' B:
expect_eq "left out: status unchanged" 0 "$RC"
expect_eq "left out: one line with the counts of each kind" \
    "rudivezu: left out of the tree: 1 link to a directory, 2 broken links, 2 links leading outside the drive's root, 3 entries that are not regular files" \
    "$(cat "$E2E_TMP/left.out.err")"
expect_eq "left out: the files and the link to a file copied" "LINKED.TXT SUB/S.TXT X.TXT" \
    "$(cd "$B" && find . -type f | sed 's|^\./||' | sort | xargs)"
expect_eq "left out: the manifest's line for each" \
    "DIRLINK A:DIRLINK None 0 False
GONE.TXT A:GONE.TXT None 0 False
SUB/ALSO.TXT A:SUB\\ALSO.TXT None 0 False
OUT.TXT A:OUT.TXT None 0 False
SUB/OUTDIR A:SUB\\OUTDIR None 0 False
Long Pipe Name.txt None None 0 False
PIPE.TXT A:PIPE.TXT None 0 False
SUB/SOCK.TXT A:SUB\\SOCK.TXT None 0 False" \
    "$(for r in "link to a directory" "broken link" "link leading outside the drive's root" \
        "not a regular file"; do manifest_lines "$r"; done)"
unattended "$E2E_TMP/flat.out" --batch --drive "A:=$A" --drive "B:=$B" 'A:*.TXT' B:
expect_eq "left out: a flat run says nothing of them" "" "$(cat "$E2E_TMP/flat.out.err")"

# --- In a terminal: choice 2 before the tree's target directory is made -------------------------
fresh_drives
mkdir -p "$A/SUB1" "$A/SUB2"
for f in SUB1/X1.DAT SUB1/X2.DAT; do head -c 200000 /dev/urandom >"$A/$f"; done
printf 'y' >"$A/SUB2/Y.TXT"
launch --capacity B:=360K --recursive 'A:*.*' B:
check "menu for SUB1" wait_menu
tmux_keys 2
check "choice 2: the message" wait_output "Invalid destin specification"
tmux_keys 1
check "the menu came back: the source list opens" wait_text "Source Directory Pick List"
tmux_keys F2 Escape
check "back on the menu" wait_menu
tmux_keys 4
finished "choice 2 in a tree"
expect_eq "choice 2 in a tree: status" 0 "$RC"
expect_eq "choice 2 in a tree: message and bell, then the copy and the later directories" \
    $'\nDirectory A:\\SUB1\\\nInvalid destin specification\a\ncopy from A:SUB1\\X2.DAT to B:SUB1\\X2.DAT done\nDirectory A:\\SUB2\\\ncopy from A:SUB2\\Y.TXT to B:SUB2\\Y.TXT done\n2 Files Copied' \
    "$OUT"

e2e_finish
