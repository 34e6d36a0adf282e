#!/usr/bin/env bash
# Dates of targets: a target made from one source keeps the source's modification time, on a host
# folder (to the nanosecond) and on an image (in the entry's 2-second steps, clamped to 1980 ..
# 2107), and back from an image; joined and appended targets get the time of the copy.
# SOURCE_DATE_EPOCH fixes that time, in UTC, and the serial numbers of new images, so that two
# runs a few seconds apart make byte-identical images; a bad value is a bad invocation.
source "$E2E_LIB"

for tool in mkfs.fat mdir fsck.fat cmp od; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is needed"; exit 0; }
done

export TZ=UTC0
A="$E2E_TMP/a"
B="$E2E_TMP/b"
C="$E2E_TMP/c"
IMG="$E2E_TMP/b.img"
mkdir -p "$A" "$B" "$C"
printf 'old' >"$A/OLD.TXT"
printf 'new' >"$A/NEW.TXT"
printf 'past' >"$A/PAST.TXT"
printf 'future' >"$A/FUTURE.TXT"
touch -d '1991-05-17 10:20:31.123456789' "$A/OLD.TXT"
touch -d '1975-06-01 12:00:00' "$A/PAST.TXT"
touch -d '2110-01-01 12:00:00' "$A/FUTURE.TXT"
mtime() { stat -c %y "$1"; }

copy() { # copy ARGS...: the copier with A:, B: and C: as set; sets RC
    run_rudivezu "$E2E_TMP/run.out" --drive "A:=$A" --drive "B:=${DEST:-$B}" --drive "C:=$C" "$@"
}

# --- Host folders --------------------------------------------------------------------------
# Plans 1 and 5, and plan 4 with one file, keep the source's time; plan 4 with two files, and
# plans 2 and 3, get the time of the copy.
start=$(date +%s)
copy A:OLD.TXT B:
copy 'A:OLD.*' 'B:*.BAK'
copy A:OLD.TXT B:ONE.TXT
copy 'A:?EW.TXT' +OLD.TXT B:JOINED.TXT
copy 'A:*W.TXT' B:PLAIN.TXT
printf 'head ' >"$B/NEW.TXT"
touch -d '2001-01-01' "$B/NEW.TXT"
copy A:NEW.TXT +OLD.TXT B:
for f in OLD.TXT OLD.BAK ONE.TXT; do
    expect_eq "host: $f keeps the source's time" "$(mtime "$A/OLD.TXT")" "$(mtime "$B/$f")"
done
for f in JOINED.TXT PLAIN.TXT NEW.TXT; do
    check "host: $f has the time of the copy" test "$(stat -c %Y "$B/$f")" -ge "$start"
done
expect_eq "host: appended under the first name" "head newold" "$(cat "$B/NEW.TXT")"

# --- Images ----------------------------------------------------------------------------------
# The fields of root entry N (0 = first) of a 1.44M image: "TIME DATE" as numbers.
fields() { od -A n -t u2 -j $((9728 + 32 * $2 + 22)) -N 4 "$1" | xargs; }
mkfs.fat -C "$IMG" 1440 >/dev/null
DEST=$IMG copy 'A:*.TXT' B:
expect_eq "image: status" 0 "$RC"
expect_eq "image: mdir shows the sources' dates, clamped to 1980 .. 2107" \
    "FUTURE TXT 2107-12-31 23:59|NEW TXT $(date -r "$A/NEW.TXT" '+%Y-%m-%d %-H:%M')|OLD TXT 1991-05-17 10:20|PAST TXT 1980-01-01 0:00|" \
    "$(mdir -i "$IMG" :: | awk '/ TXT / { printf "%s %s %s %s|", $1, $2, $4, $5 }')"
# 10:20:31 in 2-second steps is 10:20:30; the last time an entry holds is 23:59:58.
expect_eq "image: seconds in 2-second steps" "$((10 << 11 | 20 << 5 | 15)) $((11 << 9 | 5 << 5 | 17))" \
    "$(fields "$IMG" 2)"
expect_eq "image: the latest time" "$((23 << 11 | 59 << 5 | 29)) $((127 << 9 | 12 << 5 | 31))" \
    "$(fields "$IMG" 0)"
check "image: fsck.fat finds nothing" fsck.fat -n "$IMG" >/dev/null
# Back onto a folder: the entry's time.
DEST=$IMG run_rudivezu "$E2E_TMP/run.out" --drive "A:=$IMG" --drive "C:=$C" A:OLD.TXT C:
expect_eq "from an image: the entry's time" "1991-05-17 10:20:30.000000000 +0000" "$(mtime "$C/OLD.TXT")"

# --- SOURCE_DATE_EPOCH -----------------------------------------------------------------------
# 2001-09-09 01:46:40 UTC; with a local time of UTC+9 the entries are still in UTC.
EPOCH=1000000000
rm -f "$B"/*
SOURCE_DATE_EPOCH=$EPOCH copy 'A:?EW.TXT' +OLD.TXT B:JOINED.TXT
SOURCE_DATE_EPOCH=$EPOCH copy A:OLD.TXT B:
expect_eq "fixed: a joined target gets the fixed time" "2001-09-09 01:46:40.000000000 +0000" \
    "$(mtime "$B/JOINED.TXT")"
expect_eq "fixed: a plain copy keeps its source's" "$(mtime "$A/OLD.TXT")" "$(mtime "$B/OLD.TXT")"
rm -f "$IMG"
mkfs.fat -C "$IMG" 1440 >/dev/null
TZ=XXX-9 SOURCE_DATE_EPOCH=$EPOCH DEST=$IMG copy 'A:?EW.TXT' +OLD.TXT B:JOINED.TXT
TZ=XXX-9 SOURCE_DATE_EPOCH=$EPOCH DEST=$IMG copy A:OLD.TXT B:
expect_eq "fixed: entries in UTC" "JOINED TXT 2001-09-09 1:46|OLD TXT 1991-05-17 10:20|" \
    "$(mdir -i "$IMG" :: | awk '/ TXT / { printf "%s %s %s %s|", $1, $2, $4, $5 }')"

# Images that the changer makes: the same files give byte-identical images, run after run. The
# clock must move between the runs for the test to mean anything, so they are seconds apart.
series_run() { # series_run DIR [ENV...]: A:'s files onto a new series of 360K images in DIR
    local dir=$1
    shift
    mkdir -p "$dir"
    env "$@" "$RUDIVEZU" --drive "A:=$A" --series "B:=$dir/D%02d.IMG" --media-size B:=360K \
        'A:*.TXT' B: >"$E2E_TMP/series.out" 2>&1 </dev/null || fail "series run in $dir: $?"
    env "$@" "$RUDIVEZU" --drive "A:=$A" --series "B:=$dir/D%02d.IMG" --media-size B:=360K \
        A:OLD.TXT +NEW.TXT B:ALL.TXT >>"$E2E_TMP/series.out" 2>&1 </dev/null ||
        fail "joined run in $dir: $?"
}
series_run "$E2E_TMP/r1" SOURCE_DATE_EPOCH=$EPOCH
series_run "$E2E_TMP/n1"
sleep 2
series_run "$E2E_TMP/r2" SOURCE_DATE_EPOCH=$EPOCH
series_run "$E2E_TMP/n2"
check "reproducible: the same image" cmp "$E2E_TMP/r1/D01.IMG" "$E2E_TMP/r2/D01.IMG"
check "reproducible: fsck.fat finds nothing" fsck.fat -n "$E2E_TMP/r1/D01.IMG" >/dev/null
differ() { ! cmp -s "$1" "$2"; }
check "without the variable: not the same image" differ "$E2E_TMP/n1/D01.IMG" "$E2E_TMP/n2/D01.IMG"
expect_eq "reproducible: the serial number is the fixed time" "$(printf '%08X' $EPOCH)" \
    "$(od -A n -t x4 -j 39 -N 4 "$E2E_TMP/r1/D01.IMG" | tr -d ' ' | tr a-f A-F)"

# A value that is no non-negative integer: one line, status 2, nothing made.
for bad in '' abc -1 1.5 ' 1' 1e9 99999999999999999999; do
    rm -rf "$E2E_TMP/bad"
    mkdir "$E2E_TMP/bad"
    RC=0
    SOURCE_DATE_EPOCH=$bad "$RUDIVEZU" --drive "A:=$A" --series "B:=$E2E_TMP/bad/D%d.IMG" \
        --media-size B:=360K 'A:*.TXT' B: >"$E2E_TMP/bad.out" 2>"$E2E_TMP/bad.err" </dev/null || RC=$?
    expect_eq "bad [$bad]: status" 2 "$RC"
    expect_eq "bad [$bad]: one line" 1 "$(wc -l <"$E2E_TMP/bad.err")"
    check "bad [$bad]: names the variable" grep -q '^rudivezu: SOURCE_DATE_EPOCH: ' "$E2E_TMP/bad.err"
    expect_eq "bad [$bad]: nothing made" "" "$(ls -A "$E2E_TMP/bad")"
done

e2e_finish
