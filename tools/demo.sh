#!/usr/bin/env bash
# The demo job: more files than fit on an emulated 360K diskette, so the fix-up menu opens and
# the user can take files off the list, clear room on the diskette, spread the copy over a
# series of diskettes (Ctrl+F4 puts the next one in), try the copy or abort, all in this one
# terminal. Usage: tools/demo.sh PATH-TO-RUDIVEZU
set -euo pipefail
if [ $# -ne 1 ] || [ ! -x "$1" ]; then
    echo "usage: tools/demo.sh PATH-TO-RUDIVEZU (the built program)" >&2
    exit 2
fi
bin=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/rudivezu-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/a" "$work/b/PART01"

# Drive A: holds about 505K of text. Drive B: holds a series of 360K diskettes, the folders
# PART01, PART02 and so on, made as they are needed; the first already holds an old backup.
sizes=(LETTER:12000 MEMO:3500 NOTES:48000 REPORT:96000 BUDGET:64000 MINUTES:22000
    ARCHIVE:150000 MANUAL:120000 README:1800 TODO:0)
for entry in "${sizes[@]}"; do
    name=${entry%%:*}
    size=${entry##*:}
    # yes ends on SIGPIPE once head has enough, which pipefail would count as a failure.
    yes "This is $name.TXT, a line of the demo's text." | head -c "$size" >"$work/a/$name.TXT" || true
done
yes "An old backup that can go." | head -c 90000 >"$work/b/PART01/OLDBACK.ZIP" || true

# Printed before the menu covers the screen; it shows again when the menu closes.
cat <<'NOTE'
Rudivezu demo: A:*.TXT (about 505K) to 360K diskettes in B:. The first holds
OLDBACK.ZIP already, so the files do not fit and the fix-up menu opens.
  Press 3, then 4: the copy spreads over new diskettes. At each
  "Put a new disk", press Ctrl+F4: it puts the next diskette in.
  Or: 1 takes files off the list (F2), 2 deletes OLDBACK.ZIP, ESC aborts.
  F1 is help on every screen.
NOTE
echo "The diskettes are the folders $work/b/PART01, PART02, ..."
echo "\$ rudivezu --drive A:=a --series 'B:=b/PART%02d' --media-size B:=360K \\"
echo "    'A:*.TXT' B:"

if ! { : </dev/tty; } 2>/dev/null; then
    echo "(No terminal here: the menu cannot be used, so the run ends with an error at once." \
        "Run the demo from a terminal to use the menu.)"
fi
rc=0
(cd "$work" && "$bin" --drive A:=a --series 'B:=b/PART%02d' --media-size B:=360K 'A:*.TXT' B:) ||
    rc=$?
echo
echo "Exit status $rc. The diskettes now hold:"
for disk in "$work"/b/PART*; do
    files=("$disk"/*)
    [ -e "${files[0]}" ] || files=()
    echo "${disk##*/}: ${files[*]##*/}"
done
