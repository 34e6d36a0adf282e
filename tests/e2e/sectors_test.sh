#!/usr/bin/env bash
# Disk sets of the 1.2M diskette of 1024-byte sectors (1232K): a tree of 3 MB spans a --series of
# FDI containers in one unattended run with long names, labels, a manifest and the read-back, and
# every file is whole on them as fsck.fat, mtools (through the header's offset) and 7-Zip read
# them; raw .HDM images are what the FDI ones hold. An FDI container is made for 1232K alone,
# one whose header disagrees with its disk is refused, and a run that fails takes away the FDI
# image it made.
source "$E2E_LIB"

for tool in fsck.fat mdir mtype mcopy mlabel 7zz jq; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is needed"; exit 0; }
done
export MTOOLS_SKIP_CHECK=1
RUDIVEZU=$(realpath "$RUDIVEZU")
cd "$E2E_TMP" || exit 1

quiet() { "$@" >/dev/null 2>&1; }

# A tree of 3 MB: files of many sizes in three levels, some under long names.
mkdir -p tree/docs/old "tree/Long Folder Name"
for i in $(seq 1 12); do head -c $((i * 20000)) /dev/urandom >"tree/F$i.BIN"; done
for i in $(seq 1 8); do head -c $((i * 17000 + 5)) /dev/urandom >"tree/docs/Report number $i.txt"; done
for i in $(seq 1 6); do head -c $((i * 40000)) /dev/urandom >"tree/docs/old/D$i.DAT"; done
for i in $(seq 1 5); do head -c $((i * 30011)) /dev/urandom >"tree/Long Folder Name/part $i.bin"; done
expect_eq "the tree holds 3 MB" 3 "$(($(du -sb tree | cut -f1) / 1000000))"

# C: is a folder of its own, so that the manifest lies outside every drive.
mkdir set work
run_rudivezu out --batch --recursive --long-names --verify --manifest m.jsonl \
    --drive C:=work --drive A:=tree --series 'B:=set/DISK%d.FDI' --media-size B:=1232K --label 'B:=SET%d' \
    'A:*.*' B:
expect_eq "series: status" 0 "$RC"
disks=$(ls set | wc -l)
check "series: three disks or more ($disks)" test "$disks" -ge 3

# Each disk: its FDI header field by field, its raw disk clean, its files out through mtools.
mkdir back
for fdi in set/*.FDI; do
    n=$(basename "$fdi" .FDI)
    n=${n#DISK}
    expect_eq "DISK$n: 4096 + 1,261,568 bytes" 1265664 "$(stat -c %s "$fdi")"
    expect_eq "DISK$n: header fields" "0 144 4096 1261568 1024 8 2 77" \
        "$(od -An -v -t u4 -N 32 "$fdi" | xargs)"
    check "DISK$n: header zeros after the fields" \
        cmp -s <(tail -c +33 "$fdi" | head -c 4064) <(head -c 4064 /dev/zero)
    tail -c +4097 "$fdi" >"disk$n.hdm"
    check "DISK$n: fsck.fat clean" quiet fsck.fat -n "disk$n.hdm"
    check "DISK$n: labelled SET$n" grep -q "Volume label is SET$n" \
        <<<"$(mlabel -i "$fdi@@4096" -s ::)"
    check "DISK$n: mtools copies it out" mcopy -s -n -i "$fdi@@4096" '::*' back/
    check "DISK$n: 7-Zip lists the same files" test \
        "$(7zz l -slt "disk$n.hdm" | grep -c '^Attributes = [^D]*$')" -eq \
        "$(mdir -/ -b -i "$fdi@@4096" :: | grep -vc '/$')"
done
check "every file whole, under its long name" diff -r tree back
expect_eq "the manifest: every file whole on a disk" \
    "$(find tree -type f | wc -l)" "$(jq -r 'select(.whole) | .medium' m.jsonl | wc -l)"
expect_eq "the manifest names every disk" "$disks" \
    "$(jq -r 'select(.whole) | .medium' m.jsonl | sort -u | wc -l)"

# A raw .HDM image of the same format: the disk that the container holds, read by 7-Zip too.
run_rudivezu out --batch --long-names --drive A:=tree --drive B:=one.hdm --media-size B:=1232K \
    'A:F1*.BIN' B:
expect_eq "hdm: status" 0 "$RC"
expect_eq "hdm: 1,261,568 bytes" 1261568 "$(stat -c %s one.hdm)"
check "hdm: fsck.fat clean" quiet fsck.fat -n one.hdm
check "hdm: 7-Zip reads F12.BIN" cmp -s <(7zz e -so one.hdm F12.BIN) tree/F12.BIN

# Only the 1232K format goes into an FDI container: any other size is refused before anything.
run_rudivezu out --batch --drive A:=tree --series 'B:=bad/D%d.fdi' --media-size B:=1440K \
    'A:*.*' B:
expect_eq "fdi of 1440K: status 2" 2 "$RC"
check "fdi of 1440K: says why" grep -q "1232K" out.err
run_rudivezu out --batch --drive A:=tree --drive B:=other.fdi --media-size B:=1200K 'A:*.*' B:
expect_eq "fdi of 1200K: status 2" 2 "$RC"
check "fdi of 1200K: nothing made" test ! -e other.fdi

# A header that disagrees with its disk: refused with the reason, the file unchanged.
cp set/DISK1.FDI wrong.fdi
printf '\x01\x00\x00\x00' | dd of=wrong.fdi bs=1 seek=24 conv=notrunc 2>/dev/null # 1 head
sum=$(md5sum <wrong.fdi)
run_rudivezu out --batch --drive A:=tree --drive B:=wrong.fdi 'A:*.*' B:
expect_eq "wrong heads: status 2" 2 "$RC"
check "wrong heads: says why" grep -q "FDI header's heads" out.err
expect_eq "wrong heads: unchanged" "$sum" "$(md5sum <wrong.fdi)"

# A run that fails takes away the FDI image it made and wrote nothing on.
run_rudivezu out --batch --drive A:=tree --drive B:=gone.fdi --media-size B:=1232K 'A:NONE.*' B:
check "failed run: status not 0" test "$RC" -ne 0
check "failed run: the image taken away" test ! -e gone.fdi

e2e_finish
