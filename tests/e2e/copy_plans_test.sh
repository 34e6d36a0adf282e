#!/usr/bin/env bash
# The copier run as a program over temporary drives: each naming plan, joining with '+', bytes
# copied exactly, the 200-file list, and standard output and exit status exactly.
source "$E2E_LIB"

A="$E2E_TMP/a"
B="$E2E_TMP/b"

fresh() { # fresh: empty drives A: and B: with the standard source files on A:
    rm -rf "$A" "$B"
    mkdir -p "$A" "$B"
    printf 'readme' >"$A/README"
    printf 'letter' >"$A/LETTER.TXT"
    printf 'b' >"$A/B.TXT"
    printf 'c' >"$A/C.TXT"
}

copy() { # copy ARGS...: runs the copier with A: and B: mounted, A: current; output in OUT, RC
    run_rudivezu "$E2E_TMP/out" --drive "A:=$A" --drive "B:=$B" --current A: "$@"
    OUT=$(cat "$E2E_TMP/out"; echo x)
    OUT=${OUT%x}
}

contents() { # contents DIR: "NAME=CONTENT" for every file, sorted
    local f
    for f in $(cd "$1" && ls); do printf '%s=%s\n' "$f" "$(cat "$1/$f")"; done
}

# Plan 1: own names, each target created; standard output ends with a line feed at exit.
fresh
printf 'old' >"$B/B.TXT"
copy 'a:*.txt' b:
expect_eq "own names: status" 0 "$RC"
expect_eq "own names: output" $'\ncopy from A:B.TXT to B:B.TXT done\ncopy from A:C.TXT to B:C.TXT done\ncopy from A:LETTER.TXT to B:LETTER.TXT done\n3 Files Copied\n' "$OUT"
expect_eq "own names: files" $'B.TXT=b\nC.TXT=c\nLETTER.TXT=letter' "$(contents "$B")"

# Plans 5 and 4 and the joining plans 2 and 3, by the files that B: ends up holding.
while IFS='|' read -r what args expected; do
    fresh
    printf 'old:' >"$B/B.TXT"
    set -f # the patterns are the copier's, not the shell's
    # shellcheck disable=SC2086
    copy $args
    set +f
    expect_eq "$what: status" 0 "$RC"
    expect_eq "$what: files" "$(printf '%b' "$expected")" "$(contents "$B")"
done <<'CASES'
pattern names *.BAK|A:*.* B:*.BAK|B.BAK=b\nB.TXT=old:\nC.BAK=c\nLETTER.BAK=letter\nREADME.BAK=readme
pattern names ????????.???|A:README B:????????.???|B.TXT=old:\nREADME=readme
pattern names *|A:*.TXT B:*|B=b\nB.TXT=old:\nC=c\nLETTER=letter
one plain target|A:*.TXT B:ALL.TXT|ALL.TXT=bcletter\nB.TXT=old:
joined under the first name|A:C.TXT +LETTER.TXT +B.TXT B:|B.TXT=old:bcletter
joined under a pattern name|A:C.TXT +B.TXT B:ALLTOGETHER.TXT|ALLTOGET.TXT=bc\nB.TXT=old:
CASES

# Joining under a plain name: the target is written with its '.', and the sources go in name
# order whatever the order of the '+' arguments.
fresh
copy A:LETTER.TXT +C.TXT +B.TXT B:ALL
expect_eq "joined: output" $'\ncopy from A:B.TXT to B:ALL. done\ncopy from A:C.TXT to B:ALL. done\ncopy from A:LETTER.TXT to B:ALL. done\n3 Files Copied\n' "$OUT"
expect_eq "joined: file" "bcletter" "$(cat "$B/ALL")"

# Binary bytes (26, CR LF, NUL, 255) and an empty file are copied exactly.
fresh
printf '\x1a\r\n\x00\xff\r\r\n\x1a' >"$A/BIN.DAT"
head -c 300000 /dev/urandom >>"$A/BIN.DAT"
: >"$A/EMPTY.DAT"
copy 'A:*.DAT' B:
expect_eq "binary: status" 0 "$RC"
check "binary: bytes identical" cmp -s "$A/BIN.DAT" "$B/BIN.DAT"
check "empty: created" test -f "$B/EMPTY.DAT"
check "empty: still empty" test ! -s "$B/EMPTY.DAT"
expect_eq "binary: count" "2 Files Copied" "$(tail -n 1 "$E2E_TMP/out")"

# 201 matching files: the first 200 by name are listed and copied, the rest said once on
# standard error; subdirectories never are.
fresh
for i in $(seq -w 0 200); do printf '%s' "$i" >"$A/F$i.DAT"; done
mkdir "$A/SUB.DAT"
copy 'A:*.DAT' B:
expect_eq "201 files: status" 0 "$RC"
expect_eq "201 files: count" "200 Files Copied" "$(tail -n 1 "$E2E_TMP/out")"
expect_eq "201 files: copied" 200 "$(ls "$B" | wc -l)"
expect_eq "201 files: the one left out said on standard error" \
    "rudivezu: 1 more matching file was left out: a list holds 200 files" "$(cat "$E2E_TMP/out.err")"
check "201 files: the last by name is left" test ! -e "$B/F200.DAT"
check "subdirectory not copied" test ! -e "$B/SUB.DAT"

# Hidden and system files (the attribute byte, as the text "0xNN" in user.DOSATTRIB) are never
# listed; archive and read-only files are. A tmpfs /tmp may keep no user extended attributes, so
# this drive lies in the build tree, where the tests run.
ATTR_TMP=$(mktemp -d "${TOOLS_DIR:-$PWD}/rudivezu-attributes.XXXXXX")
trap 'rm -rf "$ATTR_TMP"; e2e_cleanup' EXIT
A="$ATTR_TMP/a"
B="$ATTR_TMP/b"
mkdir -p "$A" "$B"
attributes_kept=1
while read -r name value; do
    printf '%s' "$name" >"$A/$name"
    [ "$value" = - ] && continue
    setfattr -n user.DOSATTRIB -v "\"$value\"" "$A/$name" 2>/dev/null &&
        [ "$(getfattr --only-values -n user.DOSATTRIB "$A/$name" 2>/dev/null)" = "$value" ] ||
        attributes_kept=0
done <<'FILES'
ARCHIVE.DAT 0x20
BOTH.DAT 0x6
HIDDEN.DAT 0x2
PLAIN.DAT -
RDONLY.DAT 0x1
SYSTEM.DAT 0x4
FILES
if [ "$attributes_kept" = 1 ]; then
    copy 'A:*.DAT' B:
    expect_eq "attributes: status" 0 "$RC"
    expect_eq "attributes: only the normal files listed" $'\ncopy from A:ARCHIVE.DAT to B:ARCHIVE.DAT done\ncopy from A:PLAIN.DAT to B:PLAIN.DAT done\ncopy from A:RDONLY.DAT to B:RDONLY.DAT done\n3 Files Copied\n' "$OUT"
    expect_eq "attributes: files" $'ARCHIVE.DAT=ARCHIVE.DAT\nPLAIN.DAT=PLAIN.DAT\nRDONLY.DAT=RDONLY.DAT' "$(contents "$B")"
else
    fail "hidden and system files cannot be made: no user.DOSATTRIB set in $ATTR_TMP (its file system keeps no user extended attributes, or setfattr of package attr is missing)"
fi

e2e_finish
