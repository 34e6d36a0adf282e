#!/usr/bin/env bash
# --manifest FILE never writes over what the run copies from or onto: a FILE that is another name
# (a hard link) of a mounted image, a source or a medium of a series, or that a pattern series
# would make a medium of later, is refused at start-up with every byte left as it was; a file met
# later as a source or target that is the manifest is neither copied nor written. A FIFO or a
# standard output is written as it is, never emptied. A line that cannot be written is said once
# on standard error; the copy goes on and the run ends with status 1.
source "$E2E_LIB"

command -v jq >/dev/null || { echo "SKIP: jq is needed"; exit 0; }
cd "$E2E_TMP" || exit 1
mkdir a b c
printf 'one\n' >a/ONE.TXT
printf 'two\n' >a/TWO.TXT
mkfs.fat -C b.img 1440 >/dev/null
mkfs.fat -C l1.img 160 >/dev/null && mkfs.fat -C l2.img 160 >/dev/null
mkdir set && mkfs.fat -C set/DISK2.IMG 160 >/dev/null
mkdir -p fol/D2 # D1 is made by the run, and taken away again at the refusal
ln b.img image.jsonl
ln a/TWO.TXT source.jsonl
ln l2.img listed.jsonl
ln set/DISK2.IMG pattern.jsonl
cp b.img b.before && cp a/TWO.TXT two.before && cp l2.img l2.before && cp set/DISK2.IMG d2.before

# Refused before anything is written: status 2, one line, every file as it was, no medium made.
while IFS='|' read -r what manifest drive_b line; do
    rm -f set/DISK1.IMG
    # shellcheck disable=SC2086 # the drive's options are words
    run_rudivezu out --batch --manifest "$manifest" --drive C:=c --drive A:=a $drive_b 'A:*.*' B:
    expect_eq "$what: status" 2 "$RC"
    expect_eq "$what: the line" "rudivezu: --manifest: '$manifest': $line" "$(cat out.err)"
    expect_eq "$what: nothing copied" "" "$(cat out)"
    check "$what: no first medium left made" test ! -e set/DISK1.IMG -a ! -e fol/D1
done <<'CASES'
the mounted image|image.jsonl|--drive B:=b.img|is drive B:'s medium under another name; write it outside every drive
a source|source.jsonl|--drive B:=b|has other names (hard links), which emptying it would empty too; name a file of its own
a later medium of a list|listed.jsonl|--series B:=l1.img,l2.img|is a medium of drive B:'s series under another name; write it outside every drive
a medium of a pattern|pattern.jsonl|--series B:=set/DISK%d.IMG --media-size B:=160K|is a medium of drive B:'s series under another name; write it outside every drive
a pattern's future medium|set/DISK3.IMG|--series B:=set/DISK%d.IMG --media-size B:=160K|is a medium that drive B:'s series would make or use; write it outside every drive
a pattern's folder|fol/D2/m.jsonl|--series B:=fol/D%d --media-size B:=160K|lies on drive B: (it would be copied); write it outside every drive
CASES
check "the image is whole" cmp -s b.img b.before
check "the source is whole" cmp -s a/TWO.TXT two.before
check "the listed medium is whole" cmp -s l2.img l2.before
check "the pattern's medium is whole" cmp -s set/DISK2.IMG d2.before
check "the pattern's future medium is not made" test ! -e set/DISK3.IMG

# An empty file loses nothing when emptied: a hard link of one in the tree to copy is met later
# as a source and left out with one line; one in the destination is not written as a target.
mkdir -p t/sub tb
printf 'top\n' >t/TOP.TXT
: >t/sub/M.TXT
ln t/sub/M.TXT tree.jsonl
run_rudivezu out --batch --recursive --manifest tree.jsonl --drive C:=c --drive A:=t \
    --drive B:=tb 'A:*.*' B:
expect_eq "met in a tree: status" 0 "$RC"
expect_eq "met in a tree: the line" \
    "rudivezu: A:SUB\\M.TXT is the manifest (--manifest tree.jsonl): not copied" "$(cat out.err)"
check "met in a tree: not copied" test ! -e tb/SUB/M.TXT
expect_eq "met in a tree: its lines" \
    'A:TOP.TXT true null|A:SUB\M.TXT false "the manifest itself"' \
    "$(jq -r '"\(.source) \(.whole) \(.reason | tojson)"' t/sub/M.TXT | paste -sd'|')"
: >b/TWO.TXT
ln -f b/TWO.TXT target.jsonl
run_rudivezu out --batch --manifest target.jsonl --drive C:=c --drive A:=a --drive B:=b 'A:*.*' B:
expect_eq "a target: status" 3 "$RC"
expect_eq "a target: not written" \
    'A:ONE.TXT true null|A:TWO.TXT false "cannot be opened"' \
    "$(jq -r '"\(.source) \(.whole) \(.reason | tojson)"' b/TWO.TXT | paste -sd'|')"

# Written as it is: a FIFO, and a standard output that already holds a line.
mkfifo fifo
cat fifo >fifo.jsonl &
reader=$!
run_rudivezu out --manifest fifo --drive C:=c --drive A:=a --drive B:=b 'A:*.*' B:
expect_eq "a FIFO: status" 0 "$RC"
wait "$reader"
expect_eq "a FIFO: its lines" "A:ONE.TXT A:TWO.TXT" "$(jq -r .source fifo.jsonl | paste -sd' ')"
printf 'before\n' >log
RC=0
"$RUDIVEZU" --manifest /dev/stdout --drive C:=c --drive A:=a --drive B:=b 'A:*.*' B: \
    >>log 2>log.err </dev/null || RC=$?
expect_eq "standard output: status" 0 "$RC"
expect_eq "standard output: not emptied" before "$(head -n 1 log)"
expect_eq "standard output: the lines after it" 2 "$(grep -o '{"source_host"' log | wc -l)"

# A line that cannot be written: said at the first failure, the copy goes on, status 1 (also
# where a --batch run would end with 3).
rm -rf b/* && mkdir b/ONE.TXT
run_rudivezu out --batch --manifest /dev/full --drive C:=c --drive A:=a --drive B:=b 'A:*.*' B:
expect_eq "/dev/full: status" 1 "$RC"
expect_eq "/dev/full: said once at the first line, then the file not whole" \
    "rudivezu: --manifest /dev/full: write error: No space left on device
rudivezu: not copied whole: A:ONE.TXT: cannot be opened" "$(cat out.err)"
check "/dev/full: the copy went on" cmp -s a/TWO.TXT b/TWO.TXT
# A full file system (here a file size limit) keeps the lines written whole.
for i in $(seq 1 12); do printf '%s\n' "$i" >"a/F$i.TXT"; done
rm -rf b/*
RC=0
(
    trap '' XFSZ
    ulimit -f 1
    exec "$RUDIVEZU" --manifest full.jsonl --drive C:=c --drive A:=a --drive B:=b 'A:*.*' B: \
        >out 2>out.err </dev/null
) || RC=$?
expect_eq "a full file: status" 1 "$RC"
expect_eq "a full file: the line" \
    "rudivezu: --manifest full.jsonl: write error: File too large" "$(cat out.err)"
check "a full file: every file copied" test -e b/TWO.TXT -a -e b/F12.TXT
check "a full file: whole lines only" jq -e . full.jsonl >/dev/null
expect_eq "a full file: ends with a line feed" "" "$(tail -c 1 full.jsonl | tr -d '\n')"
e2e_finish
