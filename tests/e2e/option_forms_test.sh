#!/usr/bin/env bash
# Options in both forms, as the host's own tools take them: every option that takes a value takes
# it as the next argument or after "=" in the same argument, with the same effect; an option that
# takes none refuses a value given with "=" (status 2, one line naming the option).
source "$E2E_LIB"

RUDIVEZU=$(realpath "$RUDIVEZU")
cd "$E2E_TMP" || exit 1
mkdir -p a b/SUB
echo one >a/ONE.TXT
echo two >b/SUB/TWO.TXT

# Every option that takes a value, given with "=": the copy runs as with the value apart.
run_rudivezu out --drive=A:=a --drive=B:=b --current=B: --chdir=B:\\SUB --capacity=B:=360K \
    'A:ONE.TXT' B:
expect_eq "drive, current, chdir, capacity: status" 0 "$RC"
run_rudivezu out --drive=A:=a --drive=B:=b --drive=C:=b --manifest=m.jsonl 'A:ONE.TXT' B:
expect_eq "manifest: status" 0 "$RC"
expect_eq "manifest: its one line" B:ONE.TXT "$(jq -r .target m.jsonl 2>/dev/null || grep -o 'B:ONE.TXT' m.jsonl)"
check "drive, current, chdir, capacity: copied" cmp -s a/ONE.TXT b/SUB/ONE.TXT
run_rudivezu out --drive=A:=a --series=B:=s%d --media-size=B:=360K --series-start=B:=7 \
    --label=B:=X%d 'A:ONE.TXT' B:
expect_eq "series, media-size, series-start, label: status" 0 "$RC"
check "series, media-size, series-start, label: copied" cmp -s a/ONE.TXT s7/ONE.TXT
# The value is everything after the first "=", itself holding "=" as the drive options do.
run_rudivezu out --drive=A:=a --drive 'B:=b=c' 'A:ONE.TXT' B:
expect_eq "a value with '=' in it: status" 2 "$RC"
expect_eq "a value with '=' in it: the line" "rudivezu: --drive: 'b=c': No such file or directory" \
    "$(cat out.err)"

# A value given to an option that takes none, or to an unknown one.
while IFS='|' read -r arg line; do
    run_rudivezu out "$arg" 'A:ONE.TXT'
    expect_eq "$arg: status" 2 "$RC"
    expect_eq "$arg: the line" "$line" "$(cat out.err)"
    expect_eq "$arg: nothing on standard output" "" "$(cat out)"
done <<'CASES'
--batch=x|rudivezu: --batch: takes no value
--batch=|rudivezu: --batch: takes no value
--verify=1|rudivezu: --verify: takes no value
--pack=1|rudivezu: --pack: takes no value
--help=x|rudivezu: --help: takes no value
--version=1|rudivezu: --version: takes no value
--frobnicate=1|rudivezu: --frobnicate: unknown option (try --help)
CASES

# An empty value after "=" is a value, and a bad one.
run_rudivezu out --drive= 'A:ONE.TXT'
expect_eq "--drive=: status" 2 "$RC"
expect_eq "--drive=: one line" 1 "$(wc -l <out.err)"

e2e_finish
