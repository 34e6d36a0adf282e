#!/usr/bin/env bash
# A filesystem that gives a regular file's bytes in reads shorter than asked before its end (one
# in user space may): a copy from it still takes every byte, a read short of the size that the
# file had at its open being no end (a shim caps every read of a file at 1,000 bytes).
source "$E2E_LIB"

SHIM="$TOOLS_DIR/short_reads.so"
[ -f "$SHIM" ] || fail "$SHIM is not built"
A="$E2E_TMP/a"
B="$E2E_TMP/b"
mkdir -p "$A" "$B"
head -c 70000 /dev/urandom >"$A/BIG.DAT"
head -c 2500 /dev/urandom >"$A/SMALL.DAT"
: >"$A/EMPTY.DAT"
RC=0
env LD_PRELOAD="$SHIM" SHORT_READ_MOST=1000 \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    timeout -k 5 120 "$RUDIVEZU" --batch --drive "A:=$A" --drive "B:=$B" 'A:*.*' B: \
    >"$E2E_TMP/out" 2>&1 </dev/null || RC=$?
expect_eq "status" 0 "$RC"
for f in BIG.DAT SMALL.DAT EMPTY.DAT; do
    check "$f whole" cmp -s "$A/$f" "$B/$f"
done

e2e_finish
