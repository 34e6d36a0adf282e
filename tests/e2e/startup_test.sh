#!/usr/bin/env bash
# The start-up and standard output of a real run: closed standard descriptors never become a
# disk image's, options stand anywhere on the line until --, standard output that cannot be
# written is said on standard error with status 1 (a reader that went away still ends the run by
# SIGPIPE), and a run without arguments says how to get help.
source "$E2E_LIB"

for tool in mkfs.fat fsck.fat mtype python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is needed"; exit 0; }
done

RUDIVEZU=$(realpath "$RUDIVEZU")
export RUDIVEZU
DOCS="$E2E_TMP/docs"
DASH="$E2E_TMP/dash" # names that begin with '-'
OUT_DIR="$E2E_TMP/outdir"
IMG="$E2E_TMP/floppy.img"
C="$E2E_TMP/c" # the working directory of the runs: drive C:
mkdir -p "$DOCS" "$DASH" "$OUT_DIR" "$C"
printf 'Dear ...' >"$DOCS/LETTER.TXT"
printf 'notes' >"$DOCS/NOTES.TXT"
printf 'dash' >"$DASH/--X.TXT"
printf 'minus' >"$DASH/-FOO.TXT"
cd "$C" || exit 1

new_image() { rm -f "$IMG"; mkfs.fat --invariant -C "$IMG" 1440 >/dev/null; }
sound() { fsck.fat -n "$IMG" >/dev/null 2>&1 || { fsck.fat -n "$IMG" >&2; return 1; }; }
boot_sector() { head -c 512 "$IMG" | md5sum; }
clean_out() { rm -rf "$OUT_DIR" "${C:?}"/*; mkdir -p "$OUT_DIR"; }
listing() { (cd "$1" && find . -type f | sort | tr '\n' ' '); }

# --- 1. closed standard descriptors ----------------------------------------------------------
# Standard output closed: the image, opened next, would be descriptor 1 and the messages would
# go over its boot sector.
new_image
boot=$(boot_sector)
RC=0
"$RUDIVEZU" --drive "A:=$DOCS" --drive "B:=$IMG" 'A:*.TXT' B: >&- 2>"$E2E_TMP/err" </dev/null || RC=$?
expect_eq "stdout closed: status" 0 "$RC"
expect_eq "stdout closed: nothing on stderr" "" "$(cat "$E2E_TMP/err")"
expect_eq "stdout closed: the boot sector is the image's" "$boot" "$(boot_sector)"
check "stdout closed: the image is sound" sound
expect_eq "stdout closed: the files are on the image" "Dear ...|notes" \
    "$(mtype -i "$IMG" ::LETTER.TXT)|$(mtype -i "$IMG" ::NOTES.TXT)"

# Standard error closed and a typo in a later --drive: the error line would go into the image.
new_image
cp "$IMG" "$E2E_TMP/before.img"
RC=0
"$RUDIVEZU" --drive "A:=$IMG" --drive "B:=$E2E_TMP/nosuchdir" 'A:*.*' B: >"$E2E_TMP/out" 2>&- \
    </dev/null || RC=$?
expect_eq "stderr closed: a bad option still ends with status 2" 2 "$RC"
expect_eq "stderr closed: nothing on stdout" "" "$(cat "$E2E_TMP/out")"
check "stderr closed: the image is not changed" cmp -s "$E2E_TMP/before.img" "$IMG"

# All three closed, the image the destination.
new_image
boot=$(boot_sector)
RC=0
"$RUDIVEZU" --drive "A:=$DOCS" --drive "B:=$IMG" 'A:*.TXT' B: <&- >&- 2>&- || RC=$?
expect_eq "all closed: status" 0 "$RC"
expect_eq "all closed: the boot sector is the image's" "$boot" "$(boot_sector)"
check "all closed: the image is sound" sound
expect_eq "all closed: the files are on the image" "Dear ...|notes" \
    "$(mtype -i "$IMG" ::LETTER.TXT)|$(mtype -i "$IMG" ::NOTES.TXT)"

# --- 9. an option is an option wherever it stands, until -- -----------------------------------
run() { # run ARGS...: the binary without a terminal in C:; OUT (exact), ERR, RC
    run_rudivezu "$E2E_TMP/out" "$@"
    OUT=$(cat "$E2E_TMP/out"; echo x)
    OUT=${OUT%x}
    ERR=$(cat "$E2E_TMP/out.err")
}

# The fault: the later --drive was taken as the destination, a file --DRIVE in C:.
clean_out
run --drive "A:=$DOCS" 'A:*.TXT' --drive "B:=$OUT_DIR" B:
expect_eq "option after the source: status" 0 "$RC"
expect_eq "option after the source: output" $'\ncopy from A:LETTER.TXT to B:LETTER.TXT done\ncopy from A:NOTES.TXT to B:NOTES.TXT done\n2 Files Copied\n' "$OUT"
expect_eq "option after the source: the files in B:" "./LETTER.TXT ./NOTES.TXT " "$(listing "$OUT_DIR")"
expect_eq "option after the source: nothing in C:" "" "$(listing "$C")"

clean_out
run 'A:*.TXT' B: --drive "A:=$DOCS" --drive "B:=$OUT_DIR"
expect_eq "options last: status" 0 "$RC"
expect_eq "options last: the files in B:" "./LETTER.TXT ./NOTES.TXT " "$(listing "$OUT_DIR")"

# Without a destination the copies go to the current directory; --current after the source.
clean_out
run --drive "A:=$DOCS" A:NOTES.TXT --drive "B:=$OUT_DIR" --current B:
expect_eq "no destination, --current last: status" 0 "$RC"
expect_eq "no destination, --current last: the file in B:" "./NOTES.TXT " "$(listing "$OUT_DIR")"

# A bad option anywhere is refused before anything is copied.
clean_out
run --drive "A:=$DOCS" 'A:*.TXT' B: --drive "B:=$E2E_TMP/nosuchdir"
expect_eq "bad option after the source: status" 2 "$RC"
expect_eq "bad option after the source: nothing on stdout" "" "$OUT"
expect_eq "bad option after the source: the one line" "rudivezu: --drive: '$E2E_TMP/nosuchdir': No such file or directory" "$ERR"
expect_eq "bad option after the source: nothing in C:" "" "$(listing "$C")"
run --drive "A:=$DOCS" 'A:*.TXT' --frobnicate
expect_eq "unknown option after the source: status" 2 "$RC"
expect_eq "unknown option after the source: the line" "rudivezu: --frobnicate: unknown option (try --help)" "$ERR"

# A name that begins with one '-' stays the old command line's; after -- every argument is.
clean_out
run --drive "A:=$DASH" --drive "B:=$OUT_DIR" A:-FOO.TXT B:
expect_eq "A:-FOO.TXT is a source: status" 0 "$RC"
expect_eq "A:-FOO.TXT is a source: copied" "./-FOO.TXT " "$(listing "$OUT_DIR")"
clean_out
run --drive "A:=$DASH" --drive "B:=$OUT_DIR" --current A: -- --X.TXT B:
expect_eq "after --, --X.TXT is a source: status" 0 "$RC"
expect_eq "after --, --X.TXT is a source: output" $'\ncopy from A:--X.TXT to B:--X.TXT done\n1 Files Copied\n' "$OUT"
clean_out
run --drive "A:=$DASH" --current A: -- -FOO.TXT --drive
expect_eq "after --, --drive is the destination: status" 0 "$RC"
expect_eq "after --, --drive is the destination: the file in A:" "minus" "$(cat "$DASH/--DRIVE")"
rm -f "$DASH/--DRIVE"

# -h and -? anywhere show the help; -H does not.
for flag in -h '-?' --help; do
    clean_out
    run --drive "A:=$DOCS" --drive "B:=$OUT_DIR" 'A:*.TXT' B: "$flag"
    expect_eq "$flag: status" 0 "$RC"
    expect_eq "$flag: the usage" "Usage: rudivezu " "${OUT:0:16}"
    expect_eq "$flag: nothing copied" "" "$(listing "$OUT_DIR")"
done
run --drive "A:=$DOCS" --current A: -H
expect_eq "-H is a source: status" 1 "$RC"
expect_eq "-H is a source: output" $'\nSource Specification A:-H Invalid\n' "$OUT"

# --- 12. standard output that cannot be written -----------------------------------------------
clean_out
RC=0
"$RUDIVEZU" --drive "A:=$DOCS" --drive "B:=$OUT_DIR" 'A:*.TXT' B: >/dev/full 2>"$E2E_TMP/err" \
    </dev/null || RC=$?
expect_eq "/dev/full: status" 1 "$RC"
expect_eq "/dev/full: said once on stderr" "rudivezu: write error: No space left on device" \
    "$(cat "$E2E_TMP/err")"
expect_eq "/dev/full: the copy went on" "./LETTER.TXT ./NOTES.TXT " "$(listing "$OUT_DIR")"

# A run that ends with status 1 of its own stays 1; --help (status 0) becomes 1.
RC=0
"$RUDIVEZU" --drive "A:=$DOCS" A:NONE.TXT B: >/dev/full 2>"$E2E_TMP/err" </dev/null || RC=$?
expect_eq "/dev/full, a bad source: status" 1 "$RC"
expect_eq "/dev/full, a bad source: stderr" "rudivezu: write error: No space left on device" \
    "$(cat "$E2E_TMP/err")"
RC=0
"$RUDIVEZU" --help >/dev/full 2>"$E2E_TMP/err" || RC=$?
expect_eq "/dev/full, --help: status" 1 "$RC"
expect_eq "/dev/full, --help: stderr" "rudivezu: write error: No space left on device" \
    "$(cat "$E2E_TMP/err")"
# An unattended run that would end with 3 (a file not whole: its target is a folder) is an error
# too once its messages were lost: 1, not 3.
clean_out
mkdir "$OUT_DIR/NOTES.TXT"
RC=0
"$RUDIVEZU" --batch --drive "A:=$DOCS" --drive "B:=$OUT_DIR" 'A:*.TXT' B: >"$E2E_TMP/out" \
    2>/dev/null </dev/null || RC=$?
expect_eq "a batch run with a file not whole: status" 3 "$RC"
RC=0
"$RUDIVEZU" --batch --drive "A:=$DOCS" --drive "B:=$OUT_DIR" 'A:*.TXT' B: >/dev/full \
    2>"$E2E_TMP/err" </dev/null || RC=$?
expect_eq "/dev/full, a batch run with a file not whole: status" 1 "$RC"
rmdir "$OUT_DIR/NOTES.TXT"
# A bad option keeps its status 2 (it writes nothing on standard output).
RC=0
"$RUDIVEZU" --bogus >/dev/full 2>"$E2E_TMP/err" || RC=$?
expect_eq "/dev/full, a bad option: status" 2 "$RC"

# Standard output by MODE: "eio" a terminal whose other side has closed (EIO), "pipe" a pipe
# whose reader has gone, "pipe-ignored" the same with SIGPIPE ignored by the invoker. Prints the
# status as the shell reports it (128 + N for signal N), a '|', and standard error.
odd_stdout() {
    python3 - "$@" <<'EOF'
import os, pty, signal, subprocess, sys
mode, args = sys.argv[1], sys.argv[2:]
if mode == "eio":
    master, out = pty.openpty()
    os.close(master)
else:
    reader, out = os.pipe()
    os.close(reader)
ignore = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if mode == "pipe-ignored" else None
p = subprocess.run([os.environ["RUDIVEZU"]] + args, stdin=subprocess.DEVNULL, stdout=out,
                   stderr=subprocess.PIPE, preexec_fn=ignore, start_new_session=True)
status = p.returncode if p.returncode >= 0 else 128 - p.returncode
sys.stdout.write("%d|%s" % (status, p.stderr.decode()))
EOF
}

clean_out
expect_eq "EIO: status and the one line" "1|rudivezu: write error: Input/output error" \
    "$(odd_stdout eio --drive "A:=$DOCS" --drive "B:=$OUT_DIR" 'A:*.TXT' B:)"
expect_eq "EIO: the copy went on" "./LETTER.TXT ./NOTES.TXT " "$(listing "$OUT_DIR")"
clean_out
expect_eq "a reader that went away: SIGPIPE" "141|" \
    "$(odd_stdout pipe --drive "A:=$DOCS" --drive "B:=$OUT_DIR" 'A:*.TXT' B:)"
clean_out
expect_eq "SIGPIPE ignored: the broken pipe is said" "1|rudivezu: write error: Broken pipe" \
    "$(odd_stdout pipe-ignored --drive "A:=$DOCS" --drive "B:=$OUT_DIR" 'A:*.TXT' B:)"
expect_eq "SIGPIPE ignored: the copy went on" "./LETTER.TXT ./NOTES.TXT " "$(listing "$OUT_DIR")"

# --- today's habits meet the old messages: a hint on standard error, the old text as it was ----
mkdir -p "$DOCS/SUB"
printf 'sub' >"$DOCS/SUB/IN.TXT"
# hint WHAT STATUS STDOUT STDERR ARGS...: one run in C: onto a fresh folder B:.
hint() {
    local what=$1 status=$2 out=$3 err=$4
    shift 4
    clean_out
    run --drive "A:=$DOCS" --drive "B:=$OUT_DIR" "$@"
    expect_eq "$what: status" "$status" "$RC"
    expect_eq "$what: stdout as before" "$out" "$OUT"
    expect_eq "$what: the hint" "$err" "$ERR"
}
hint "-r as the source" 1 $'\nSource Specification C:-R Invalid\n' \
    "rudivezu: '-r' is read as a name: options begin with -- (see 'rudivezu --help')" -r 'A:*.TXT' B:
hint "-r as a destination that copies" 0 \
    $'\ncopy from A:LETTER.TXT to B:LETTER.TXT done\ncopy from A:NOTES.TXT to B:NOTES.TXT done\n2 Files Copied\n' \
    "" 'A:*.TXT' B: -x
hint "-r after --: a name as asked" 1 $'\nSource Specification C:-R Invalid\n' "" -- -r B:
hint "/ in the source" 1 $'\nSource Specification A:/SUB/*.* Invalid\n' \
    "rudivezu: 'A:/SUB/*.*': \\ separates the directories, not / ('A:\\SUB\\*.*')" 'A:/SUB/*.*' B:
hint "/ in the destination, whatever the end" 0 $'\nUnable to open output file B:SUB/\n0 Files Copied\n' \
    "rudivezu: 'B:SUB/': \\ separates the directories, not / ('B:SUB\\')" 'A:LETTER.TXT' B:SUB/
hint "/ and -r: each said once" 1 $'\nSource Specification C:-R Invalid\n' \
    "$(printf '%s\n' "rudivezu: 'A:/SUB/': \\ separates the directories, not / ('A:\\SUB\\')" \
        "rudivezu: '-r' is read as a name: options begin with -- (see 'rudivezu --help')")" \
    -r 'A:/SUB/' 'B:/'
# A bad option value: the hint on the option's own line.
while IFS='|' read -r what line; do
    rm -f "$E2E_TMP/new.img"
    case $what in
    bytes) run --drive "A:=$DOCS" --drive "B:=$E2E_TMP/new.img" --media-size B:=1440 'A:*.*' B: ;;
    series) run --drive "A:=$DOCS" --series "B:=$E2E_TMP/s/D%d.IMG" --media-size B:=720 'A:*.*' B: ;;
    suffix) run --drive "A:=$DOCS" --drive "B:=$E2E_TMP/new.img" --media-size B:=1440X 'A:*.*' B: ;;
    missing) run --drive "A:=$DOCS" --drive "B:=$E2E_TMP/new.img" 'A:*.*' B: ;;
    folder) run --drive "A:=$DOCS" --drive "B:=$E2E_TMP/newdir" 'A:*.*' B: ;;
    esac
    expect_eq "$what: status" 2 "$RC"
    expect_eq "$what: the line" "${line//TMP/$E2E_TMP}" "$ERR"
    check "$what: nothing made" test ! -e "$E2E_TMP/new.img" -a ! -e "$E2E_TMP/s/D1.IMG"
done <<'CASES'
bytes|rudivezu: --media-size: 'B:=1440': the size must be a whole number of 512-byte sectors; did you mean 1440K?
series|rudivezu: --media-size: 'B:=720': the size must be a whole number of 512-byte sectors; did you mean 720K?
suffix|rudivezu: --media-size: 'B:=1440X': SIZE must be digits with an optional K or M
missing|rudivezu: --drive: 'TMP/new.img': No such file or directory; --media-size B:=SIZE makes it
folder|rudivezu: --drive: 'TMP/newdir': No such file or directory
CASES

# --- a run without arguments says how to get help -----------------------------------------------
for line in "" "--drive A:=$DOCS"; do
    # shellcheck disable=SC2086
    run $line
    expect_eq "no argument [$line]: status" 1 "$RC"
    expect_eq "no argument [$line]: stdout as before" $'\nYou must enter a source specification.\n' "$OUT"
    expect_eq "no argument [$line]: the hint" "Try 'rudivezu --help' for more information." "$ERR"
done
# On one file the two come in order.
RC=0
"$RUDIVEZU" >"$E2E_TMP/both" 2>&1 </dev/null || RC=$?
expect_eq "no argument, 2>&1: in order" \
    $'\nYou must enter a source specification.\nTry \'rudivezu --help\' for more information.' \
    "$(cat "$E2E_TMP/both")"

e2e_finish
