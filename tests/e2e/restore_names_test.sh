#!/usr/bin/env bash
# A restore with --long-names (an image onto a host folder) never writes two sources into one
# host file or directory through their names: an image edited to hold two entries of one long
# name (also without case), a long name that is an earlier entry's 8.3 name, and an 8.3 name
# that an earlier entry's long name took. The later source goes under its 8.3 name, or an alias
# where that is taken too, said in one line; a second run writes the same files again.
source "$E2E_LIB"

for tool in mkfs.fat mcopy mmd; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is needed (./run installs it)"; exit 1; }
done
EDIT="$(dirname "${BASH_SOURCE[0]}")/long_name_edit.py"

# The files on the image: each holds its own number, the long name that it is given after mtools
# wrote it, and the host file that the restore writes it into (in name order of the 8.3 names,
# AAAD~1.TXT first).
IMG="$E2E_TMP/a.img"
E2E_LONG_NAMED+=("$IMG")
mkfs.fat --invariant -C "$IMG" 1440 >/dev/null
FILES=(
    1 'Report A.txt' 'Report A.txt' 'Report A.txt'
    2 'Report B.txt' 'Report A.txt' 'REPORT~2.TXT'
    3 'Report C.txt' 'REPORT a.TXT' 'REPORT~3.TXT'
    4 'PLAIN.TXT' '' 'PLAIN.TXT'
    5 'plain b.txt' 'Plain.txt' 'PLAINB~1.TXT'
    6 'Aaa d.txt' 'zed.txt' 'zed.txt'
    7 'ZED.TXT' '' 'ZED~1.TXT'
)
sorted() { LC_ALL=C sort | tr '\n' '/'; }
for ((i = 0; i < ${#FILES[@]}; i += 4)); do
    printf '%s' "${FILES[i]}" >"$E2E_TMP/${FILES[i + 1]}"
    mcopy -i "$IMG" "$E2E_TMP/${FILES[i + 1]}" ::
done
# Renamed once all are written: mtools would refuse a name that clashes.
WANT=$(for ((i = 0; i < ${#FILES[@]}; i += 4)); do
    if [ -n "${FILES[i + 2]}" ]; then python3 "$EDIT" "$IMG" "${FILES[i + 1]}" "${FILES[i + 2]}"; fi
    printf '%s=%s\n' "${FILES[i + 3]}" "${FILES[i]}"
done | sorted)
held() { (cd "$1" && for f in *; do printf '%s=%s\n' "$f" "$(cat "$f")"; done) | sorted; }

BACK="$E2E_TMP/back"
mkdir "$BACK"
run_rudivezu "$E2E_TMP/out1" --batch --long-names --drive "A:=$IMG" --drive "B:=$BACK" 'A:*.*' B:
expect_eq "restore: status" 0 "$RC"
expect_eq "restore: every file copied" "7 Files Copied" "$(tail -n 1 "$E2E_TMP/out1")"
expect_eq "restore: each file into a host file of its own" "$WANT" "$(held "$BACK")"
check "restore: the copy line names the 8.3 name written" \
    grep -qxF 'copy from A:REPORT~2.TXT to B:REPORT~2.TXT done' "$E2E_TMP/out1"
check "restore: the copy line names the alias written" \
    grep -qxF 'copy from A:ZED.TXT to B:ZED~1.TXT done' "$E2E_TMP/out1"
expect_eq "restore: one line for each source moved" \
    "rudivezu: --long-names: A:PLAINB~1.TXT: 'Plain.txt': its long name is the name of a file that this run wrote from another source; the file is written under its 8.3 name
rudivezu: --long-names: A:REPORT~2.TXT: 'Report A.txt': its long name is the name of a file that this run wrote from another source; the file is written under its 8.3 name
rudivezu: --long-names: A:REPORT~3.TXT: 'REPORT a.TXT': its long name is the name of a file that this run wrote from another source; the file is written under its 8.3 name
rudivezu: --long-names: A:ZED.TXT: its 8.3 name is the name of a file that this run wrote from another source; the file is written under ZED~1.TXT" \
    "$(cat "$E2E_TMP/out1.err")"

# Again into the same folder, verified: the same host files are written, and none is added.
run_rudivezu "$E2E_TMP/out2" --batch --long-names --verify --drive "A:=$IMG" --drive "B:=$BACK" \
    'A:*.*' B:
expect_eq "again: status" 0 "$RC"
expect_eq "again: the same copy lines" "$(cat "$E2E_TMP/out1")" "$(cat "$E2E_TMP/out2")"
expect_eq "again: no file added" 7 "$(ls "$BACK" | wc -l)"

# Directories of one long name are not merged: the later one goes under its 8.3 name, and each
# keeps its own file of the same name and what lies below it.
TIMG="$E2E_TMP/tree.img"
E2E_LONG_NAMED+=("$TIMG")
mkfs.fat --invariant -C "$TIMG" 1440 >/dev/null
mmd -i "$TIMG" "::Data One" "::Data Two" "::Data Two/Deeper"
printf 'one' >"$E2E_TMP/F.TXT"
mcopy -i "$TIMG" "$E2E_TMP/F.TXT" "::Data One/"
printf 'two' >"$E2E_TMP/F.TXT"
mcopy -i "$TIMG" "$E2E_TMP/F.TXT" "::Data Two/"
mcopy -i "$TIMG" "$E2E_TMP/F.TXT" "::Data Two/Deeper/"
python3 "$EDIT" "$TIMG" "Data Two" "data one"
TBACK="$E2E_TMP/treeback"
mkdir "$TBACK"
run_rudivezu "$E2E_TMP/out3" --batch --long-names --recursive --drive "A:=$TIMG" \
    --drive "B:=$TBACK" 'A:*.*' 'B:\'
expect_eq "tree: status" 0 "$RC"
expect_eq "tree: each directory keeps its file" "one two" \
    "$(cat "$TBACK/Data One/F.TXT") $(cat "$TBACK/DATATW~1/F.TXT")"
expect_eq "tree: no other directory" "DATATW~1/Data One/" "$(ls "$TBACK" | sorted)"
check "tree: the directory below goes into it" test -f "$TBACK/DATATW~1/Deeper/F.TXT"
# Said once, though the directory is made again for the job below it.
expect_eq "tree: one line" \
    "rudivezu: --long-names: B:\\DATATW~1: 'data one': its long name is the name of a directory that this run made from another source; the directory is written under its 8.3 name" \
    "$(cat "$E2E_TMP/out3.err")"

e2e_finish
