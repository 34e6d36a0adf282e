#!/usr/bin/env bash
# A block device of 4,096-byte logical sectors (a loop device standing in for such a disk): its
# partition table counts in those sectors, so the FAT partition that sfdisk put at sector 16 lies
# 64 KiB in, and a copy onto the device lands in that partition, as mtools and fsck.fat read it,
# with nothing before it written.
source "$E2E_LIB"
source "$(dirname "$E2E_LIB")/loop_lib.sh"
command -v sfdisk >/dev/null || { echo "SKIP: sfdisk is not installed"; exit 77; }
RUDIVEZU=$(realpath "$RUDIVEZU")
cd "$E2E_TMP" || exit 1

truncate -s 16M disk.img
printf 'label: dos\nstart=16, size=2048, type=6\n' | sfdisk -q disk.img >/dev/null
mkfs.fat -S 4096 -C part.img 8192 >/dev/null
dd if=part.img of=disk.img bs=64K seek=1 conv=notrunc status=none
before=$(head -c 65536 disk.img | md5sum)
loop_attach DEVICE disk.img -b 4096 || { fail "losetup"; e2e_finish; exit; }

mkdir a
echo "on the partition" >a/HELLO.TXT
run_rudivezu out --batch --drive A:=a --drive "B:=$DEVICE" 'A:*.*' B:
expect_eq "copy onto the device: status" 0 "$RC"
check "detached" loop_detach "$DEVICE"

dd if=disk.img of=back.img bs=64K skip=1 count=128 status=none
expect_eq "the file is in the partition" "on the partition" "$(mtype -i back.img ::HELLO.TXT)"
check "the partition is clean" fsck.fat -n back.img >/dev/null
expect_eq "nothing before the partition written" "$before" "$(head -c 65536 disk.img | md5sum)"

e2e_finish
