#!/usr/bin/env bash
# Host entries that are not plain 8.3 files, on both sides of a copy: symbolic links inside and
# outside the drive's root, a FIFO and a device node under a file's name (never opened, never
# waited on), long, lower-case, spaced, non-ASCII and case-twin host names, and files and
# directories that are read-only or that the user may not read or write. Each run's message,
# what it copied, and that nothing else below the test's directories changed.
source "$E2E_LIB"

RUDIVEZU=$(realpath "$RUDIVEZU")
A="$E2E_TMP/a"     # source drive
B="$E2E_TMP/b"     # destination drive
OUT="$E2E_TMP/out" # outside every drive
mkdir -p "$A/SUB" "$A/deep" "$B" "$OUT"
ROOT=0
[ "$(id -u)" = 0 ] && ROOT=1

printf 'real' >"$A/REAL.TXT"
printf 'in sub' >"$A/SUB/IN.TXT"
printf 'deep note' >"$A/deep/note.txt"
printf 'lower' >"$A/lower.txt"
printf 't1' >"$A/Twin.txt" # byte-wise smaller than tWIN.txt: the visible twin
printf 't2' >"$A/tWIN.txt"
for name in 'MY FILE.TXT' LONGFILENAME.TXT NAME.TEXT $'CAF\xc9.TXT' A.B.C .HIDDEN; do
    printf 'long' >"$A/$name"
done
ln -s REAL.TXT "$A/LINK.TXT"
ln -s ../a/REAL.TXT "$A/UP.TXT" # leaves the root and comes back: still inside
ln -s SUB "$A/SUBLINK"
ln -s ../out/SECRET.TXT "$A/OUT.TXT"
ln -s ../out "$A/OUTDIR"
ln -s /dev/null "$A/NULL.TXT"
ln -s nowhere "$A/DANGLE.TXT"
ln -s LOOP.TXT "$A/LOOP.TXT"
mkfifo "$A/FIFO.TXT"
ln -s FIFO.TXT "$A/TOFIFO.TXT"
# A device node as /dev/null is, where this user may make one (root, outside a container that
# forbids it); a FIFO stands in for it elsewhere.
device() { { [ $ROOT = 1 ] && mknod "$1" c 1 3 2>/dev/null; } || mkfifo "$1"; }
device "$A/DEV.TXT"
[ -c "$A/DEV.TXT" ] || echo "skipped: device nodes (a FIFO stands in for them)"
printf 'secret' >"$OUT/SECRET.TXT"
printf 'victim' >"$OUT/VICTIM.TXT"

# Every entry below the test's directories: type, size, mode, link target, digest of a regular
# file (only regular files are read, so a FIFO cannot hang the listing).
tree() {
    (cd "$E2E_TMP" && find a b out src perm -printf '%p|%y|%s|%m|%l\n' 2>/dev/null | sort |
        while IFS='|' read -r p y s m l; do
            [ "$y" = f ] && l=$({ md5sum <"$p"; } 2>/dev/null | cut -c1-32)
            printf '%s|%s|%s|%s|%s\n' "$p" "$y" "$s" "$m" "$l"
        done)
}
# A tree on standard input without the entries named (relative to the test's directory).
drop() { awk -F'|' -v skip="$(printf '%s\n' "$@")" \
    'BEGIN { n = split(skip, s, "\n"); for (i = 1; i <= n; i++) out[s[i]] = 1 } !($1 in out)'; }
# unchanged_but WHAT PATH...: the tree is as in $before but for the entries named.
unchanged_but() {
    local what=$1
    shift
    expect_eq "$what" "$(drop "$@" <<<"$before")" "$(tree | drop "$@")"
}

# copy ARGS...: the copier with A: and B: mounted (A: current), no terminal, under a time limit
# so that a wait on a FIFO or a device fails the test instead of hanging it; sets OUT_TEXT, RC.
copy() {
    RC=0
    # AS_USER is a command and its arguments, split on purpose.
    # shellcheck disable=SC2086
    (cd "$E2E_TMP" && timeout -k 5 60 ${AS_USER:-} "$RUDIVEZU" --drive "A:=${SRC:-$A}" \
        --drive "B:=${DST:-$B}" --current A: "$@" >"$E2E_TMP/run.out" 2>"$E2E_TMP/run.err" \
        </dev/null) || RC=$?
    OUT_TEXT=$(cat "$E2E_TMP/run.out")
    [ "$RC" != 124 ] || fail "[$*] hung"
}

# --- The source side ------------------------------------------------------------------------
# Only regular files are listed, under their 8.3 names or their aliases (the twin that lost the
# name, long, spaced and non-ASCII names); a link inside the root is its target's content; names
# that begin with a dot stay unseen.
before=$(tree)
copy 'A:*.*' B:
expect_eq "listing: status" 0 "$RC"
expect_eq "listing: regular files, links inside the root followed" "
copy from A:AB~1.C to B:AB~1.C done
copy from A:CAF~1.TXT to B:CAF~1.TXT done
copy from A:LINK.TXT to B:LINK.TXT done
copy from A:LONGFI~1.TXT to B:LONGFI~1.TXT done
copy from A:LOWER.TXT to B:LOWER.TXT done
copy from A:MYFILE~1.TXT to B:MYFILE~1.TXT done
copy from A:NAME~1.TEX to B:NAME~1.TEX done
copy from A:REAL.TXT to B:REAL.TXT done
copy from A:TWIN.TXT to B:TWIN.TXT done
copy from A:TWIN~1.TXT to B:TWIN~1.TXT done
copy from A:UP.TXT to B:UP.TXT done
11 Files Copied" "$OUT_TEXT"
expect_eq "listing: targets are plain files with their sources' bytes" \
    "AB~1.C f long|CAF~1.TXT f long|LINK.TXT f real|LONGFI~1.TXT f long|LOWER.TXT f lower|MYFILE~1.TXT f long|NAME~1.TEX f long|REAL.TXT f real|TWIN.TXT f t1|TWIN~1.TXT f t2|UP.TXT f real|" \
    "$(cd "$B" && for f in *; do printf '%s %s %s|' "$f" "$(find "$f" -printf %y)" "$(cat "$f")"; done)"
unchanged_but "listing: nothing else touched" b/AB~1.C b/CAF~1.TXT b/LINK.TXT b/LONGFI~1.TXT \
    b/LOWER.TXT b/MYFILE~1.TXT b/NAME~1.TEX b/REAL.TXT b/TWIN.TXT b/TWIN~1.TXT b/UP.TXT
rm -f "$B"/*

# A directory reached through a link inside the root, or under a lower-case host name.
copy 'A:\SUBLINK\*.*' B:
expect_eq "link to a directory inside" $'\ncopy from A:\\SUBLINK\\IN.TXT to B:IN.TXT done\n1 Files Copied' "$OUT_TEXT"
copy 'A:\DEEP\NOTE.TXT' B:
expect_eq "lower-case directory" $'\ncopy from A:\\DEEP\\NOTE.TXT to B:NOTE.TXT done\n1 Files Copied' "$OUT_TEXT"
expect_eq "both copied" "in sub|deep note" "$(cat "$B/IN.TXT")|$(cat "$B/NOTE.TXT")"
rm -f "$B"/*

# Names that no 8.3 file or alias has on this drive: refused as sources, nothing opened or touched.
before=$(tree)
sources=(OUT.TXT NULL.TXT DANGLE.TXT LOOP.TXT FIFO.TXT TOFIFO.TXT DEV.TXT 'MY FILE.TXT'
    LONGFILENAME.TXT NAME.TEXT $'CAF\xc9.TXT' A.B.C .HIDDEN '\OUTDIR\*.*' '\OUTDIR\SECRET.TXT')
for name in "${sources[@]}"; do
    copy "A:$name" B:
    expect_eq "[$name] status" 1 "$RC"
    # A byte that is no UTF-8 is no character of the code page: shown as U+FFFD.
    expect_eq "[$name] refused" "
Source Specification A:${name//$'\xc9'/$'\xef\xbf\xbd'} Invalid" "$OUT_TEXT"
done
# A wildcard over them lists none of them either, only the regular files and their aliases.
copy 'A:*.TXT' 'B:*.BAK'
expect_eq "wildcard: only the regular files" \
    "CAF~1.BAK LINK.BAK LONGFI~1.BAK LOWER.BAK MYFILE~1.BAK REAL.BAK TWIN.BAK TWIN~1.BAK UP.BAK" \
    "$(cd "$B" && echo *)"
unchanged_but "refusals and wildcard: nothing else touched" b/CAF~1.BAK b/LINK.BAK b/LONGFI~1.BAK \
    b/LOWER.BAK b/MYFILE~1.BAK b/REAL.BAK b/TWIN.BAK b/TWIN~1.BAK b/UP.BAK
rm -f "$B"/*

# --- The destination side ---------------------------------------------------------------------
# Targets whose names are taken by a link leading outside, a FIFO, a device, a link to a device,
# a directory: each refused, left as it was. A lower-case file and case twins are written in
# place (the visible twin only); a link inside the root writes its target.
SRC="$E2E_TMP/src"
mkdir -p "$SRC"
i=0
for n in A B C D E F G H; do
    i=$((i + 1))
    printf '%s' "$i" >"$SRC/$n.TXT"
done
ln -s ../out/VICTIM.TXT "$B/A.TXT"
mkfifo "$B/B.TXT"
device "$B/C.TXT"
ln -s /dev/null "$B/D.TXT"
printf 'old' >"$B/e.txt"
printf 'o1' >"$B/F.txt"
printf 'o2' >"$B/f.txt"
mkdir "$B/G.TXT"
printf 'h-old' >"$B/REALH.DAT"
ln -s REALH.DAT "$B/H.TXT"
ln -s ../out "$B/OUTD"
before=$(tree)
copy 'A:*.TXT' B:
expect_eq "special targets: status" 0 "$RC"
expect_eq "special targets: refused, the others written" "
Unable to open output file B:A.TXT
Unable to open output file B:B.TXT
Unable to open output file B:C.TXT
Unable to open output file B:D.TXT
copy from A:E.TXT to B:E.TXT done
copy from A:F.TXT to B:F.TXT done
Unable to open output file B:G.TXT
copy from A:H.TXT to B:H.TXT done
3 Files Copied" "$OUT_TEXT"
expect_eq "special targets: written in place" "5|6|o2|8|link" \
    "$(cat "$B/e.txt")|$(cat "$B/F.txt")|$(cat "$B/f.txt")|$(cat "$B/REALH.DAT")|$(test -L "$B/H.TXT" && echo link)"
unchanged_but "special targets: nothing else touched" b/e.txt b/F.txt b/REALH.DAT

# Measuring a disk of an emulated size walks every entry on it: the FIFO, the device, the links
# and the directory are passed over, none opened or followed.
printf 'old' >"$B/e.txt"
copy --capacity B:=360K A:E.TXT B:
expect_eq "capacity walk over special entries" $'\ncopy from A:E.TXT to B:E.TXT done\n1 Files Copied' \
    "$OUT_TEXT"

# One plain target that is a FIFO: every file refused, none waits on it. A directory through a
# link outside the root is no destination.
before=$(tree)
copy 'A:*.TXT' B:B.TXT
expect_eq "FIFO target: every file refused" \
    "$(printf '\nUnable to open output file B:B.TXT%.0s' 1 2 3 4 5 6 7 8)
0 Files Copied" "$OUT_TEXT"
copy 'A:*.TXT' 'B:\OUTD\'
expect_eq "destination through a link outside: status" 1 "$RC"
expect_eq "destination through a link outside" $'\nInvalid destination path specification' "$OUT_TEXT"
expect_eq "FIFO target and outside link: nothing touched" "$before" "$(tree)"
rm -rf "${B:?}"/*

# --- Read-only and permission denied ----------------------------------------------------------
# A read-only plain target (owner-write clear: read-only also for root) refuses the first file
# and every file appended after it; a read-only source is copied.
printf 'ro source' >"$SRC/RO.TXT"
chmod 444 "$SRC/RO.TXT"
printf 'kept' >"$B/ALL.TXT"
chmod 444 "$B/ALL.TXT"
before=$(tree)
copy 'A:?.TXT' B:ALL.TXT
expect_eq "read-only plain target: every file refused" \
    "$(printf '\nUnable to open output file B:ALL.TXT%.0s' 1 2 3 4 5 6 7 8)
0 Files Copied" "$OUT_TEXT"
copy A:RO.TXT B:
expect_eq "read-only source: copied" $'\ncopy from A:RO.TXT to B:RO.TXT done\n1 Files Copied' "$OUT_TEXT"
expect_eq "read-only source: bytes" "ro source" "$(cat "$B/RO.TXT")"
unchanged_but "read-only: nothing else touched" b/RO.TXT
chmod 644 "$B/ALL.TXT"
rm -f "$B"/*

# What the permissions of the host deny a user who is not root. Run as root, the copier runs as
# nobody over files that root owns.
AS_USER=
if [ $ROOT = 1 ]; then
    if command -v setpriv >/dev/null; then
        AS_USER="setpriv --reuid=65534 --regid=65534 --clear-groups"
        chmod 755 "$E2E_TMP"
    fi
fi
if [ $ROOT = 1 ] && { [ -z "$AS_USER" ] || ! $AS_USER "$RUDIVEZU" --version >/dev/null 2>&1; }; then
    echo "skipped: permission denied cases (no way to run the copier as another user)"
else
    P="$E2E_TMP/perm"
    mkdir -p "$P/src/LOCKED" "$P/dst" "$P/ro"
    printf 'ok' >"$P/src/OK.TXT"
    printf 'unreadable' >"$P/src/NOREAD.TXT"
    chmod 200 "$P/src/NOREAD.TXT"
    printf 'in' >"$P/src/LOCKED/IN.TXT"
    chmod 000 "$P/src/LOCKED"
    chmod 555 "$P/ro"
    chmod 777 "$P/dst"
    if [ $ROOT = 1 ]; then
        # Owner-write is set, so the file is not read-only, but it is root's.
        printf 'theirs' >"$P/dst/OK.TXT"
        chmod 644 "$P/dst/OK.TXT"
    fi
    before=$(tree)
    SRC="$P/src" DST="$P/dst" copy 'A:*.TXT' B:
    if [ $ROOT = 1 ]; then
        expect_eq "unreadable source, another's target" "
Unable to open input file A:NOREAD.TXT
Unable to open output file B:OK.TXT
0 Files Copied" "$OUT_TEXT"
        expect_eq "unreadable source, another's target: nothing touched" "$before" "$(tree)"
    else
        expect_eq "unreadable source" "
Unable to open input file A:NOREAD.TXT
copy from A:OK.TXT to B:OK.TXT done
1 Files Copied" "$OUT_TEXT"
        expect_eq "unreadable source: no target made for it" "OK.TXT" "$(ls "$P/dst")"
        rm -f "$P/dst/OK.TXT"
    fi
    SRC="$P/src" DST="$P/dst" copy 'A:\LOCKED\*.TXT' B:
    expect_eq "unlistable directory: status" 1 "$RC"
    expect_eq "unlistable directory" $'\nSource Specification A:\\LOCKED\\*.TXT Invalid' "$OUT_TEXT"
    SRC="$P/src" DST="$P/ro" copy 'A:OK.TXT' B:NEW.TXT
    expect_eq "unwritable directory" $'\nUnable to open output file B:NEW.TXT\n0 Files Copied' "$OUT_TEXT"
    expect_eq "permissions: nothing touched" "$before" "$(tree)"
    chmod 755 "$P/src/LOCKED" "$P/ro"
fi

e2e_finish
