#!/usr/bin/env bash
# --manifest FILE: a spanning --batch run of long host names onto a labelled series writes one
# line per matching file with exactly the manifest's keys, each line checked against mdir and
# mtype of the image it names, and against the host file it came from; a host name that is not
# UTF-8 keeps its bytes in hex. A run killed (SIGKILL, inside an image write) leaves only lines of
# whole files. A manifest that cannot be made or lies on a drive is refused before any copy.
source "$E2E_LIB"

for tool in jq mdir mtype; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is needed"; exit 0; }
done
SHIM="$TOOLS_DIR/write_faults.so"
[ -f "$SHIM" ] || { echo "FAIL: $SHIM is not built" >&2; exit 1; }
SHIM_ASAN="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
RUDIVEZU=$(realpath "$RUDIVEZU")
cd "$E2E_TMP" || exit 1
mkdir a c s
head -c 100000 /dev/urandom >"a/Quarterly Report 2024.docx"
head -c 90000 /dev/urandom >a/holiday.jpeg
head -c 70000 /dev/urandom >"a/notes for monday.txt"
head -c 300000 /dev/urandom >a/huge.iso # larger than an empty 160K disk
printf 'odd' >a/$'caf\xe9.txt'          # Latin-1, not UTF-8

run_rudivezu out --batch --manifest m.jsonl --drive C:=c --drive A:=a \
    --series 'B:=s/D%d.IMG' --media-size B:=160K --label 'B:=SET %d' 'A:*.*' B:
expect_eq "spanning run: ends with 3 (one file larger than an empty disk)" 3 "$RC"
expect_eq "one line per matching file" 5 "$(wc -l <m.jsonl)"
expect_eq "every line has exactly the keys" \
    '["bytes","drive","long_name","medium","reason","source","source_host","target","whole"]' \
    "$(jq -c 'del(.source_host_hex) | keys' m.jsonl | sort -u)"

# Each whole file's line names an image on which mdir lists the target and mtype gives the bytes
# of the host file, and every file on every image has its line.
listed=$(for img in s/*.IMG; do mdir -b -i "$img" | sed "s|^::/|${img#s/} |"; done | sort)
expect_eq "the images hold exactly the whole files' targets" "$listed" \
    "$(jq -r 'select(.whole) | "\(.medium) \(.target | ltrimstr("B:"))"' m.jsonl | sort)"
while IFS=$'\t' read -r host medium target bytes; do
    check "$host: on $medium as $target" cmp -s "a/$host" <(mtype -i "s/$medium" "::${target#B:}")
    expect_eq "$host: its bytes" "$(stat -c %s "a/$host")" "$bytes"
done < <(jq -r 'select(.whole and .source_host_hex == null) |
    [.source_host, .medium, .target, .bytes] | @tsv' m.jsonl)
expect_eq "the spanning run used three disks" "D1.IMG D2.IMG D3.IMG" \
    "$(jq -r 'select(.whole) | .medium' m.jsonl | sort -u | paste -sd' ')"
expect_eq "a file larger than an empty disk: not whole, with its reason" \
    '{"source_host":"huge.iso","target":"B:HUGE.ISO","whole":false,"reason":"larger than an empty disk","long_name":null}' \
    "$(jq -c 'select(.source == "A:HUGE.ISO") | {source_host, target, whole, reason, long_name}' m.jsonl)"
expect_eq "a name that is not UTF-8: U+FFFD and its bytes in hex" \
    "$(printf '%s\t%s' 'caf�.txt' '636166e92e747874')" \
    "$(jq -r 'select(.source_host_hex) | [.source_host, .source_host_hex] | @tsv' m.jsonl)"

# A --batch job that does not fit and cannot span ends the run: its files get their lines too, and
# so do the matches past its list of 200 that later lists were to take.
mkdir -p many
for i in $(seq 1 250); do head -c 2000 /dev/zero >"many/F$i.TXT"; done
while read -r folder size files; do
    rm -f small.img
    run_rudivezu out --batch --manifest e.jsonl --drive C:=c --drive "A:=$folder" \
        --drive B:=small.img --media-size "B:=$size" 'A:*.*' B:
    expect_eq "$files files that cannot span: status 1" 1 "$RC"
    expect_eq "$files files that cannot span: a line for each, none whole" \
        "$files {\"whole\":false,\"target\":null,\"reason\":\"copy aborted\"}" \
        "$(jq -r .source e.jsonl | sort -u | wc -l) $(jq -c '{whole, target, reason}' e.jsonl | sort -u)"
done <<'CASES'
a 160K 5
many 360K 250
CASES

# A list series that runs out ends the run in the middle of the job: the files left get lines.
mkfs.fat -C l1.img 160 >/dev/null && mkfs.fat -C l2.img 160 >/dev/null
run_rudivezu out --batch --manifest o.jsonl --drive C:=c --drive A:=a --series B:=l1.img,l2.img \
    'A:*.*' B:
expect_eq "a list that runs out: status 1" 1 "$RC"
expect_eq "a list that runs out: a line per matching file" 5 "$(wc -l <o.jsonl)"
expect_eq "a list that runs out: the file left, not copied" 'A:QUARTE~1.DOC false' \
    "$(jq -r 'select(.reason == "copy aborted") | "\(.source) \(.whole)"' o.jsonl)"

# With --long-names the manifest records the long name that the image holds for each target, and
# null where the 8.3 name stands alone.
rm -rf s && mkdir s
run_rudivezu out --batch --long-names --manifest l.jsonl --drive C:=c --drive A:=a \
    --series 'B:=s/D%d.IMG' --media-size B:=160K 'A:*.*' B:
expect_eq "long names: the long name of each whole file, as mdir shows it" \
    "$(printf '%s\n' 'holiday.jpeg' 'notes for monday.txt' 'Quarterly Report 2024.docx')" \
    "$(jq -r 'select(.whole and .long_name != null) | .long_name' l.jsonl | sort -f)"
expect_eq "long names: every one as the image lists it" \
    "$(for img in s/*.IMG; do mdir -i "$img" :: ; done | grep -c -e 'holiday.jpeg' -e 'notes for monday.txt' -e 'Quarterly Report 2024.docx')" 3

# Killed inside an image write: every line written is whole, ends in a newline, and names a file
# whole on its image. The write killed is the last file's first data write (a run logs them all:
# the file's data, then its table and directory sectors, at its close).
killed() { # killed AT MANIFEST [LOG]
    rm -rf s && mkdir s
    RC=0
    env LD_PRELOAD="$SHIM" ASAN_OPTIONS="$SHIM_ASAN" WRITE_FAULTS=kill WRITE_FAULTS_AT="$1" \
        WRITE_FAULTS_LOG="${3:-/dev/null}" "$RUDIVEZU" --batch --manifest "$2" --drive C:=c \
        --drive A:=a --series 'B:=s/D%d.IMG' --media-size B:=160K 'A:*.*' B: >out 2>&1 </dev/null ||
        RC=$?
}
killed 0 /dev/null writes
killed $(($(wc -l <writes) - 2)) k.jsonl
expect_eq "killed: by SIGKILL" 137 "$RC"
check "killed: some lines were written before" test -s k.jsonl
check "killed: fewer lines than files" test "$(wc -l <k.jsonl)" -lt 5
expect_eq "killed: the file ends with a whole line" "" "$(tail -c 1 k.jsonl | tr -d '\n')"
while IFS=$'\t' read -r host medium target whole; do
    check "killed: $host is whole on $medium" cmp -s "a/$host" <(mtype -i "s/$medium" "::${target#B:}")
done < <(jq -r 'select(.whole and .source_host_hex == null) | [.source_host, .medium, .target, .whole] | @tsv' k.jsonl)
expect_eq "killed: every line but a file too large is whole" "" \
    "$(jq -c 'select(.whole == false and .reason != "larger than an empty disk")' k.jsonl)"

# Refused before anything is copied: one line, status 2, no image made.
while IFS='|' read -r what manifest line; do
    rm -f one.img
    run_rudivezu out --manifest "$manifest" --drive C:=c --drive A:=a --drive B:=one.img \
        --media-size B:=160K 'A:*.TXT' B:
    expect_eq "$what: status" 2 "$RC"
    expect_eq "$what: the line" "$line" "$(cat out.err)"
    check "$what: no image left made" test ! -e one.img
done <<'CASES'
on a drive|a/m.jsonl|rudivezu: --manifest: 'a/m.jsonl': lies on drive A: (it would be copied); write it outside every drive
the image|one.img|rudivezu: --manifest: 'one.img': lies on drive B: (it would be copied); write it outside every drive
no directory|none/m.jsonl|rudivezu: --manifest: 'none/m.jsonl': cannot be made: its directory does not exist
a directory|c|rudivezu: --manifest: 'c': lies on drive C: (it would be copied); write it outside every drive
CASES
# The first image of a pattern series is not left made either.
rm -rf ps && mkdir -p ps
run_rudivezu out --manifest a/m.jsonl --drive C:=c --drive A:=a --series 'B:=ps/D%d.IMG' \
    --media-size B:=160K 'A:*.TXT' B:
expect_eq "a pattern series: status" 2 "$RC"
expect_eq "a pattern series: no image left made" "" "$(ls ps)"
# A medium that a list series puts in later counts as well.
mkdir -p l1 l2
run_rudivezu out --manifest l2/m.jsonl --drive C:=c --series A:=l1,l2 --drive B:=s 'A:*.*' B:
expect_eq "a later medium of a list: status" 2 "$RC"
expect_eq "a later medium of a list: the line" \
    "rudivezu: --manifest: 'l2/m.jsonl': lies on drive A: (it would be copied); write it outside every drive" \
    "$(cat out.err)"
e2e_finish
