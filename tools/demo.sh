#!/usr/bin/env bash
# The demo job: more files than fit on an emulated 360K diskette, so the fix-up menu opens and
# the user can take files off the list, clear room on the diskette, spread the copy over
# several diskettes, try the copy or abort. Usage: tools/demo.sh PATH-TO-RUDIVEZU
set -euo pipefail
if [ $# -ne 1 ] || [ ! -x "$1" ]; then
    echo "usage: tools/demo.sh PATH-TO-RUDIVEZU (the built program)" >&2
    exit 2
fi
bin=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/rudivezu-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/a" "$work/b"

# Drive A: holds about 505K of text; the diskette in B: already holds an old backup.
sizes=(LETTER:12000 MEMO:3500 NOTES:48000 REPORT:96000 BUDGET:64000 MINUTES:22000
    ARCHIVE:150000 MANUAL:120000 README:1800 TODO:0)
for entry in "${sizes[@]}"; do
    name=${entry%%:*}
    size=${entry##*:}
    # yes ends on SIGPIPE once head has enough, which pipefail would count as a failure.
    yes "This is $name.TXT, a line of the demo's text." | head -c "$size" >"$work/a/$name.TXT" || true
done
yes "An old backup that can go." | head -c 90000 >"$work/b/OLDBACK.ZIP" || true

cat <<'NOTE'
Rudivezu demo: A:*.TXT (about 505K) to a 360K diskette in B:, which already
holds OLDBACK.ZIP. The files do not fit, so the fix-up menu opens. Try:
  1    take files off the copy list (arrows, F2 removes, ESC back to the menu)
  2    delete OLDBACK.ZIP from the diskette to make room
  3    spread the copy over several diskettes; at "Put a new disk", empty the
       diskette's folder (below) from another terminal, then press a key
  4    try the copy
  5    or ESC: abort
  F1   help on every screen
NOTE
echo "The diskette in B: is the folder $work/b"
echo "\$ rudivezu --drive A:=a --drive B:=b --capacity B:=360K A:*.TXT B:"

if ! { : </dev/tty; } 2>/dev/null; then
    echo "(No terminal here: the menu cannot be used, so the run ends with an error at once." \
        "Run the demo from a terminal to use the menu.)"
fi
rc=0
(cd "$work" && "$bin" --drive A:=a --drive B:=b --capacity B:=360K 'A:*.TXT' B:) || rc=$?
echo
echo "Exit status $rc. B: now holds:"
ls -l "$work/b"
