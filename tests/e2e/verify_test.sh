#!/usr/bin/env bash
# --verify: every target is read back from its disk after its close. A shim preloaded into the
# binary inverts one byte of what the read-back of a target gets (on an image, of the image file;
# on a host folder, of the target file): the file is written whole, yet reported and not counted,
# and a --batch run ends with status 3 naming it. Without the shim every file verifies. The file
# read back is the one written, also where its 8.3 name has come to stand for another.
source "$E2E_LIB"

for tool in mtype mcopy mkfs.fat; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is needed"; exit 0; }
done
SHIM="$TOOLS_DIR/read_flips.so"
[ -f "$SHIM" ] || { echo "FAIL: $SHIM is not built" >&2; exit 1; }
SHIM_ASAN="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

A="$E2E_TMP/a"
mkdir -p "$A" "$E2E_TMP/b"
head -c 3000 /dev/urandom >"$A/ONE.DAT"
head -c 70000 /dev/urandom >"$A/TWO.DAT"

# flipped FILE AT ARGS...: the run with the read-back of FILE's byte AT inverted; OUT, RC.
flipped() {
    local file=$1 at=$2
    shift 2
    RC=0
    env LD_PRELOAD="$SHIM" ASAN_OPTIONS="$SHIM_ASAN" READ_FLIP_FILE="$file" READ_FLIP_AT="$at" \
        "$RUDIVEZU" "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/out.err" </dev/null || RC=$?
    OUT=$(cat "$E2E_TMP/out")
}

# A fresh 1.44M image: ONE.DAT, the first file, starts at sector 33 (boot, two tables of 9, a root
# of 14), byte 16,896; the byte inverted is in the middle of its first cluster.
IMG="$E2E_TMP/b.img"
flipped /b.img $((16896 + 200)) --verify --batch --drive A:="$A" --drive B:="$IMG" \
    --media-size B:=1440K 'A:*.DAT' B:
expect_eq "image: the changed read-back is reported after done" \
    "$(printf '\ncopy from A:ONE.DAT to B:ONE.DAT done\nVerify failed for B:ONE.DAT\ncopy from A:TWO.DAT to B:TWO.DAT done\n1 Files Copied')" \
    "$OUT"
expect_eq "image: a --batch run with a failed read-back ends with 3" 3 "$RC"
check "image: the file failed is named with its reason" \
    grep -qx 'rudivezu: not copied whole: A:ONE.DAT: failed read-back' "$E2E_TMP/out.err"
check "image: the file itself was written whole" cmp -s "$A/ONE.DAT" <(mtype -i "$IMG" ::ONE.DAT)

# The same run without --verify reports the file done and counts it: only the read-back catches it.
rm -f "$IMG"
flipped /b.img $((16896 + 200)) --batch --drive A:="$A" --drive B:="$IMG" --media-size B:=1440K \
    'A:*.DAT' B:
expect_eq "image: without --verify the file counts" 0 "$RC"
check "image: without --verify both files count" grep -q '2 Files Copied' "$E2E_TMP/out"

# A host folder target: the byte past the first buffer of TWO.DAT reads back changed.
flipped /b/TWO.DAT 65600 --verify --drive A:="$A" --drive B:="$E2E_TMP/b" 'A:*.DAT' B:
expect_eq "folder: the changed read-back is reported" \
    "$(printf '\ncopy from A:ONE.DAT to B:ONE.DAT done\ncopy from A:TWO.DAT to B:TWO.DAT done\nVerify failed for B:TWO.DAT\n1 Files Copied')" \
    "$OUT"
expect_eq "folder: an attended run ends normally" 0 "$RC"
check "folder: the target is there as written" cmp -s "$A/TWO.DAT" "$E2E_TMP/b/TWO.DAT"

# An append verifies the bytes that this file added: a join under the first name.
rm -f "$E2E_TMP/b"/*
run_rudivezu "$E2E_TMP/out" --verify --drive A:="$A" --drive B:="$E2E_TMP/b" \
    A:ONE.DAT +TWO.DAT B:ALL.DAT
check "join: every part verifies" grep -q '^2 Files Copied' "$E2E_TMP/out"
check "join: nothing failed" bash -c "! grep -q Verify '$E2E_TMP/out'"

# A restore under long names reads back the host file written, not the one that its 8.3 name is
# the alias of by then: on the image LONGNA~1.TXT is "Long Name Y.txt", but once both are on the
# host folder, LONGNA~1.TXT there is "Long Name X.txt". Read through the alias, a good copy would
# fail, and a changed one would pass where both files hold the same bytes.
long_named() { # long_named IMAGE BYTES_OF_Y BYTES_OF_X
    E2E_LONG_NAMED+=("$1")
    mkfs.fat --invariant -C "$1" 1440 >/dev/null
    printf '%s' "$2" >"$E2E_TMP/Long Name Y.txt"
    printf '%s' "$3" >"$E2E_TMP/Long Name X.txt"
    mcopy -i "$1" "$E2E_TMP/Long Name Y.txt" "$E2E_TMP/Long Name X.txt" ::
}
BOTH=$(printf '\ncopy from A:LONGNA~1.TXT to B:LONGNA~1.TXT done\ncopy from A:LONGNA~2.TXT to B:LONGNA~2.TXT done')
long_named "$E2E_TMP/long.img" yy xx
mkdir "$E2E_TMP/back"
run_rudivezu "$E2E_TMP/out" --batch --long-names --verify --drive A:="$E2E_TMP/long.img" \
    --drive B:="$E2E_TMP/back" 'A:*.*' B:
expect_eq "long names: both verify" "$BOTH$(printf '\n2 Files Copied')" "$(cat "$E2E_TMP/out")"
expect_eq "long names: status" 0 "$RC"
rm "$E2E_TMP/back"/*
long_named "$E2E_TMP/same.img" same same
flipped "/back/Long Name X.txt" 1 --batch --long-names --verify --drive A:="$E2E_TMP/same.img" \
    --drive B:="$E2E_TMP/back" 'A:*.*' B:
expect_eq "long names: the file written is the one read back" \
    "$BOTH$(printf '\nVerify failed for B:LONGNA~2.TXT\n1 Files Copied')" "$OUT"
expect_eq "long names: a changed read-back ends with 3" 3 "$RC"

e2e_finish
