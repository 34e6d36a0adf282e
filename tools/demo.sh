#!/usr/bin/env bash
# The demo job: copies a small set of files between two temporary host directories mounted as
# drives. Usage: tools/demo.sh PATH-TO-RUDIVEZU
set -euo pipefail
bin=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/rudivezu-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/a" "$work/b"
for n in LETTER MEMO NOTES REPORT; do
    printf 'This is %s.TXT\r\n' "$n" >"$work/a/$n.TXT"
done
echo "\$ rudivezu --drive A:=a --drive B:=b A:*.TXT B:"
(cd "$work" && "$bin" --drive A:=a --drive B:=b 'A:*.TXT' B:) || true
echo
echo "B: now holds:"
ls -l "$work/b"
