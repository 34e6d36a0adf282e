#!/usr/bin/env bash
# A destination that fills up part way through a copy whose byte total fits: on a disk of an
# emulated size, where the files take whole clusters, and (as root) on a small real file system,
# where they take whole pages and where the entries can run out too. The file that does not fit
# is reported and kept as far as it got, the files after it are still tried, and nothing else on
# either drive changes. A batch series on a full host ends at its first new, empty medium.
source "$E2E_LIB"

RUDIVEZU=$(realpath "$RUDIVEZU")
MOUNTS=()
unmount_all() {
    local m
    for m in "${MOUNTS[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
    e2e_cleanup
}
trap unmount_all EXIT

# copy SRC DST ARGS...: the copier with A:=SRC and B:=DST, no terminal; sets OUT_TEXT, RC.
copy() {
    local src=$1 dst=$2
    shift 2
    run_rudivezu "$E2E_TMP/run.out" --drive "A:=$src" --drive "B:=$dst" "$@"
    OUT_TEXT=$(cat "$E2E_TMP/run.out")
}
digest() { (cd "$1" && find . -type f -exec md5sum {} + | sort); }

# --- A 1440K disk: 512-byte clusters ---------------------------------------------------------
# The filler takes 1954 clusters, leaving 474112 bytes. A.DAT's one byte takes a whole cluster,
# so BIG.DAT's 474000 bytes meet the end of the disk at byte 473601, after several write-outs of
# the stream's buffer: the limit holds across them, not only within the first.
S="$E2E_TMP/src"
D="$E2E_TMP/disk"
mkdir -p "$S" "$D"
printf 'a' >"$S/A.DAT"
head -c 474000 /dev/urandom >"$S/BIG.DAT"
: >"$S/C.DAT"
head -c 1000000 /dev/urandom >"$D/FILLER.BIN"
sources=$(digest "$S")
filler=$(digest "$D")
copy "$S" "$D" --capacity B:=1440K 'A:*.DAT' B:
expect_eq "capacity: status" 0 "$RC"
expect_eq "capacity: the file that does not fit fails, the next is copied" "
copy from A:A.DAT to B:A.DAT done
copy from A:BIG.DAT to B:BIG.DAT
Error writing B:BIG.DAT
copy from A:C.DAT to B:C.DAT done
2 Files Copied" "$OUT_TEXT"
expect_eq "capacity: the partial target fills the disk exactly" 473600 "$(stat -c %s "$D/BIG.DAT")"
check "capacity: the partial target is the source's beginning" \
    cmp -s -n 473600 "$S/BIG.DAT" "$D/BIG.DAT"
expect_eq "capacity: sources unchanged" "$sources" "$(digest "$S")"
expect_eq "capacity: the filler unchanged" "$filler" "$(digest "$D" | grep FILLER)"
expect_eq "capacity: nothing else on the disk" "A.DAT BIG.DAT C.DAT FILLER.BIN" "$(cd "$D" && echo *)"

# --- A small real file system ----------------------------------------------------------------
# mount_small NAME OPTIONS: a tmpfs of its own in the test's directory; 1 when it cannot be had.
mount_small() {
    local dir="$E2E_TMP/$1"
    mkdir -p "$dir"
    [ "$(id -u)" = 0 ] || return 1
    mount -t tmpfs -o "$2" rudivezu-test "$dir" 2>/dev/null || return 1
    MOUNTS+=("$dir")
}

if ! mount_small fs size=256k; then
    echo "skipped: the small real file system cases (needs root and a tmpfs mount)"
else
    FS="$E2E_TMP/fs"
    # 256 KiB of 4 KiB pages. Thirty files of 4097 bytes take two pages each, 240 KiB; Z.DAT's
    # 130000 bytes would fit by the byte total but find four pages left: the host takes 16384
    # bytes of the first write-out and refuses the rest. The empty ZZ.DAT needs no page; the
    # 100 bytes of ZZZ.DAT find none, which shows when its only write-out is refused.
    P="$E2E_TMP/pages"
    mkdir -p "$P"
    for i in $(seq -w 1 30); do head -c 4097 /dev/urandom >"$P/F$i.DAT"; done
    head -c 130000 /dev/urandom >"$P/Z.DAT"
    : >"$P/ZZ.DAT"
    head -c 100 /dev/urandom >"$P/ZZZ.DAT"
    sources=$(digest "$P")
    copy "$P" "$FS" 'A:*.DAT' B:
    expect_eq "full host: status" 0 "$RC"
    expect_eq "full host: the first thirty copied" 30 \
        "$(grep -c '^copy from A:F[0-9]*\.DAT to B:F[0-9]*\.DAT done$' "$E2E_TMP/run.out")"
    expect_eq "full host: the file that does not fit fails, the empty one is copied" "copy from A:Z.DAT to B:Z.DAT
Error writing B:Z.DAT
copy from A:ZZ.DAT to B:ZZ.DAT done
copy from A:ZZZ.DAT to B:ZZZ.DAT" "$(sed -n '/A:Z.DAT/,/A:ZZZ.DAT/p' <<<"$OUT_TEXT")"
    expect_eq "full host: the small file refused at its write-out is not copied" \
        "31 Files Copied" "$(tail -n 1 <<<"$OUT_TEXT")"
    check "full host: the small file's failure is reported" \
        grep -qx 'Error writing B:ZZZ.DAT\|Error closing destination file' "$E2E_TMP/run.out"
    check "full host: no file reported done but the 31" \
        test "$(grep -c ' done$' "$E2E_TMP/run.out")" = 31
    expect_eq "full host: the partial target as far as the host took it" 16384 \
        "$(stat -c %s "$FS/Z.DAT")"
    check "full host: the partial target is the source's beginning" \
        cmp -s -n 16384 "$P/Z.DAT" "$FS/Z.DAT"
    check "full host: the copied files are whole" cmp -s "$P/F30.DAT" "$FS/F30.DAT"
    expect_eq "full host: sources unchanged" "$sources" "$(digest "$P")"
    umount "$FS"

    # A series of folders on a host with no byte free: each new folder is a 360K disk on paper
    # and has 0 in fact. The first new, empty one that lacks room ends the run; no other is made,
    # and that one goes with the failed end.
    if mount_small full size=64k; then
        head -c 1M /dev/zero >"$E2E_TMP/full/FILL" 2>/dev/null
        mkdir -p "$E2E_TMP/one"
        head -c 1000 /dev/urandom >"$E2E_TMP/one/A.DAT"
        RC=0
        timeout -k 5 60 setsid -w "$RUDIVEZU" --batch --drive "A:=$E2E_TMP/one" \
            --series "B:=$E2E_TMP/full/P%d" --media-size B:=360K 'A:*.*' B: </dev/null \
            >"$E2E_TMP/full.out" 2>"$E2E_TMP/full.err" || RC=$?
        expect_eq "full host series: status" 1 "$RC"
        expect_eq "full host series: the one line" \
            "rudivezu: --batch: B: P1 is a new, empty disk with 0 bytes free; A:A.DAT needs 1000" \
            "$(cat "$E2E_TMP/full.err")"
        expect_eq "full host series: no medium left made" "FILL" "$(ls "$E2E_TMP/full" | xargs)"
        umount "$E2E_TMP/full"
    else
        echo "skipped: the full host series case (needs root and a tmpfs mount)"
    fi

    # A capacity larger than the file system: the free space is the host's, so a job of more
    # than 256 KiB does not fit and asks for the menu (which cannot open here).
    if mount_small cap size=256k; then
        mkdir -p "$E2E_TMP/cap-src"
        head -c 140000 /dev/urandom >"$E2E_TMP/cap-src/ONE.DAT"
        head -c 140000 /dev/urandom >"$E2E_TMP/cap-src/TWO.DAT"
        RC=0
        setsid -w "$RUDIVEZU" --drive "A:=$E2E_TMP/cap-src" --drive "B:=$E2E_TMP/cap" \
            --capacity B:=1440K 'A:*.DAT' B: </dev/null >"$E2E_TMP/cap.out" 2>"$E2E_TMP/cap.err" ||
            RC=$?
        expect_eq "capacity above the host: the job does not fit" 1 "$RC"
        expect_eq "capacity above the host: the menu was needed" "$WINDOW_FAILURE" \
            "$(cat "$E2E_TMP/cap.err")"
        expect_eq "capacity above the host: nothing copied" "" "$(ls "$E2E_TMP/cap")"
        umount "$E2E_TMP/cap"
    fi

    # Entries run out before bytes do: the file that cannot be made is refused, the run goes on.
    if mount_small few size=256k,nr_inodes=3; then
        N="$E2E_TMP/names"
        mkdir -p "$N"
        for n in A B C D; do printf '%s' "$n" >"$N/$n.TXT"; done
        copy "$N" "$E2E_TMP/few" 'A:*.TXT' B:
        expect_eq "no entries left" "
copy from A:A.TXT to B:A.TXT done
copy from A:B.TXT to B:B.TXT done
Unable to open output file B:C.TXT
Unable to open output file B:D.TXT
2 Files Copied" "$OUT_TEXT"
        expect_eq "no entries left: what was made" "A.TXT=A B.TXT=B" \
            "$(cd "$E2E_TMP/few" && for f in *; do printf '%s=%s ' "$f" "$(cat "$f")"; done | sed 's/ $//')"
        umount "$E2E_TMP/few"
    fi
fi

e2e_finish
