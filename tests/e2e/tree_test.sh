#!/usr/bin/env bash
# Whole trees (--recursive): a tree of long-named and 8.3 files and directories, an empty one and
# one of 250 files, copied unattended over a series of 360K images (read back by mtools, fsck.fat
# and DOSBox; the same bytes on a second run) and onto a host folder; a join refused, a name in
# the way skipped, and in a terminal a tree whose second directory needs the menu, which then
# spans the rest without another.
source "$E2E_LIB"
source "$(dirname "${BASH_SOURCE[0]}")/fixup_helpers.sh"

need_tools setsid fsck.fat mtype mdir mcopy dosbox

# --- The tree, and what it looks like under 8.3 names -------------------------------------------
fresh_drives
mkdir -p "$A/Alpha Dir/Beta/Gamma" "$A/BIG" "$A/EMPTY" "$A/report a" "$A/.hidden"
printf 'top\r\n' >"$A/TOP.TXT"
head -c 30000 /dev/urandom >"$A/Long Top Name.txt"
printf 'a file whose alias a directory of the same stem leaves alone' >"$A/report b"
printf 'in\r\n' >"$A/report a/IN.TXT"
for i in $(seq -w 1 250); do head -c $((1000 + 10#$i * 7)) /dev/urandom >"$A/BIG/F$i.BIN"; done
head -c 40000 /dev/urandom >"$A/Alpha Dir/Some File.dat"
printf 'deep text\r\n' >"$A/Alpha Dir/Beta/DEEP.TXT"
head -c 300000 /dev/urandom >"$A/Alpha Dir/Beta/Gamma/LAST.BIN"
printf 'never seen' >"$A/.hidden/X.TXT"
ln -s BIG "$A/LINKED" # a link to a directory is not walked
EXPECTED="$E2E_TMP/expected"
mkdir -p "$EXPECTED"
cp -r "$A/TOP.TXT" "$A/BIG" "$EXPECTED/"
cp "$A/Long Top Name.txt" "$EXPECTED/LONGTO~1.TXT"
cp "$A/report b" "$EXPECTED/REPORT~1" # files take their aliases before directories
mkdir -p "$EXPECTED/REPORT~2" "$EXPECTED/ALPHAD~1/BETA/GAMMA"
cp "$A/report a/IN.TXT" "$EXPECTED/REPORT~2/"
cp "$A/Alpha Dir/Some File.dat" "$EXPECTED/ALPHAD~1/SOMEFI~1.DAT"
cp "$A/Alpha Dir/Beta/DEEP.TXT" "$EXPECTED/ALPHAD~1/BETA/"
cp "$A/Alpha Dir/Beta/Gamma/LAST.BIN" "$EXPECTED/ALPHAD~1/BETA/GAMMA/"
FILES=$(find "$EXPECTED" -type f | wc -l)

# --- Unattended over 360K images made as they are needed -----------------------------------------
tree_onto_series() { # tree_onto_series DIR: the tree onto the images DIR/D01.IMG ...
    mkdir -p "$1"
    SOURCE_DATE_EPOCH=1700000000 unattended "$1.out" --batch --recursive --drive "A:=$A" \
        --series "B:=$1/D%02d.IMG" --media-size B:=360K 'A:*.*' B:
}
S1="$E2E_TMP/series1"
tree_onto_series "$S1"
expect_eq "series: status" 0 "$RC"
expect_eq "series: standard error: the link passed over" \
    "rudivezu: left out of the tree: 1 link to a directory" "$(cat "$S1.out.err")"
expect_eq "series: one count at the end" "$FILES Files Copied" "$(tail -n 1 "$S1.out")"
expect_eq "series: a line for each directory after the first, depth first" \
    'Directory A:\ALPHAD~1\ Directory A:\ALPHAD~1\BETA\ Directory A:\ALPHAD~1\BETA\GAMMA\ Directory A:\BIG\ Directory A:\REPORT~2\' \
    "$(grep '^Directory' "$S1.out" | xargs -d '\n')"
IMAGES=$(ls "$S1")
check "series: several images" test "$(wc -w <<<"$IMAGES")" -ge 3
MERGED="$E2E_TMP/merged"
mkdir -p "$MERGED"
for img in $IMAGES; do
    check "$img: fsck.fat clean" fsck.fat -n "$S1/$img"
    ONE="$E2E_TMP/one.$img"
    mkdir -p "$ONE"
    mcopy -s -n -i "$S1/$img" '::*' "$ONE/"
    check "$img: no empty directory" test -z "$(find "$ONE" -mindepth 1 -type d -empty)"
    mcopy -s -n -i "$S1/$img" '::*' "$MERGED/"
done
check "series: every file under its path, whole (mcopy -s)" diff -r "$EXPECTED" "$MERGED"
mtype -i "$S1/D01.IMG" '::ALPHAD~1/BETA/DEEP.TXT' >"$E2E_TMP/deep"
check "series: mtype reads a file three levels down" cmp -s "$E2E_TMP/deep" "$A/Alpha Dir/Beta/DEEP.TXT"
# BIG spans disks: every image after the first that holds its files has the directory again.
for img in $IMAGES; do
    if mdir -b -i "$S1/$img" ::BIG >/dev/null 2>&1; then BIG_ON=$((${BIG_ON:-0} + 1)); fi
done
check "series: BIG made again on each new disk" test "${BIG_ON:-0}" -ge 2
S2="$E2E_TMP/series2"
tree_onto_series "$S2"
expect_eq "second run: the same images" "$IMAGES" "$(ls "$S2")"
for img in $IMAGES; do check "second run: $img byte for byte" cmp -s "$S1/$img" "$S2/$img"; done

# Read back the other way: each image's tree onto one host folder, and all of them onto one 1.44M
# image, come to the whole tree.
BACK="$E2E_TMP/back"
mkdir -p "$BACK"
BIGIMG="$E2E_TMP/whole.img"
mkfs.fat -C "$BIGIMG" 1440 >/dev/null
for img in $IMAGES; do
    unattended "$E2E_TMP/back.out" --batch --recursive --drive "A:=$S1/$img" --drive "B:=$BACK" \
        'A:*.*' B:
    expect_eq "back from $img: status" 0 "$RC"
    unattended "$E2E_TMP/whole.out" --batch --recursive --drive "A:=$S1/$img" --drive "B:=$BIGIMG" \
        'A:*.*' B:
    expect_eq "onto one image from $img: status" 0 "$RC"
done
check "image to host: the whole tree" diff -r "$EXPECTED" "$BACK"
check "image to image: fsck.fat clean" fsck.fat -n "$BIGIMG"
WHOLE="$E2E_TMP/whole"
mkdir -p "$WHOLE"
mcopy -s -n -i "$BIGIMG" '::*' "$WHOLE/"
check "image to image: the whole tree" diff -r "$EXPECTED" "$WHOLE"

# DOSBox lists each directory of the first image and types a file in one.
DOS="$E2E_TMP/dos"
mkdir -p "$DOS"
cat >"$E2E_TMP/dosbox.conf" <<EOF
[sdl]
output=surface
[autoexec]
mount c $DOS
imgmount a $S1/D01.IMG -t floppy
dir a:\\ > c:\\root.txt
dir a:\\alphad~1 > c:\\alpha.txt
dir a:\\alphad~1\\beta > c:\\beta.txt
type a:\\alphad~1\\beta\\deep.txt > c:\\type.txt
exit
EOF
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf "$E2E_TMP/dosbox.conf" \
    -noconsole >/dev/null 2>&1
check "DOSBox: the root shows ALPHAD~1" grep -q '^ALPHAD~1 *<DIR>' "$DOS/ROOT.TXT"
check "DOSBox: ALPHAD~1 shows SOMEFI~1.DAT" grep -q '^SOMEFI~1 DAT *40,000' "$DOS/ALPHA.TXT"
check "DOSBox: BETA shows DEEP.TXT" grep -q '^DEEP *TXT' "$DOS/BETA.TXT"
check "DOSBox: types DEEP.TXT" cmp -s "$DOS/TYPE.TXT" "$A/Alpha Dir/Beta/DEEP.TXT"
# Directories made on an image get creation dates as files do, "." and ".." too (DOSBox shows
# the creation date, 1980 where it is left 0).
check "DOSBox: ALPHAD~1 shows . and .." grep -q '^\.\. *<DIR>' "$DOS/ALPHA.TXT"
expect_eq "DOSBox: no entry dated 1980" "" \
    "$(grep -h -- '-1980' "$DOS/ROOT.TXT" "$DOS/ALPHA.TXT" "$DOS/BETA.TXT" | tr -d '\r')"

# --- Onto a host folder ---------------------------------------------------------------------------
for dir in BIG "report a" "Alpha Dir" "Alpha Dir/Beta" "Alpha Dir/Beta/Gamma"; do
    touch -d '2001-02-03 04:05:06' "$A/$dir"
done
unattended "$E2E_TMP/host.out" --batch --recursive --drive "A:=$A" --drive "B:=$B" 'A:*.*' B:
expect_eq "host: status" 0 "$RC"
check "host: the tree under its 8.3 names" diff -r "$EXPECTED" "$B"
# Every directory made takes its source's time once all of its own are in, at every depth.
for pair in "BIG:BIG" "report a:REPORT~2" "Alpha Dir:ALPHAD~1" "Alpha Dir/Beta:ALPHAD~1/BETA" \
    "Alpha Dir/Beta/Gamma:ALPHAD~1/BETA/GAMMA"; do
    src=${pair%%:*} made=${pair#*:}
    expect_eq "host: $made dated as its source" "$(stat -c %Y "$A/$src")" "$(stat -c %Y "$B/$made")"
done
# On a kernel that cannot open a path through no link in one call, each directory is opened one
# piece at a time, and the tree is the same.
NO_OPENAT2="$TOOLS_DIR/no_openat2.so"
[ -f "$NO_OPENAT2" ] || fail "$NO_OPENAT2 is not built"
rm -rf "$C" && mkdir -p "$C"
RC=0
env LD_PRELOAD="$NO_OPENAT2" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    timeout -k 5 120 "$RUDIVEZU" --batch --recursive --drive "A:=$A" --drive "C:=$C" 'A:*.*' C: \
    >"$E2E_TMP/no_openat2.out" 2>&1 </dev/null || RC=$?
expect_eq "without openat2: status" 0 "$RC"
check "without openat2: the tree under its 8.3 names" diff -r "$EXPECTED" "$C"
# A linked directory named on the command line is followed, as in a flat copy.
rm -rf "$C" && mkdir -p "$C"
unattended "$E2E_TMP/linked.out" --recursive --drive "A:=$A" --drive "C:=$C" 'A:\LINKED\*.*' C:
expect_eq "linked start: copied" "200 Files Copied" "$(tail -n 1 "$E2E_TMP/linked.out")"

# A start directory without a match of its own is passed over; a tree without one anywhere is
# refused as a flat source is.
unattended "$E2E_TMP/none.out" --recursive --drive "A:=$A" --drive "B:=$B" 'A:*.XYZ' B:
expect_eq "no match anywhere: status" 1 "$RC"
expect_eq "no match anywhere: the source's message" 'Source Specification A:*.XYZ Invalid' \
    "$(tail -n 1 "$E2E_TMP/none.out")"
unattended "$E2E_TMP/deep.out" --recursive --drive "A:=$A" --drive "B:=$B" 'A:*.BIN' B:
expect_eq "matches below only: copied" "201 Files Copied" "$(tail -n 1 "$E2E_TMP/deep.out")"

# --- A name in the way: that directory's job is skipped --------------------------------------
rm -rf "$B" && mkdir -p "$B"
printf 'in the way' >"$B/REPORT~2"
unattended "$E2E_TMP/way.out" --batch --recursive --drive "A:=$A" --drive "B:=$B" 'A:*.*' B:
expect_eq "in the way: status 3" 3 "$RC"
check "in the way: the line" grep -q '^rudivezu: directory skipped: A:\\REPORT~2\\: ' "$E2E_TMP/way.out.err"
expect_eq "in the way: the file kept" "in the way" "$(cat "$B/REPORT~2")"
check "in the way: the rest copied" cmp -s "$B/ALPHAD~1/BETA/GAMMA/LAST.BIN" "$A/Alpha Dir/Beta/Gamma/LAST.BIN"
# A write-protected image has nothing in the way: its directories cannot be made.
RO_IMG="$E2E_TMP/ro.img"
mkfs.fat -C "$RO_IMG" 360 >/dev/null
chmod 444 "$RO_IMG"
unattended "$E2E_TMP/ro.out" --batch --recursive --drive "A:=$A" --drive "B:=$RO_IMG" 'A:*.*' B:
expect_eq "read-only image: status 3" 3 "$RC"
check "read-only image: cannot be made" grep -q '^rudivezu: directory skipped: A:\\REPORT~2\\: B:REPORT~2 cannot be made$' "$E2E_TMP/ro.out.err"
expect_eq "read-only image: nothing said in the way" 0 "$(grep -c 'in the way' "$E2E_TMP/ro.out.err")"

# --- Plans that join are refused before any file is listed -----------------------------------
rm -rf "$B" && mkdir -p "$B"
for args in "A:*.* B:ALL.TXT" "A:TOP.TXT +TOP.TXT B:" "A:*.* B:*.OLD"; do
    # shellcheck disable=SC2086
    unattended "$E2E_TMP/join.out" --recursive --drive "A:=$A" --drive "B:=$B" $args
    case "$args" in
    *'*.OLD')
        expect_eq "[$args]: a pattern name is no join" 0 "$RC"
        continue
        ;;
    esac
    expect_eq "[$args]: status 2" 2 "$RC"
    expect_eq "[$args]: one line" 1 "$(wc -l <"$E2E_TMP/join.out.err")"
    expect_eq "[$args]: nothing listed or copied" "" "$(cat "$E2E_TMP/join.out")"
done
check "join refused: B: holds only the pattern copy" test ! -e "$B/ALL.TXT"

# --- A path past the job's 80 characters: skipped with what lies below it -----------------------
fresh_drives
DEEP="$A"
for i in 1 2 3 4 5 6 7 8 9; do DEEP="$DEEP/LEVEL00$i" && mkdir -p "$DEEP" && printf '%s' "$i" >"$DEEP/F.TXT"; done
unattended "$E2E_TMP/long.out" --batch --recursive --drive "A:=$A" --drive "B:=$B" 'A:*.*' B:
expect_eq "long path: status 3" 3 "$RC"
expect_eq "long path: the line" \
    'rudivezu: directory skipped: A:\LEVEL001\LEVEL002\LEVEL003\LEVEL004\LEVEL005\LEVEL006\LEVEL007\LEVEL008\LEVEL009\: its path is longer than 80 characters' \
    "$(cat "$E2E_TMP/long.out.err")"
expect_eq "long path: the eight levels above copied" "8 Files Copied" "$(tail -n 1 "$E2E_TMP/long.out")"

# --- A file that fills an empty disk, in a subdirectory, which then takes a cluster ----------------
fresh_drives
mkdir -p "$A/SUB" "$E2E_TMP/full"
head -c 362496 /dev/urandom >"$A/SUB/FULL.BIN"
printf 'x' >"$A/SUB/SMALL.TXT"
unattended "$E2E_TMP/full.out" --batch --recursive --drive "A:=$A" --series "B:=$E2E_TMP/full/D%02d.IMG" \
    --media-size B:=360K 'A:*.*' B:
expect_eq "too large with its directory: status 3" 3 "$RC"
check "too large with its directory: said" grep -qxF 'A:SUB\FULL.BIN does not fit on an empty disk' \
    "$E2E_TMP/full.out"
expect_eq "too large with its directory: no disk after the second" "D01.IMG D02.IMG" \
    "$(ls "$E2E_TMP/full" | xargs)"

# --- A subdirectory whose entry the full root cannot take: the job spans ------------------------
fresh_drives
mkdir -p "$A/SUB" "$E2E_TMP/root"
for i in $(seq -w 1 112); do echo "$i" >"$A/A$i.TXT"; done
printf 'x' >"$A/SUB/X.TXT"
unattended "$E2E_TMP/root.out" --batch --recursive --drive "A:=$A" --series "B:=$E2E_TMP/root/D%02d.IMG" \
    --media-size B:=360K 'A:*.*' 'B:\'
expect_eq "full root before a directory: status" 0 "$RC"
expect_eq "full root before a directory: every file" "113 Files Copied" "$(tail -n 1 "$E2E_TMP/root.out")"
expect_eq "full root before a directory: made on the next disk" "::/SUB/ ::/SUB/X.TXT" \
    "$(mdir -/ -b -i "$E2E_TMP/root/D02.IMG" :: | xargs)"

# --- A destination inside the source's tree is not walked -------------------------------------
fresh_drives
mkdir -p "$A/BACKUP" "$A/SUB"
printf 'x' >"$A/X.TXT"
printf 's' >"$A/SUB/S.TXT"
unattended "$E2E_TMP/inside.out" --batch --recursive --drive "A:=$A" 'A:*.*' 'A:\BACKUP\'
expect_eq "destination inside: status" 0 "$RC"
expect_eq "destination inside: the tree once" "BACKUP/SUB/S.TXT BACKUP/X.TXT SUB/S.TXT X.TXT" \
    "$(cd "$A" && find . -type f | sed 's|^\./||' | sort | xargs)"

# --- A folder mounted into itself is entered once ---------------------------------------------
fresh_drives
mkdir -p "$A/SUB/INNER"
printf 'x' >"$A/X.TXT"
printf 's' >"$A/SUB/S.TXT"
if [ "$(id -u)" = 0 ] && mount --bind "$A/SUB" "$A/SUB/INNER" 2>/dev/null; then
    unattended "$E2E_TMP/loop.out" --batch --recursive --drive "A:=$A" --drive "B:=$B" 'A:*.*' B:
    umount -l "$A/SUB/INNER"
    expect_eq "mounted into itself: status" 0 "$RC"
    expect_eq "mounted into itself: each file once" "B/SUB/S.TXT B/X.TXT" \
        "$(cd "$E2E_TMP" && find b -type f | sort | sed 's|^b|B|' | xargs)"
else
    echo "note: a bind mount needs root; the folder mounted into itself is not tried"
fi

# --- In a terminal: the second directory does not fit, 3 then 4, and the rest spans ----------
fresh_drives
mkdir -p "$A/SUB1" "$A/SUB2"
head -c 1000 /dev/urandom >"$A/ONE.DAT"
for f in SUB1/X1.DAT SUB1/X2.DAT SUB2/Y1.DAT; do head -c 200000 /dev/urandom >"$A/$f"; done
S3="$E2E_TMP/series3"
mkdir -p "$S3"
launch_command "$RUDIVEZU" --recursive --drive "A:=$A" --series "B:=$S3/T%d.IMG" \
    --media-size B:=360K 'A:*.*' B:
check "terminal: the menu for SUB1" wait_menu
tmux_keys 3
tmux_keys 4
for next in T2 T3; do
    check "terminal: new disk $next asked for" wait_text "next disk: B: $next.IMG"
    tmux_keys C-F4
done
finished "terminal"
expect_eq "terminal: status" 0 "$RC"
expect_eq "terminal: count" "4 Files Copied" "$(tail -n 1 <<<"$OUT")"
expect_eq "terminal: one menu only" 1 "$(grep -ac $'\e\\[?1049h' "$PANE_LOG")"
for pair in "T1.IMG ::ONE.DAT ONE.DAT" "T1.IMG ::SUB1/X1.DAT SUB1/X1.DAT" \
    "T2.IMG ::SUB1/X2.DAT SUB1/X2.DAT" "T3.IMG ::SUB2/Y1.DAT SUB2/Y1.DAT"; do
    read -r img path src <<<"$pair"
    mtype -i "$S3/$img" "$path" >"$E2E_TMP/got" 2>/dev/null
    check "terminal: $img holds $src whole" cmp -s "$E2E_TMP/got" "$A/$src"
    check "terminal: $img fsck.fat clean" fsck.fat -n "$S3/$img"
done

e2e_finish
