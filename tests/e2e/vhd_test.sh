#!/usr/bin/env bash
# VHD files, judged by outside readers: fixed and dynamic VHDs made from a folder tree (qemu-img
# reads them as vpc of the size the format's geometry gives and converts them into the disk they
# hold, sfdisk reads that disk's table, mtools and fsck.fat its partition, 7-Zip lists the files
# through the VHD), the same bytes twice under SOURCE_DATE_EPOCH; VHDs that qemu-img made,
# written so that every file reads back whole; a series of dynamic VHDs; the refusals of a
# differencing disk and of a wrong checksum or table; the VHDs of a failed run taken away; a kill at each write in turn into a
# dynamic VHD, after which the project's checker and qemu-img find a sound file, and a run again
# finishes the job.
source "$E2E_LIB"

for tool in qemu-img sfdisk mdir mtype mkfs.fat fsck.fat jq python3 sha256sum; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
CHECKER="$TOOLS_DIR/vhd_check"
SHIM="$TOOLS_DIR/write_faults.so"
for built in "$CHECKER" "$SHIM"; do
    [ -f "$built" ] || { echo "FAIL: $built is not built" >&2; exit 1; }
done
# The sanitizer build's runtime wants to come first; the shim only wraps pwrite and hands it on.
SHIM_ASAN="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export MTOOLS_SKIP_CHECK=1
RUDIVEZU=$(realpath "$RUDIVEZU")
cd "$E2E_TMP" || exit 1

mkdir -p tree/SUB files
echo "hello from the VHD" >tree/HELLO.TXT
head -c 2500000 /dev/urandom >tree/SUB/BIG.BIN # past the first 2 MiB block
echo "below" >tree/SUB/NOTE.TXT
for i in 1 2 3; do head -c 900000 /dev/urandom >"files/F$i.DAT"; done
mkdir -p large # each one more than a block
for i in 1 2; do head -c 2200000 /dev/urandom >"large/L$i.DAT"; done

info() { qemu-img info -f vpc --output=json "$1" | jq -r '"\(.format) \(."virtual-size")"'; }
partitions() { sfdisk -J "$1" | jq -r '.partitiontable.partitions[] | "\(.start) \(.size) \(.type) \(.bootable // false)"'; }
# The footer's fields of VHD $1: cylinders, heads, sectors a track, creator, and its time.
footer() {
    python3 - "$1" <<'PY'
import struct, sys
with open(sys.argv[1], "rb") as f:
    f.seek(-512, 2)
    b = f.read(512)
print(struct.unpack(">H", b[56:58])[0], b[58], b[59], b[28:32].decode(), struct.unpack(">I", b[24:28])[0])
PY
}
# sound IMAGE: fsck.fat finds nothing wrong but clusters that no file claims and, after a kill
# between the table's copies (which no signal mask holds off), a second copy behind the first,
# which every change reaches first.
sound() {
    local out rc=0
    out=$(fsck.fat -n "$1" 2>&1) || rc=$?
    [ "$rc" -eq 0 ] && return 0
    if ! grep -v -e '^fsck.fat' -e '^$' -e '^Reclaimed ' -e 'Leaving filesystem unchanged' \
        -e ' files, ' -e '^FATs differ but appear to be intact' -e '^  Using first FAT' <<<"$out" |
        grep -q .; then
        return 0
    fi
    echo "$out" >&2
    return 1
}

# --- Made: 20M is 603 cylinders of 4 heads and 17 sectors, the partition from sector 17 --------
make_vhd() { # make_vhd DIR NAME [OPTION...]
    local dir=$1 name=$2
    shift 2
    mkdir -p "$dir"
    (cd "$dir" && SOURCE_DATE_EPOCH=1700000000 "$RUDIVEZU" --batch --recursive --drive A:=../tree \
        --drive "C:=$name" --media-size C:=20M "$@" 'A:*.*' C: >out 2>err)
}
DISK=$((603 * 4 * 17 * 512))
make_vhd one fix.vhd
make_vhd one dyn.VHD --vhd-dynamic C:
make_vhd two fix.vhd
make_vhd two dyn.VHD --vhd-dynamic C:
for vhd in fix.vhd dyn.VHD; do
    expect_eq "$vhd: qemu-img reads a vpc of the disk's size" "vpc $DISK" "$(info "one/$vhd")"
    expect_eq "$vhd: the footer's geometry, creator and time" "603 4 17 rudi $((1700000000 - 946684800))" \
        "$(footer "one/$vhd")"
    expect_eq "$vhd: the same bytes again" "" "$(cmp "one/$vhd" "two/$vhd" 2>&1)"
    qemu-img convert -f vpc -O raw "one/$vhd" "one/$vhd.raw"
    expect_eq "$vhd: sfdisk" "17 40987 4 true" "$(partitions "one/$vhd.raw")"
    expect_eq "$vhd: mtools sees the tree" "::/HELLO.TXT ::/SUB/ ::/SUB/BIG.BIN ::/SUB/NOTE.TXT" \
        "$(mdir -/ -b -i "one/$vhd.raw@@$((17 * 512))" :: | sort | xargs)"
    check "$vhd: BIG.BIN whole" cmp -s <(mtype -i "one/$vhd.raw@@$((17 * 512))" ::SUB/BIG.BIN) tree/SUB/BIG.BIN
    dd if="one/$vhd.raw" of=part.img bs=512 skip=17 status=none
    check "$vhd: fsck.fat on the partition" fsck.fat -n part.img >/dev/null
    # The boot sector's sectors a track, heads and hidden sectors: the footer's geometry.
    expect_eq "$vhd: the boot sector's geometry" "17 4 17" "$(od -An -tu2 -j24 -N6 part.img | xargs)"
    if command -v 7zz >/dev/null; then
        expect_eq "$vhd: 7-Zip lists the files through the VHD" "HELLO.TXT SUB/BIG.BIN SUB/NOTE.TXT" \
            "$(7zz l -slt "one/$vhd" | sed -n 's/^Path = //p' | sed 's|^[0-9]*\.[a-z]*/||' |
                grep -E '\.(TXT|BIN)$' | sort | xargs)"
    else
        fail "7-Zip: 7zz is not installed (./run sets it up)"
    fi
done
expect_eq "fixed: the disk and its footer" $((DISK + 512)) "$(stat -c %s one/fix.vhd)"
head -c "$DISK" one/fix.vhd >fix.disk
check "fixed: qemu-img converts it into the disk it holds" qemu-img compare -q -f raw -F raw one/fix.vhd.raw fix.disk
check "dynamic: the same disk as the fixed one" qemu-img compare -q -f vpc -F vpc one/dyn.VHD one/fix.vhd
expect_eq "dynamic: two blocks in the file, as the checker reads it" "dynamic, 2 blocks, footer at the end" \
    "$("$CHECKER" one/dyn.VHD)"

# Sizes by the format's rule, as qemu-img makes them: the footer's geometry alike.
for size in 2M 40M 200M 1000M; do
    qemu-img create -q -f vpc "q$size.vhd" "$size"
    run_rudivezu out --drive A:=files --drive "B:=r$size.vhd" --media-size "B:=$size" --vhd-dynamic B: 'A:F1.DAT' B:
    expect_eq "$size: made" 0 "$RC"
    expect_eq "$size: qemu-img's geometry" "$(footer "q$size.vhd" | cut -d' ' -f1-3)" "$(footer "r$size.vhd" | cut -d' ' -f1-3)"
    expect_eq "$size: qemu-img's size" "$(info "q$size.vhd")" "$(info "r$size.vhd")"
done
run_rudivezu out --drive A:=files --drive B:=big.vhd --media-size B:=2048M 'A:*.*' B:
expect_eq "2048M: refused" 2 "$RC"
check "2048M: says why" grep -q "more than a FAT16 partition fills; 2047M at most" out.err
check "2048M: no VHD left" test ! -e big.vhd

# --- Written: VHDs that qemu-img made from a disk that sfdisk and mkfs.fat made -----------------
truncate -s 30M raw.img
printf 'label: dos\nstart=63, type=6, bootable\n' | sfdisk -q raw.img
mkfs.fat --invariant --offset=63 raw.img $(((30 * 2048 - 63) / 2)) >/dev/null 2>&1
mcopy -i raw.img@@32256 tree/HELLO.TXT ::OLD.TXT
qemu-img convert -f raw -O vpc raw.img base.vhd
qemu-img convert -f raw -O vpc -o subformat=fixed raw.img basefix.vhd
for vhd in base.vhd basefix.vhd; do
    cp "$vhd" w.vhd
    tail -c 512 w.vhd >footer.before
    run_rudivezu out --batch --drive A:=files --drive B:=w.vhd 'A:*.*' B:
    expect_eq "$vhd written: status" 0 "$RC"
    check "$vhd written: the checker" "$CHECKER" w.vhd >/dev/null
    qemu-img convert -f vpc -O raw w.vhd w.raw
    for f in F1.DAT F2.DAT F3.DAT; do
        check "$vhd written: $f whole" cmp -s <(mtype -i w.raw@@32256 "::$f") "files/$f"
    done
    check "$vhd written: the file there before" cmp -s <(mtype -i w.raw@@32256 ::OLD.TXT) tree/HELLO.TXT
    check "$vhd written: the same footer" cmp -s footer.before <(tail -c 512 w.vhd)
done

# --- A series of dynamic VHDs made by a pattern -----------------------------------------------
mkdir -p v
run_rudivezu out --batch --drive A:=files --series 'B:=v/D%d.vhd' --media-size B:=2M --vhd-dynamic B: 'A:*.*' B:
expect_eq "series: status" 0 "$RC"
expect_eq "series: VHDs" "D1.vhd D2.vhd" "$(ls v | xargs)"
for vhd in v/D1.vhd v/D2.vhd; do
    expect_eq "$vhd: qemu-img" "vpc $((61 * 4 * 17 * 512))" "$(info "$vhd")"
    check "$vhd: the checker" "$CHECKER" "$vhd" >/dev/null
    qemu-img convert -f vpc -O raw "$vhd" "$vhd.raw"
done
expect_eq "series: every file once" "F1.DAT F2.DAT F3.DAT" \
    "$(for r in v/*.raw; do mdir -b -i "$r@@$((17 * 512))" :: | sed 's|^::/||'; done | sort | xargs)"

# --- Refusals: one line naming the VHD, status 2, nothing written -------------------------------
# patch FILE OFFSET HEX: bytes HEX at OFFSET; with "footer" as OFFSET's own word, the footer's
# checksum (at the end and in the copy at the start) made right again.
patch() {
    python3 - "$@" <<'PY'
import sys
path, offset, data = sys.argv[1], int(sys.argv[2]), bytes.fromhex(sys.argv[3])
fix = len(sys.argv) > 4
b = bytearray(open(path, "rb").read())
b[offset:offset + len(data)] = data
if fix:
    for at in (0, len(b) - 512):
        f = b[at:at + 512]
        f[64:68] = b"\0\0\0\0"
        b[at + 64:at + 68] = ((~sum(f)) & 0xFFFFFFFF).to_bytes(4, "big")
open(path, "wb").write(b)
PY
}
refused() { # refused WHAT REASON
    local sum
    sum=$(sha256sum <r.vhd)
    run_rudivezu out --batch --drive A:=files --drive B:=r.vhd 'A:*.*' B:
    expect_eq "$1: status" 2 "$RC"
    expect_eq "$1: the line" "rudivezu: --drive: '$E2E_TMP/r.vhd' is a VHD that cannot be used: $2" "$(cat out.err)"
    expect_eq "$1: nothing written" "$sum" "$(sha256sum <r.vhd)"
}
size=$(stat -c %s base.vhd)
cp base.vhd r.vhd && patch r.vhd $((size - 512 + 60)) 00000004 fix && patch r.vhd 60 00000004 fix
refused "differencing" "it is a differencing disk, which holds only the changes to a parent VHD"
cp base.vhd r.vhd && patch r.vhd $((size - 512 + 84)) 01 && patch r.vhd 84 01
refused "a wrong footer checksum" "its footer's checksum is wrong"
# The first block's entry one sector on, so that it runs past the footer; the header's checksum
# does not cover the table.
table=$(python3 -c "import sys;b=open('base.vhd','rb').read();print(int.from_bytes(b[512+16:512+24],'big'))")
entry=$(od -An -tx1 -j"$table" -N4 base.vhd | tr -d ' \n')
cp base.vhd r.vhd && patch r.vhd "$table" "$(printf '%08x' $((0x$entry + (size / 512))))"
refused "a block past the end" "its block table is wrong: block 0 lies past the end of the file"

run_rudivezu out --drive A:=files --drive B:=x.img --media-size B:=2M --vhd-dynamic B: 'A:*.*' B:
expect_eq "--vhd-dynamic without a VHD: status" 2 "$RC"
expect_eq "--vhd-dynamic without a VHD: the line" \
    "rudivezu: --vhd-dynamic: 'B:': drive B: makes no VHD (its image's name ends in no .vhd)" "$(cat out.err)"

# A run that fails takes away the VHDs it made and wrote no file on, read through their tables.
for vhd in gone.vhd gone-d.vhd; do
    dynamic=()
    [ "$vhd" = gone-d.vhd ] && dynamic=(--vhd-dynamic B:)
    run_rudivezu out --drive A:=files --drive "B:=$vhd" --media-size B:=2M "${dynamic[@]}" 'A:NONE.*' B:
    expect_eq "$vhd: a failed run" 1 "$RC"
    check "$vhd: taken away" test ! -e "$vhd"
done

# --- Kills at each write in turn into a dynamic VHD -------------------------------------------
# The job's files need new blocks; the disk qemu-img made has one block allocated.
LOG="$E2E_TMP/writes"
killed_job() { # killed_job [N]: the job into k.vhd, killed at write N; RC
    RC=0
    (
        env LD_PRELOAD="$SHIM" ASAN_OPTIONS="$SHIM_ASAN" WRITE_FAULTS_LOG="$LOG" \
            WRITE_FAULTS=kill WRITE_FAULTS_AT="${1:-0}" \
            "$RUDIVEZU" --batch --drive A:=large --drive B:=k.vhd 'A:*.*' B: >/dev/null 2>&1 </dev/null
        exit $?
    ) 2>/dev/null || RC=$?
}
cp base.vhd k.vhd
rm -f "$LOG"
killed_job
writes=$(wc -l <"$LOG")
check "kills: the job writes the VHD" test "$writes" -gt 10
for ((n = 1; n <= writes; n++)); do
    what="kill at write $n of $writes"
    cp base.vhd k.vhd
    rm -f "$LOG"
    killed_job "$n"
    expect_eq "$what: killed" 137 "$RC"
    found=$("$CHECKER" k.vhd)
    check "$what: the checker finds it sound ($found)" "$CHECKER" k.vhd >/dev/null
    if [ "$found" != "${found%only at the start}" ]; then
        # Only a footer cut in half by the kill leaves the end without one: the copy stands.
        read -r offset length < <(sed -n "${n}p" "$LOG")
        expect_eq "$what: the end is half the new footer" "512 $((offset + 256))" "$length $(stat -c %s k.vhd)"
    fi
    if qemu-img convert -f vpc -O raw k.vhd k.raw; then
        dd if=k.raw of=kpart.img bs=512 skip=63 status=none
        check "$what: the partition sound" sound kpart.img
    else
        fail "$what: qemu-img cannot convert it"
    fi
    killed_job # again, to the end
    expect_eq "$what: the run again" 0 "$RC"
    check "$what: the checker after" "$CHECKER" k.vhd >/dev/null
    qemu-img convert -f vpc -O raw k.vhd k.raw
    for f in L1.DAT L2.DAT; do
        check "$what: $f whole after" cmp -s <(mtype -i k.raw@@32256 "::$f") "large/$f"
    done
done

e2e_finish
