#!/usr/bin/env bash
# Targets that a copy must leave alone, and a destination that must be measured whole: the disk
# image that a drive holds, reached as a host file by its name or a link; a join whose target is
# one of its own sources, on a folder and on an image; hidden and system files on a folder and on
# an image; and a --capacity folder whose files lie deeper than any fixed bound.
# shellcheck source=lib.sh
source "$E2E_LIB"

for tool in mkfs.fat mcopy mattrib mtype fsck.fat; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is needed"; exit 0; }
done

A="$E2E_TMP/a"
B="$E2E_TMP/b"
mkdir -p "$A" "$B"

copy() { # copy ARGS...: runs the copier without a terminal; OUT and RC
    run_rudivezu "$E2E_TMP/out" "$@"
    OUT=$(cat "$E2E_TMP/out")
}

put() { # put IMAGE DOS_NAME TEXT
    printf '%s' "$3" >"$E2E_TMP/put.tmp"
    mcopy -o -i "$1" "$E2E_TMP/put.tmp" "::$2"
}

sound() { fsck.fat -n "$1" >"$E2E_TMP/fsck" 2>&1 || { cat "$E2E_TMP/fsck" >&2; return 1; }; }

dos_attributes() { # dos_attributes FILE VALUE: sets the attribute byte that the drives read
    # Quoted, so that setfattr takes the value as text and not as the hex number that "0x" begins.
    setfattr -n user.DOSATTRIB -v "\"$2\"" "$1" 2>/dev/null
}

# --- The image itself as a target ------------------------------------------------------------------
# The diskette in A: is B:BACKUP.IMG, and it carries files named BACKUP.IMG and LINK.IMG, the
# second a link to the image in B:. Copying them into B: would overwrite the image under its own
# drive; both are refused, and the one other file is copied.
IMG="$B/BACKUP.IMG"
mkfs.fat --invariant -C "$IMG" 360 >/dev/null
put "$IMG" BACKUP.IMG "an old backup"
put "$IMG" KEEP.TXT "keep"
put "$IMG" LINK.IMG "a link"
ln -s BACKUP.IMG "$B/LINK.IMG"
before=$(md5sum <"$IMG")
copy --drive "A:=$IMG" --drive "B:=$B" 'A:*.*' B:
expect_eq "image as target: status" 0 "$RC"
expect_eq "image as target: refused by name and through a link, the rest copied" "
Unable to open output file B:BACKUP.IMG
copy from A:KEEP.TXT to B:KEEP.TXT done
Unable to open output file B:LINK.IMG
1 Files Copied" "$OUT"
expect_eq "image as target: the image untouched" "$before" "$(md5sum <"$IMG")"
expect_eq "image as target: the other file copied" "keep" "$(cat "$B/KEEP.TXT")"
check "image as target: the image sound" sound "$IMG"
rm -f "$B"/*

# --- A join onto one of its own sources ------------------------------------------------------------
# The target would be emptied by the first file before it is read: nothing of the join is copied.
IMG="$E2E_TMP/join.img"
mkfs.fat --invariant -C "$IMG" 360 >/dev/null
put "$IMG" A.TXT "a"
put "$IMG" ALL.TXT "all"
printf 'a' >"$B/A.TXT"
printf 'all' >"$B/ALL.TXT"
for drive in folder image; do
    mount=$B
    [ "$drive" = image ] && mount=$IMG
    for args in "B:*.TXT B:ALL.TXT" "B:A.TXT +ALL.TXT B:ALL.TXT"; do
        # shellcheck disable=SC2086 # the arguments are split on purpose
        copy --drive "B:=$mount" $args
        expect_eq "join on the $drive ($args): status" 0 "$RC"
        expect_eq "join on the $drive ($args): refused whole" "
Unable to copy B:ALL.TXT onto itself
0 Files Copied" "$OUT"
    done
done
expect_eq "join: the folder's target kept" "all" "$(cat "$B/ALL.TXT")"
expect_eq "join: the image's target kept" "all" "$(mtype -i "$IMG" ::ALL.TXT)"
check "join: the image sound" sound "$IMG"
rm -f "$B"/*

# --- Hidden and system files are not replaced ----------------------------------------------------
printf 'new' >"$A/HID.TXT"
printf 'new' >"$A/SYS.TXT"
IMG="$E2E_TMP/hidden.img"
mkfs.fat --invariant -C "$IMG" 360 >/dev/null
put "$IMG" HID.TXT "old"
put "$IMG" SYS.TXT "old"
mattrib -i "$IMG" +h ::HID.TXT
mattrib -i "$IMG" +s ::SYS.TXT
printf 'old' >"$B/HID.TXT"
printf 'old' >"$B/SYS.TXT"
drives=(image)
if dos_attributes "$B/HID.TXT" 0x2 && dos_attributes "$B/SYS.TXT" 0x4; then
    drives+=(folder)
else
    echo "SKIP: hidden files on a folder: no user extended attributes here"
fi
for drive in "${drives[@]}"; do
    mount=$B
    [ "$drive" = image ] && mount=$IMG
    # Each created, then the hidden one appended to (joined under the first name).
    for args in "A:HID.TXT B:" "A:SYS.TXT B:" "A:HID.TXT +SYS.TXT B:"; do
        # shellcheck disable=SC2086
        copy --drive "A:=$A" --drive "B:=$mount" $args
        target=${args:2:3}
        expected=$'\nUnable to open output file B:'$target.TXT
        [ "${args#*+}" != "$args" ] && expected+=$expected
        expect_eq "hidden on the $drive ($args): status" 0 "$RC"
        expect_eq "hidden on the $drive ($args): refused" "$expected
0 Files Copied" "$OUT"
    done
done
for f in HID SYS; do
    expect_eq "hidden: the image's $f.TXT kept" "old" "$(mtype -i "$IMG" "::$f.TXT")"
    expect_eq "hidden: the folder's $f.TXT kept" "old" "$(cat "$B/$f.TXT")"
done
check "hidden: the image sound" sound "$IMG"
rm -f "$A"/* "$B"/*

# --- A capacity counts files at every depth --------------------------------------------------------
# 1,000,000 bytes lie 101 levels down on a 360K folder: the disk is full, so 300,000 more do not
# fit and the menu, which has no terminal here, cannot open.
deep="$B$(printf '/D%.0s' $(seq 101))"
mkdir -p "$deep"
head -c 1000000 /dev/zero >"$deep/DEEP.BIN"
head -c 300000 /dev/zero >"$A/X.DAT"
RC=0
setsid -w "$RUDIVEZU" --drive "A:=$A" --drive "B:=$B" --capacity B:=360K A:X.DAT B: \
    </dev/null >"$E2E_TMP/out" 2>"$E2E_TMP/err" || RC=$?
expect_eq "deep capacity: status" 1 "$RC"
expect_eq "deep capacity: the menu was needed" "$WINDOW_FAILURE" "$(cat "$E2E_TMP/err")"
check "deep capacity: nothing copied" test ! -e "$B/X.DAT"

e2e_finish
