#!/usr/bin/env bash
# Loop devices named as drives at start-up and in unattended runs: one held by another program
# or holding something that is not FAT is refused (status 2) and left as it is, also a zeroed
# partition; a read-only one fails each file as a write does; --batch fills a device and ends at
# the first file that does not fit (status 1), each file reported done whole; a list series of two
# devices takes the copy across both; a hard disk's FAT partition on a device is the drive.
source "$E2E_LIB"
source "$(dirname "$E2E_LIB")/loop_lib.sh"
command -v sfdisk >/dev/null || { echo "SKIP: sfdisk is not installed"; exit 77; }

A="$E2E_TMP/a"
mkdir -p "$A"
for i in 1 2 3 4 5; do head -c 102400 /dev/urandom >"$A/F$i.DAT"; done
files_on() { mdir -b -i "$1" :: | sed 's|^::/||' | sort | xargs; }
whole_on() { # whole_on IMAGE FILES...: each of FILES byte for byte on IMAGE, which is clean
    local image=$1 f
    shift
    expect_eq "$(basename "$image") files" "$*" "$(files_on "$image")"
    for f in "$@"; do check "$(basename "$image") $f bytes" cmp -s <(mtype -i "$image" "::$f") "$A/$f"; done
    check "$(basename "$image") clean" fsck.fat -n "$image" >/dev/null
}

# Refused at start-up, with one line naming the device, and not changed.
head -c 368640 /dev/urandom >"$E2E_TMP/random.img"
cp "$E2E_TMP/random.img" "$E2E_TMP/random.orig"
loop_attach DEV "$E2E_TMP/random.img" || { fail "attach"; e2e_finish; exit; }
run_rudivezu "$E2E_TMP/out" --batch --drive "A:=$A" --drive "B:=$DEV" 'A:*.DAT' B:
expect_eq "random bytes: status" 2 "$RC"
expect_eq "random bytes: the line" "rudivezu: --drive: '$DEV' is not a DOS disk; it is left as it is" \
    "$(cat "$E2E_TMP/out.err")"
check "random bytes: unchanged" cmp -s "$E2E_TMP/random.img" "$E2E_TMP/random.orig"

truncate -s 360K "$E2E_TMP/blank.img"
check "blank in" loop_swap "$DEV" "$E2E_TMP/blank.img"
check "held" excl_hold "$DEV"
run_rudivezu "$E2E_TMP/out" --batch --drive "A:=$A" --drive "B:=$DEV" 'A:F1.DAT' B:
excl_release
expect_eq "held: status" 2 "$RC"
expect_eq "held: the line" "rudivezu: --drive: '$DEV' is mounted or held by another program" \
    "$(cat "$E2E_TMP/out.err")"
expect_eq "held: not formatted" 0 "$(tr -d '\0' <"$E2E_TMP/blank.img" | wc -c)"

# A zeroed partition is no blank diskette: never formatted.
truncate -s 4M "$E2E_TMP/parted.img"
echo 'start=2048, type=83' | sfdisk -q "$E2E_TMP/parted.img" >/dev/null
cp "$E2E_TMP/parted.img" "$E2E_TMP/parted.orig"
check "partitioned in" loop_swap "$DEV" "$E2E_TMP/parted.img" -P
loop_partition "$DEV" 1
case $? in
0)
    run_rudivezu "$E2E_TMP/out" --batch --drive "A:=$A" --drive "B:=${DEV}p1" 'A:F1.DAT' B:
    expect_eq "zeroed partition: status" 2 "$RC"
    check "zeroed partition: unchanged" cmp -s "$E2E_TMP/parted.img" "$E2E_TMP/parted.orig"
    ;;
1) fail "partitioned: its partition's node" ;;
*) echo "SKIP (zeroed partition): this kernel reads no partition table of a loop device" ;;
esac

# A hard disk on the device: its FAT partition is the drive, nothing outside it written.
mkfs.fat -h 2048 -C "$E2E_TMP/part.fs" 1024 >/dev/null
dd if="$E2E_TMP/part.fs" of="$E2E_TMP/parted.img" bs=512 seek=2048 conv=notrunc status=none
echo 'start=2048, size=2048, type=6' | sfdisk -q "$E2E_TMP/parted.img" >/dev/null
check "hard disk in" loop_swap "$DEV" "$E2E_TMP/parted.img"
run_rudivezu "$E2E_TMP/out" --batch --drive "A:=$A" --drive "B:=$DEV" 'A:F1.DAT' B:
expect_eq "hard disk: status" 0 "$RC"
check "hard disk: detached" loop_detach "$DEV"
check "hard disk: the file on its partition" cmp -s <(mtype -i "$E2E_TMP/parted.img@@1M" ::F1.DAT) "$A/F1.DAT"

# Write-protected: each file fails as a write does, the medium unchanged.
mkfs.fat -C "$E2E_TMP/ro.img" 360 >/dev/null
cp "$E2E_TMP/ro.img" "$E2E_TMP/ro.orig"
check "read-only in" loop_swap "$DEV" "$E2E_TMP/ro.img" -r
run_rudivezu "$E2E_TMP/out" --batch --drive "A:=$A" --drive "B:=$DEV" 'A:F1.DAT' B:
expect_eq "read-only: status" 3 "$RC"
check "read-only: the failure" grep -q "Unable to open output file" "$E2E_TMP/out"
check "read-only: nothing counted" grep -q "^0 Files Copied" "$E2E_TMP/out"
check "read-only: unchanged" cmp -s "$E2E_TMP/ro.img" "$E2E_TMP/ro.orig"

# A failing diskette (a shim fails the device's calls): a file is done once it is on the medium,
# so one that the device does not take from the cache fails at its close; a medium whose first
# sectors cannot be read is refused, not formatted.
SHIM="$TOOLS_DIR/device_faults.so"
[ -f "$SHIM" ] || { fail "$SHIM is not built"; e2e_finish; exit; }
failing() { # failing KIND ARGS...: the run with the device's KIND of call failing; RC
    local kind=$1
    shift
    RC=0
    env LD_PRELOAD="$SHIM" DEVICE_FAULTS="$kind" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
        "$RUDIVEZU" "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/out.err" </dev/null || RC=$?
}
mkfs.fat -C "$E2E_TMP/sync.img" 360 >/dev/null
check "sync fails: in" loop_swap "$DEV" "$E2E_TMP/sync.img"
failing sync --batch --drive "A:=$A" --drive "B:=$DEV" 'A:F1.DAT' B:
expect_eq "sync fails: status" 3 "$RC"
check "sync fails: the file named" grep -q "not copied whole: A:F1.DAT" "$E2E_TMP/out.err"
check "sync fails: nothing counted" grep -q "^0 Files Copied" "$E2E_TMP/out"
check "unreadable: blank in" loop_swap "$DEV" "$E2E_TMP/blank.img"
failing read --batch --drive "A:=$A" --drive "B:=$DEV" 'A:F1.DAT' B:
expect_eq "unreadable: status" 2 "$RC"
expect_eq "unreadable: the line" "rudivezu: --drive: '$DEV' cannot be read (Input/output error)" \
    "$(cat "$E2E_TMP/out.err")"
expect_eq "unreadable: not formatted" 0 "$(tr -d '\0' <"$E2E_TMP/blank.img" | wc -c)"

# --batch fills the device, with --verify, and ends at the file that does not fit.
check "blank again" loop_swap "$DEV" "$E2E_TMP/blank.img"
run_rudivezu "$E2E_TMP/out" --batch --verify --drive "A:=$A" --drive "B:=$DEV" 'A:*.DAT' B:
expect_eq "fills: status" 1 "$RC"
expect_eq "fills: the line" \
    "rudivezu: --batch: B: is full for A:F4.DAT: its disk is changed by hand, which --batch does not wait for" \
    "$(cat "$E2E_TMP/out.err")"
check "fills: three done" test "$(grep -c "done$" "$E2E_TMP/out")" = 3
check "fills: detached" loop_detach "$DEV"
whole_on "$E2E_TMP/blank.img" F1.DAT F2.DAT F3.DAT

# A list series of two devices: the copy goes on onto the second.
truncate -s 360K "$E2E_TMP/s1.img" "$E2E_TMP/s2.img"
loop_attach S1 "$E2E_TMP/s1.img" && loop_attach S2 "$E2E_TMP/s2.img" || fail "attach series"
run_rudivezu "$E2E_TMP/out" --batch --drive "A:=$A" --series "B:=$S1,$S2" 'A:*.DAT' B:
expect_eq "series: status" 0 "$RC"
check "series: detached" loop_detach "$S1"
check "series: detached" loop_detach "$S2"
whole_on "$E2E_TMP/s1.img" F1.DAT F2.DAT F3.DAT
whole_on "$E2E_TMP/s2.img" F4.DAT F5.DAT

e2e_finish
