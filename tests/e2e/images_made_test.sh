#!/usr/bin/env bash
# The images a run makes, judged by outside readers: every diskette format laid out as its own
# format defines it, a labelled series read back by mtools, fsck.fat and DOSBox (names, bytes and
# the entries' dates), a serial of its own for every image, the same serials again under
# SOURCE_DATE_EPOCH, a single --drive image made with --media-size, and bad labels refused.
# Images appear whole or not at all: a kill at each write of the making leaves no image under its
# name, a run that fails takes away the empty images it made, and an existing medium of a pattern
# is named as used as it is.
source "$E2E_LIB"

for tool in fsck.fat mdir mtype mlabel mformat mkfs.fat file; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
export MTOOLS_SKIP_CHECK=1
RUDIVEZU=$(realpath "$RUDIVEZU")
cd "$E2E_TMP" || exit 1
mkdir -p a e
: >e/EMPTY.TXT # a root entry and no cluster: the image's free bytes stay as made
for i in 1 2 3 4 5 6 7 8; do head -c 300000 /dev/urandom >"a/F$i.DAT"; done
echo "hello from the set" >a/HELLO.TXT

# The boot sector's geometry: bytes per sector to heads (offsets 11 to 27).
geometry() { od -An -tx1 -j11 -N17 "$1" | xargs; }
serial() { od -An -tx4 -j39 -N4 "$1" | xargs; }

# Each old format as mformat (160K, 180K, 320K) or mkfs.fat (DMF) lays it out, made by a single
# --drive image that does not exist yet.
for kib in 160 180 320 360 720 1200 1440 2880; do
    mformat -C -i "ref$kib.img" -f "$kib" ::
done
mkfs.fat -C -f 2 -r 16 -s 4 -g 2/21 -M 0xF0 -F 12 ref1680.img 1680 >/dev/null
for kib in 160 180 320 360 720 1200 1440 1680 2880; do
    run_rudivezu out --drive A:=e --drive "B:=new$kib.img" --media-size "B:=${kib}K" 'A:*.*' B:
    expect_eq "${kib}K: made" "yes" "$([ -f "new$kib.img" ] && echo yes)"
    expect_eq "${kib}K: geometry" "$(geometry "ref$kib.img")" "$(geometry "new$kib.img")"
    expect_eq "${kib}K: media byte" "$(od -An -tx1 -j21 -N1 "ref$kib.img")" \
        "$(od -An -tx1 -j21 -N1 "new$kib.img")"
    check "${kib}K: clean" fsck.fat -n "new$kib.img" >/dev/null
done
expect_eq "DMF: free bytes" "1 716 224 bytes free" \
    "$(mdir -i new1680.img :: 2>/dev/null | grep -o '[0-9 ]* bytes free' | sed 's/^ *//')"

# A labelled DMF series and a 160K series in one run: labels, a serial for each image, the files
# read back by mtools, and the same serials from a second run at the same SOURCE_DATE_EPOCH.
make_set() { # make_set DIR
    mkdir -p "$1"
    (cd "$1" && SOURCE_DATE_EPOCH=1700000000 "$RUDIVEZU" --batch --drive=A:=../a \
        --series=B:=DMF%d.IMG --media-size=B:=1680K --label='B:=set %d' \
        --series 'D:=OLD%02d.IMG' --media-size D:=160K --label D:=OLD 'A:*.*' B: >out 2>err)
}
make_set one
make_set two
expect_eq "DMF set: images" "DMF1.IMG DMF2.IMG OLD01.IMG" "$(cd one && ls ./*.IMG | sed 's|./||' | xargs)"
for img in DMF1 DMF2; do
    n=${img#DMF}
    expect_eq "$img: mlabel" " Volume label is SET $n" "$(mlabel -i "one/$img.IMG" -s :: | sed 's/ *$//')"
    check "$img: file names the label" grep -q "label: \"SET $n" <(file "one/$img.IMG")
    check "$img: clean" fsck.fat -n "one/$img.IMG" >/dev/null
done
expect_eq "OLD01: label" " Volume label is OLD" "$(mlabel -i one/OLD01.IMG -s :: | sed 's/ *$//')"
for f in F1.DAT F2.DAT F3.DAT F4.DAT F5.DAT F6.DAT F7.DAT F8.DAT HELLO.TXT; do
    on=$(for img in one/DMF*.IMG; do mdir -b -i "$img" :: | grep -qx "::/$f" && echo "$img"; done)
    check "$f on one image" test "$(wc -w <<<"$on")" -eq 1
    check "$f bytes" cmp -s <(mtype -i "$on" "::$f") "a/$f"
    [ "$f" = HELLO.TXT ] && hello_on=$on
done
serials=$(for img in one/DMF1.IMG one/DMF2.IMG one/OLD01.IMG; do serial "$img"; done | xargs)
expect_eq "serials distinct" 3 "$(tr ' ' '\n' <<<"$serials" | sort -u | wc -l)"
expect_eq "serials again" "$serials" \
    "$(for img in two/DMF1.IMG two/DMF2.IMG two/OLD01.IMG; do serial "$img"; done | xargs)"

# DOSBox lists each file of the image that holds HELLO.TXT, with its creation date (0, shown as
# 1980, when a writer leaves it out), and types its bytes.
if ! command -v dosbox >/dev/null; then
    fail "DOSBox: dosbox is not installed (./run sets it up)"
else
    mkdir -p dos
    dosbox_run "$E2E_TMP/dos" "imgmount a $E2E_TMP/$hello_on -t floppy" 'dir a: > c:\dir.txt' \
        'type a:\hello.txt > c:\type.txt'
    listed=$(mdir -b -i "$hello_on" :: | sed 's|^::/||' | sort | xargs)
    seen=$(tr -d '\r' <dos/DIR.TXT | awk '$3 ~ /^[0-9,]+$/ && $4 ~ /-/ {print $1 "." $2}' | sort | xargs)
    expect_eq "DOSBox: every file listed" "$listed" "$seen"
    check "DOSBox: no file dated 1980" test -z "$(grep -- '-1980' dos/DIR.TXT)"
    expect_eq "DOSBox: TYPE" "hello from the set" "$(tr -d '\r' <dos/TYPE.TXT)"
fi

# 7-Zip, a second reader: every file of the first DMF disk, each created when it was written.
if ! command -v 7zz >/dev/null; then
    fail "7-Zip: 7zz is not installed (./run sets it up)"
else
    slt=$(7zz l -slt one/DMF1.IMG)
    expect_eq "7-Zip: the files" "$(mdir -b -i one/DMF1.IMG :: | sed 's|^::/||' | sort | xargs)" \
        "$(sed -n 's/^Path = //p' <<<"$slt" | grep -v '^one/' | sort | xargs)"
    expect_eq "7-Zip: created as modified" \
        "$(sed -n 's/^Modified = //p' <<<"$slt" | tail -n +2 | xargs)" \
        "$(sed -n 's/^Created = \(.*\)\.00$/\1/p' <<<"$slt" | xargs)"
fi

# A single image: made only with --media-size, never over a file, with the label's number 1.
run_rudivezu out --drive A:=a --drive B:=single.img 'A:HELLO.TXT' B:
expect_eq "single, no size: status" 2 "$RC"
check "single, no size: nothing made" test ! -e single.img
run_rudivezu out --drive A:=a --drive=B:=single.img --media-size B:=360K --label B:=FIRST%d \
    'A:HELLO.TXT' B:
expect_eq "single: status" 0 "$RC"
expect_eq "single: label" " Volume label is FIRST1" "$(mlabel -i single.img -s :: | sed 's/ *$//')"
expect_eq "single: file" "hello from the set" "$(mtype -i single.img ::HELLO.TXT)"
run_rudivezu out --drive A:=a --drive B:=single.img --media-size B:=360K --label B:=OTHER \
    'A:F1.DAT' B:
expect_eq "single again: status" 0 "$RC"
expect_eq "single again: not relabelled" " Volume label is FIRST1" \
    "$(mlabel -i single.img -s :: | sed 's/ *$//')"
check "single again: the old file kept" mtype -i single.img ::HELLO.TXT >/dev/null
run_rudivezu out --drive A:=a --drive B:=no/such/dir.img --media-size B:=360K 'A:HELLO.TXT' B:
expect_eq "single in a missing folder: status" 2 "$RC"
run_rudivezu out --drive A:=a --drive B:=odd.img --media-size B:=1000 'A:HELLO.TXT' B:
expect_eq "single of no format's size: status" 2 "$RC"
check "single of no format's size: nothing made" test ! -e odd.img
run_rudivezu out --drive A:=a --drive B:=later.img --media-size B:=360K --chdir 'B:\NOPE' \
    'A:HELLO.TXT' B:
expect_eq "single, start-up refused after it: status" 2 "$RC"
check "single, start-up refused after it: taken away" test ! -e later.img
# So are a pattern's first image and folder, made as the drive starts with them.
mkdir -p later
for media in 'later/D%02d.IMG' 'later/P%02d'; do
    run_rudivezu out --drive A:=a --series "B:=$media" --media-size B:=360K --chdir 'B:\NOPE' \
        'A:HELLO.TXT' B:
    expect_eq "series $media, start-up refused after it: status" 2 "$RC"
    # shellcheck disable=SC2059
    check "series $media, start-up refused after it: taken away" test ! -e "$(printf "$media" 1)"
done
echo "not an image" >plain.img
run_rudivezu out --drive A:=a --drive B:=plain.img --media-size B:=360K 'A:HELLO.TXT' B:
expect_eq "an existing file that is no image: status" 2 "$RC"
expect_eq "an existing file that is no image: kept" "not an image" "$(cat plain.img)"

# Whole or not at all. A job of two 360K images of a labelled series, killed at each write that
# makes either one (its size set, then its sectors): under its name there is a whole image or
# none, beside it at most the hidden file it was made in, and the same job run again goes through.
SHIM="$TOOLS_DIR/write_faults.so"
SHIM_ASAN="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
mkdir -p pair
head -c 200000 /dev/urandom >pair/F1.DAT
head -c 200000 /dev/urandom >pair/F2.DAT
set_job() { # set_job [FAULT N]: the job into a fresh k/ unless KEEP is set; RC
    [ -n "${KEEP:-}" ] || { rm -rf k && mkdir k; }
    RC=0
    (
        env LD_PRELOAD="$SHIM" ASAN_OPTIONS="$SHIM_ASAN" WRITE_FAULTS_LOG="${LOG:-/dev/null}" \
            WRITE_FAULTS="${1:-}" WRITE_FAULTS_AT="${2:-0}" "$RUDIVEZU" --batch --drive A:=pair \
            --series 'B:=k/D%d.IMG' --media-size B:=360K --label 'B:=SET%d' 'A:*.*' B: \
            >k.out 2>k.err </dev/null
        exit $?
    ) 2>/dev/null || RC=$?
}
LOG=$E2E_TMP/k.log set_job
making=$(awk '/^truncate/ {print NR; print NR + 1}' k.log | xargs)
expect_eq "making: two writes for each image" 4 "$(wc -w <<<"$making")"
for n in $making; do
    what="killed at write $n"
    set_job kill "$n"
    expect_eq "$what: by SIGKILL" 137 "$RC"
    before=$(head -n "$n" k.log | grep -c '^truncate')
    expect_eq "$what: the images before it" "$( ((before == 2)) && echo D1.IMG)" "$(ls k | xargs)"
    expect_eq "$what: beside them a hidden file at most" "" \
        "$(ls -A k | grep -v -e '^D1\.IMG$' -e '^\.D[12]\.IMG\.[A-Za-z0-9]\{6\}$')"
    [ ! -e k/D1.IMG ] || check "$what: D1.IMG whole" fsck.fat -n k/D1.IMG >/dev/null
    KEEP=1 set_job
    expect_eq "$what: the job again" 0 "$RC"
    for f in F1.DAT F2.DAT; do
        on=$(for img in k/*.IMG; do cmp -s <(mtype -i "$img" "::$f" 2>/dev/null) "pair/$f" && echo "$img"; done)
        check "$what: $f whole on the set" test -n "$on"
    done
done

# A run that ends in failure takes away the images it made and made no file or directory on: at
# the source check, and at SIGTERM (here inside the first write of a file's data) while a handler
# runs; an image written on stays. A run whole but for some files (status 3) keeps its images.
run_rudivezu out --drive A:=a --drive B:=gone.img --media-size B:=360K 'A:NOPE.TXT' B:
expect_eq "single, no source: status" 1 "$RC"
expect_eq "single, no source: taken away" "" "$(ls -A | grep gone)"
mkdir -p gone
run_rudivezu out --batch --drive A:=a --series 'B:=gone/D%d.IMG' --media-size B:=360K 'A:NOPE.TXT' B:
expect_eq "series, no source: status" 1 "$RC"
expect_eq "series, no source: taken away" "" "$(ls -A gone)"
for d in 1 2; do
    n=$(awk -v d="$d" '/^truncate/ {t++} t == d && !/^truncate/ && $1 >= 6144 {print NR; exit}' k.log)
    set_job term "$n"
    expect_eq "SIGTERM in D$d.IMG's first data: status" 143 "$RC"
    expect_eq "SIGTERM in D$d.IMG's first data: the images written on" \
        "$( ((d == 2)) && echo D1.IMG)" "$(ls k | xargs)"
done
check "SIGTERM: D1.IMG keeps its file" cmp -s <(mtype -i k/D1.IMG ::F1.DAT) pair/F1.DAT
mkdir -p large && head -c 400000 /dev/urandom >large/LARGE.DAT
rm -rf kept && mkdir kept
run_rudivezu out --batch --drive A:=large --series 'B:=kept/D%d.IMG' --media-size B:=360K 'A:*.*' B:
expect_eq "not whole: status" 3 "$RC"
expect_eq "not whole: the image kept" "D1.IMG" "$(ls kept | xargs)"

# A medium of a pattern that exists already is named when it goes in, as used as it is (its
# label and files stay); a list's media are the user's own and go in without a word.
rm -rf k && mkdir k && mkfs.fat -C k/D2.IMG 360 >/dev/null
KEEP=1 set_job
expect_eq "existing D2.IMG: status" 0 "$RC"
expect_eq "existing D2.IMG: the one line" \
    "rudivezu: B: 'k/D2.IMG' exists already and is used as it is, not made anew" "$(cat k.err)"
expect_eq "existing D2.IMG: not labelled" "" "$(mlabel -i k/D2.IMG -s :: | grep SET)"
run_rudivezu out --batch --drive A:=a --series 'B:=k/D2.IMG,k/D1.IMG' 'A:HELLO.TXT' B:
expect_eq "a list: status" 0 "$RC"
expect_eq "a list: silent" "" "$(cat out.err)"

# Bad labels: one line, status 2, before anything is made.
while IFS='|' read -r label why; do
    run_rudivezu out --drive A:=a --series 'B:=bad/L%d.IMG' --media-size B:=360K \
        --label "B:=$label" 'A:HELLO.TXT' B:
    expect_eq "label '$label' ($why): status" 2 "$RC"
    expect_eq "label '$label': one line" 1 "$(wc -l <out.err)"
    check "label '$label': nothing made" test ! -e bad
done <<'CASES'
RBDISK_%d|twelve characters at the series' last number
TWELVE CHARS|too long without a number
A*B|a character no name holds
%d%d|two conversions
DISK %s|a conversion other than %d
|empty
 LEAD|a leading space
CASES
mkdir -p bad
run_rudivezu out --drive A:=a --series 'B:=bad/L%d.IMG' --media-size B:=360K \
    --label 'B:=RBDISK%d' 'A:HELLO.TXT' B:
expect_eq "eleven characters at the last number: status" 0 "$RC"

e2e_finish
