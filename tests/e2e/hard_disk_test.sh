#!/usr/bin/env bash
# Hard-disk images, judged by outside readers: a partitioned disk made from a folder tree (sfdisk
# reads its table, mtools and fsck.fat its partition, 7-Zip lists it through the table, DOSBox
# mounts it as a hard disk and lists and types its files), made the same twice under
# SOURCE_DATE_EPOCH; a logical drive of an existing disk written with no byte outside it
# changed; a series of partitioned disks and a series of existing disks written in the partition
# that --partition names; and the refusals that name the image and the partition.
source "$E2E_LIB"

for tool in sfdisk mdir mtype mkfs.fat fsck.fat sha256sum; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
export MTOOLS_SKIP_CHECK=1
RUDIVEZU=$(realpath "$RUDIVEZU")
cd "$E2E_TMP" || exit 1

mkdir -p tree/SUB/DEEP files
echo "hello from the hard disk" >tree/HELLO.TXT
head -c 700000 /dev/urandom >tree/SUB/DATA.BIN
echo "deep down" >tree/SUB/DEEP/NOTE.TXT
for i in 1 2 3; do head -c 900000 /dev/urandom >"files/F$i.DAT"; done

# sfdisk's view of a disk's partitions: "start size type bootable" a line.
partitions() { sfdisk -J "$1" | jq -r '.partitiontable.partitions[] | "\(.start) \(.size) \(.type) \(.bootable // false)"'; }
# The partition from sector $2, $3 sectors long, cut out of the disk $1 into $4.
cut_out() { dd if="$1" of="$4" bs=512 skip="$2" count="$3" status=none; }

# The emulator's hard disk: 40M of 63 sectors a track and 16 heads is 81 cylinders; the
# partition runs from the second track (sector 63) to the end of the last one.
make_disk() { # make_disk DIR
    mkdir -p "$1"
    (cd "$1" && SOURCE_DATE_EPOCH=1700000000 "$RUDIVEZU" --batch --recursive --drive A:=../tree \
        --drive C:=hd.img --media-size C:=40M --partitioned C: 'A:*.*' C: >out 2>err)
}
make_disk one
make_disk two
expect_eq "40M: the disk's size" $((81 * 16 * 63 * 512)) "$(stat -c %s one/hd.img)"
expect_eq "40M: sfdisk" "63 81585 6 true" "$(partitions one/hd.img)"
expect_eq "40M: the same bytes again" "" "$(cmp one/hd.img two/hd.img)"
offset=$((63 * 512))
expect_eq "40M: mtools sees the tree" "::/HELLO.TXT ::/SUB/ ::/SUB/DATA.BIN ::/SUB/DEEP/ ::/SUB/DEEP/NOTE.TXT" \
    "$(mdir -/ -b -i "one/hd.img@@$offset" :: | sort | xargs)"
check "40M: DATA.BIN whole" cmp -s <(mtype -i "one/hd.img@@$offset" ::SUB/DATA.BIN) tree/SUB/DATA.BIN
cut_out one/hd.img 63 81585 part.img
check "40M: fsck.fat on the partition" fsck.fat -n part.img >/dev/null

if ! command -v 7zz >/dev/null; then
    fail "7-Zip: 7zz is not installed (./run sets it up)"
else
    expect_eq "7-Zip: the files through the table" "HELLO.TXT SUB/DATA.BIN SUB/DEEP/NOTE.TXT" \
        "$(7zz l -slt one/hd.img | sed -n 's/^Path = //p' | grep -v 'hd.img$' |
            sed 's|^[0-9]*\.[a-z]*/||' | grep -E '\.(TXT|BIN)$' | sort | xargs)"
fi

if ! command -v dosbox >/dev/null; then
    fail "DOSBox: dosbox is not installed (./run sets it up)"
else
    mkdir -p dos
    dosbox_run "$E2E_TMP/dos" "imgmount d $E2E_TMP/one/hd.img -t hdd -size 512,63,16,81" \
        'dir d:\sub > c:\dir.txt' 'type d:\hello.txt > c:\type.txt' \
        'type d:\sub\deep\note.txt > c:\note.txt'
    check "DOSBox: DATA.BIN listed with its size" grep -q 'DATA *BIN *700,000' dos/DIR.TXT
    check "DOSBox: DEEP listed" grep -q 'DEEP *<DIR>' dos/DIR.TXT
    expect_eq "DOSBox: TYPE" "hello from the hard disk" "$(tr -d '\r' <dos/TYPE.TXT)"
    expect_eq "DOSBox: TYPE below" "deep down" "$(tr -d '\r' <dos/NOTE.TXT)"
fi

# An existing disk as sfdisk and mkfs.fat make it: two primaries (FAT16, Linux), an extended
# partition and two FAT16 logical drives, 5 and 6.
multi_disk() { # multi_disk FILE
    truncate -s 16M "$1"
    printf 'label: dos\nstart=2048, size=4096, type=6, bootable\nstart=6144, size=4096, type=83
start=10240, size=14336, type=5\nstart=12288, size=4096, type=4\nstart=18432, size=4096, type=6\n' |
        sfdisk -q "$1"
    for start in 2048 12288 18432; do mkfs.fat --invariant --offset $start "$1" 2048 >/dev/null 2>&1; done
}
# The checksum of disk $1 but the $3 sectors from sector $2.
outside() { { head -c $(($2 * 512)) "$1"; tail -c +$((($2 + $3) * 512 + 1)) "$1"; } | sha256sum; }

# Writing into D:, the first logical drive, leaves every byte outside it as it was.
multi_disk multi.img
before=$(outside multi.img 12288 4096)
run_rudivezu out --drive A:=tree --drive D:=multi.img --partition D:=5 'A:*.*' D:
expect_eq "partition 5: status" 0 "$RC"
expect_eq "partition 5: the rest unchanged" "$before" "$(outside multi.img 12288 4096)"
expect_eq "partition 5: the file" "hello from the hard disk" "$(mtype -i "multi.img@@$((12288 * 512))" ::HELLO.TXT)"
cut_out multi.img 12288 4096 part.img
check "partition 5: fsck.fat" fsck.fat -n part.img >/dev/null

# The refusals: one line naming the image and the partition, status 2, nothing written.
sum=$(sha256sum <multi.img)
for case in "7:has no partition 7 (it has 1, 2, 3, 5, 6)" \
    "2:partition 2 is of type 0x83, not FAT12 or FAT16"; do
    n=${case%%:*}
    run_rudivezu out --drive A:=tree --drive D:=multi.img --partition "D:=$n" 'A:*.*' D:
    expect_eq "partition $n: status" 2 "$RC"
    expect_eq "partition $n: the line" "rudivezu: --partition: '$E2E_TMP/multi.img' ${case#*:}" \
        "$(cat out.err)"
done
expect_eq "refusals: nothing written" "$sum" "$(sha256sum <multi.img)"

# A series of partitioned disks made by a pattern, each one active primary partition of the
# geometry of 2M (4 cylinders) with a part of the files.
mkdir -p hd
run_rudivezu out --batch --drive A:=files --series 'B:=hd/HD%d.IMG' --media-size B:=2M \
    --partitioned B: 'A:*.*' B:
expect_eq "series: status" 0 "$RC"
expect_eq "series: disks" "HD1.IMG HD2.IMG" "$(ls hd | xargs)"
for img in hd/HD1.IMG hd/HD2.IMG; do
    expect_eq "$img: sfdisk" "63 3969 1 true" "$(partitions "$img")"
    cut_out "$img" 63 3969 part.img
    check "$img: fsck.fat" fsck.fat -n part.img >/dev/null
done
expect_eq "series: every file once" "F1.DAT F2.DAT F3.DAT" \
    "$(for img in hd/HD*.IMG; do mdir -b -i "$img@@$offset" :: | sed 's|^::/||'; done | sort | xargs)"

# --partition takes the same partition of every disk of a series: the files go into partition 6
# of each, and nothing else of them changes.
multi_disk m1.img
multi_disk m2.img
before="$(outside m1.img 18432 4096) $(outside m2.img 18432 4096)"
run_rudivezu out --batch --drive A:=files --series B:=m1.img,m2.img --partition B:=6 'A:*.*' B:
expect_eq "listed series: status" 0 "$RC"
expect_eq "listed series: the rest unchanged" "$before" \
    "$(outside m1.img 18432 4096) $(outside m2.img 18432 4096)"
expect_eq "listed series: every file once, in partition 6" "F1.DAT F2.DAT F3.DAT" \
    "$(for img in m1.img m2.img; do mdir -b -i "$img@@$((18432 * 512))" :: |
        sed 's|^::/||'; done | sort | xargs)"

e2e_finish
