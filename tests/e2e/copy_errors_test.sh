#!/usr/bin/env bash
# The copier refusing bad input over temporary drives: each refusal's exact message and exit
# status with nothing touched, and the failures of one file (read-only target, full disk, a file
# onto itself) reported while the run goes on.
source "$E2E_LIB"

A="$E2E_TMP/a"
B="$E2E_TMP/b"
C="$E2E_TMP/c" # the working directory of the runs: drive C:
mkdir -p "$A/SUB" "$B" "$C"
printf 'x' >"$A/X.TXT"
printf 'y' >"$A/Y.TXT"
printf 'in sub' >"$A/SUB/X.TXT"
printf 'secret' >"$E2E_TMP/SECRET.TXT"

RUDIVEZU=$(realpath "$RUDIVEZU")
cd "$C" || exit 1

copy() { # copy ARGS...: runs the copier in C: with A: and B: mounted, A: current; OUT, ERR, RC
    run_rudivezu "$E2E_TMP/out" --drive "A:=$A" --drive "B:=$B" --current A: "$@"
    OUT=$(cat "$E2E_TMP/out"; echo x)
    OUT=${OUT%x}
    ERR=$(cat "$E2E_TMP/out.err")
}

tree() { # every file and directory below the test's drives, with size, mode and content digest
    (cd "$E2E_TMP" && find a b c SECRET.TXT -printf '%p %s %m\n' | sort &&
        find a b c SECRET.TXT -type f -exec md5sum {} + | sort)
}

long=$(printf 'N%.0s' $(seq 81))
long_dir="$(printf 'D%.0s' $(seq 79))\\X.TXT"
chain1=$(printf 'X%.0s' $(seq 40))
chain2=+$(printf 'Y%.0s' $(seq 39))

before=$(tree)
while IFS='|' read -r status message args; do
    set -f
    # shellcheck disable=SC2086
    eval "copy $args"
    set +f
    expect_eq "[$args] status" "$status" "$RC"
    expect_eq "[$args] output" "$(printf '%b' "$message")"$'\n' "$OUT"
    expect_eq "[$args] nothing touched" "$before" "$(tree)"
done <<'CASES'
1|\nYou must enter a source specification.|
1|\nInvalid source drive specificaton|AB:X.TXT B:
1|\nInvalid source drive specificaton|:X.TXT B:
1|\nSource Specification A:NONE.TXT Invalid|NONE.TXT Q:\\NOPE
1|\nSource Specification A: Invalid|A: B:
1|\nSource Specification A:\\X.TXT\\ Invalid|'\X.TXT' B:
1|\nSource specification A:NONE.TXT invalid|X.TXT +NONE.TXT +Y.TXT B:
1|\nInvalid source specification|X.TXT+Y.TXT B:
1|\nSource Specification D:X.TXT Invalid|D:X.TXT B:
1|\nSource Specification A:\\..\\..\\SECRET.TXT Invalid|'A:..\..\SECRET.TXT' B:
1|\nSource Specification A:\\..\\SECRET.TXT Invalid|'A:\..\SECRET.TXT' B:
1|\nSource Specification A:SUB/X.TXT Invalid|A:SUB/X.TXT B:
1|\nSource Specification A:X\x01.TXT Invalid|$'A:X\x01.TXT' B:
1|\nSource Specification A:X\x1b[2J.TXT Invalid|$'A:X\e[2J.TXT' B:
1|\nArgument too long|$long B:
1|\nArgument too long|A:$long_dir B:
1|\nArgument too long|$chain1 $chain2 +Z B:
1|\nArgument too long|X.TXT B:$long
1|\nInvalid destination drive specificaton|X.TXT BB:
1|\nInvalid destination path specification|X.TXT B:\\NOPE
1|\nInvalid destination path specification|X.TXT D:
1|\nInvalid destination path specification|X.TXT F:
1|\nDestination default path = source path|X.TXT
1|\nDestination default path = source path|A:X.TXT
CASES

# A destination that climbs with '..' stays on its drive, at the root at most; one holding '/'
# names no file that can be created.
copy X.TXT 'B:..\..\a'
expect_eq "climbing destination: status" 0 "$RC"
expect_eq "climbing destination: output" $'\ncopy from A:X.TXT to B:\\..\\..\\A done\n1 Files Copied\n' "$OUT"
check "climbing destination: kept on B:" test -f "$B/A"
check "climbing destination: nothing above B:" test ! -e "$E2E_TMP/A" -a ! -e "$E2E_TMP/a/A"
rm -f "$B/A"
copy X.TXT B:/tmp
expect_eq "slash in target: output" $'\nUnable to open output file B:/TMP\n0 Files Copied\n' "$OUT"
expect_eq "slash in target: nothing touched" "$before" "$(tree)"

# Bad platform options: one line on standard error naming the option, status 2, nothing run.
for opts in "--bogus" "--drive F:=$A" "--drive A:=$E2E_TMP/none" "--capacity B:=12Q" "--current D:"; do
    # shellcheck disable=SC2086
    run_rudivezu "$E2E_TMP/out" --drive "B:=$B" $opts A:X.TXT B:
    expect_eq "[$opts] status" 2 "$RC"
    expect_eq "[$opts] no output" "" "$(cat "$E2E_TMP/out")"
    expect_eq "[$opts] one error line" 1 "$(wc -l <"$E2E_TMP/out.err")"
    check "[$opts] names the option" grep -q -- "${opts%% *}" "$E2E_TMP/out.err"
done
expect_eq "options: nothing touched" "$before" "$(tree)"

# A read-only target is reported, left as it was, and the next file is still copied.
printf 'kept' >"$B/X.TXT"
chmod 444 "$B/X.TXT"
copy 'A:*.TXT' B:
expect_eq "read-only: status" 0 "$RC"
expect_eq "read-only: output" $'\nUnable to open output file B:X.TXT\ncopy from A:Y.TXT to B:Y.TXT done\n1 Files Copied\n' "$OUT"
expect_eq "read-only: target kept" "kept" "$(cat "$B/X.TXT")"
chmod 644 "$B/X.TXT"
rm -f "$B"/*

# A diskette-sized destination that fills up part way: the job fits by its byte total, but the
# files take whole clusters of 512 bytes. 89 files of 3585 bytes take 8 clusters each, leaving
# 4096 bytes for Z.DAT's 6000; the empty ZZ.DAT after it is still copied.
D="$E2E_TMP/d"
mkdir -p "$D/SRC" "$D/DST"
for i in $(seq -w 1 89); do head -c 3585 /dev/zero >"$D/SRC/F$i.DAT"; done
head -c 6000 /dev/zero | tr '\0' 'z' >"$D/SRC/Z.DAT"
: >"$D/SRC/ZZ.DAT"
run_rudivezu "$E2E_TMP/out" --drive "A:=$D/SRC" --drive "B:=$D/DST" --capacity B:=360K 'A:*.DAT' B:
expect_eq "full disk: status" 0 "$RC"
check "full disk: write error" grep -qx 'copy from A:Z.DAT to B:Z.DAT' "$E2E_TMP/out"
check "full disk: write error" grep -qx 'Error writing B:Z.DAT' "$E2E_TMP/out"
check "full disk: next file" grep -qx 'copy from A:ZZ.DAT to B:ZZ.DAT done' "$E2E_TMP/out"
expect_eq "full disk: count" "90 Files Copied" "$(tail -n 1 "$E2E_TMP/out")"
expect_eq "full disk: partial target" 4096 "$(stat -c %s "$D/DST/Z.DAT")"
check "full disk: partial bytes" cmp -s -n 4096 "$D/SRC/Z.DAT" "$D/DST/Z.DAT"

# A file is never copied onto itself, by the same text or by another spelling of the same file.
copy 'A:*.TXT' A:
expect_eq "onto itself: status" 0 "$RC"
expect_eq "onto itself: output" $'\nUnable to copy A:X.TXT onto itself\nUnable to copy A:Y.TXT onto itself\n0 Files Copied\n' "$OUT"
copy 'A:\SUB\X.TXT' '\SUB\'
expect_eq "onto itself, other spelling: output" $'\nUnable to copy A:\\SUB\\X.TXT onto itself\n0 Files Copied\n' "$OUT"
expect_eq "onto itself: nothing changed" "$before" "$(tree)"

e2e_finish
