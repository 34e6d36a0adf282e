#!/usr/bin/env bash
# Disk images under faults of the host: a write of the image that fails (EIO) and SIGTERM landing
# inside a write, each at every write of a small job in turn, into the root and into a
# subdirectory that has to grow; images locked by another process; and write-protected images
# (no owner-write permission), also when the copier runs as root. A shim preloaded into the
# binary makes the chosen write fail; every image is checked with fsck.fat and read back with
# mtools.
source "$E2E_LIB"

for tool in mkfs.fat mcopy mdel mmd mdir mtype fsck.fat flock; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is needed"; exit 0; }
done
SHIM="$TOOLS_DIR/write_faults.so"
[ -f "$SHIM" ] || { echo "FAIL: $SHIM is not built" >&2; exit 1; }
# The sanitizer build's runtime wants to come first; the shim only wraps pwrite and hands it on.
SHIM_ASAN="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

A="$E2E_TMP/a"
IMG="$E2E_TMP/b.img"
LOG="$E2E_TMP/writes"
mkdir -p "$A"
: >"$A/E.TXT"
printf 1 >"$A/ONE.TXT"
head -c 3000 /dev/urandom >"$A/MID.DAT"
head -c 70000 /dev/urandom >"$A/BIG.DAT" # two write-outs: the second one extends a chain
head -c 9000 /dev/urandom >"$A/OLD.DAT"  # replaces an older OLD.DAT, whose clusters go free
head -c 5000 /dev/urandom >"$E2E_TMP/old"
printf 'f' >"$E2E_TMP/filler"

# sound IMAGE [KILLED]: fsck.fat finds nothing wrong but unused clusters still allocated (lost
# clusters, which a cut-off write may leave); copies of the table that differ are a fault, but
# after a SIGKILL (KILLED), which can land between the copies' writes.
sound() {
    local out rc=0 differ='^$'
    out=$(fsck.fat -n "$1" 2>&1) || rc=$?
    [ "$rc" -eq 0 ] && return 0
    [ -n "${2:-}" ] && differ='^FATs differ but appear to be intact\.$\|^  Using first FAT\.$'
    if ! grep -v -e '^fsck.fat' -e '^$' -e '^Reclaimed ' -e 'Leaving filesystem unchanged' \
        -e ' files, ' -e "$differ" <<<"$out" | grep -q .; then
        return 0
    fi
    echo "$out" >&2
    return 1
}

# job_image DIR: a 1.44M image for the job into ::DIR ("" or "SUB/"), holding an OLD.DAT to be
# replaced and a deleted entry whose slot the first new file takes; in SUB, ten more files fill
# its first cluster (16 entries) so that the directory grows during the job.
job_image() {
    local dir=$1 i
    rm -f "$IMG"
    mkfs.fat --invariant -C "$IMG" 1440 >/dev/null
    if [ -n "$dir" ]; then
        mmd -i "$IMG" "::${dir%/}"
        for ((i = 1; i <= 10; i++)); do mcopy -i "$IMG" "$E2E_TMP/filler" "::${dir}F$i"; done
    fi
    mcopy -i "$IMG" "$E2E_TMP/old" "::${dir}OLD.DAT"
    mcopy -i "$IMG" "$E2E_TMP/old" "::${dir}GONE.TXT"
    mdel -i "$IMG" "::${dir}GONE.TXT"
}

# job DIR [FAULT N]: the job A:*.* into B:\DIR, with the shim failing write N; OUT and RC. The
# job's source folder is SRC and its further options JOB_OPTIONS.
SRC=$A
JOB_OPTIONS=()
job() {
    local dir=$1
    rm -f "$LOG"
    RC=0
    # In a shell of its own, which keeps the news of a run ended by a signal to itself.
    (
        env LD_PRELOAD="$SHIM" ASAN_OPTIONS="$SHIM_ASAN" WRITE_FAULTS_LOG="$LOG" \
            WRITE_FAULTS="${2:-}" WRITE_FAULTS_AT="${3:-0}" \
            "$RUDIVEZU" "${JOB_OPTIONS[@]}" --drive "A:=$SRC" --drive "B:=$IMG" --current A: \
            'A:*.*' "B:\\${dir%/}" >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null
        exit $?
    ) 2>/dev/null || RC=$?
    OUT=$(cat "$E2E_TMP/out")
}

# prefixes WHAT DIR: every file of the job on the image holds the start of its source (a run
# ended by a signal has lost the output that would say which files were done).
prefixes() {
    local what=$1 dir=$2 f bad=0
    for f in $(mdir -b -i "$IMG" "::${dir%/}" | sed "s|^::/${dir}||" | grep -v '/$'); do
        case $f in F[0-9]*) continue ;; esac
        mtype -i "$IMG" "::$dir$f" >"$E2E_TMP/got"
        cmp -s "$E2E_TMP/got" <(head -c "$(stat -c %s "$E2E_TMP/got")" "$A/$f") ||
            cmp -s "$E2E_TMP/got" "$E2E_TMP/old" || { bad=$((bad + 1)); echo "$what: $f" >&2; }
    done
    expect_eq "$what: files are prefixes" 0 "$bad"
}

# readable WHAT DIR: every file reported done reads back whole, and every file on the image
# was there before or was opened by the job (no entry of a file that could not be opened).
readable() {
    local what=$1 dir=$2 f bad=0 stray=0
    for f in $(sed -n 's/^copy from A:\([^ ]*\) to .* done$/\1/p' <<<"$OUT"); do
        cmp -s <(mtype -i "$IMG" "::$dir$f" 2>/dev/null) "$A/$f" || { bad=$((bad + 1)); echo "$what: $f" >&2; }
    done
    expect_eq "$what: every file done reads back" 0 "$bad"
    for f in $(mdir -b -i "$IMG" "::${dir%/}" | sed "s|^::/${dir}||" | grep -v '/$'); do
        case $f in F[0-9]* | OLD.DAT) continue ;; esac
        grep -q "^copy from A:$f to " <<<"$OUT" || { stray=$((stray + 1)); echo "$what: stray $f" >&2; }
    done
    expect_eq "$what: no entry of a file never opened" 0 "$stray"
}

for dir in '' SUB/; do
    job_image "$dir"
    job "$dir"
    expect_eq "::/$dir job without faults" 0 "$RC"
    expect_eq "::/$dir every file copied" "5 Files Copied" "$(tail -n 1 <<<"$OUT")"
    writes=$(wc -l <"$LOG")
    check "::/$dir job writes the image" test "$writes" -gt 10
    if [ -z "$dir" ]; then
        # The table (sectors 1 to 18 of a 1.44M image) goes in once per file at most, at its close.
        table_writes=$(awk '$1 >= 512 && $1 < 9728' "$LOG" | wc -l)
        check "::/ the table written once per file" test "$table_writes" -le 5
    fi
    for ((n = 1; n <= writes; n++)); do
        what="::/$dir EIO at write $n of $writes"
        job_image "$dir"
        job "$dir" eio "$n"
        check "$what: run ends" test "$RC" -lt 128
        check "$what: image sound" sound "$IMG"
        readable "$what" "$dir"
        expect_eq "$what: count" "$(grep -c ' done$' <<<"$OUT") Files Copied" "$(tail -n 1 <<<"$OUT")"
    done
    for ((n = 1; n <= writes; n++)); do
        what="::/$dir SIGTERM in write $n of $writes"
        job_image "$dir"
        job "$dir" term "$n"
        expect_eq "$what: ended by the signal" 143 "$RC"
        check "$what: image sound" sound "$IMG"
        prefixes "$what" "$dir"
    done
done

# Long names: a --long-names --recursive job of long-named files and a long-named directory, into
# the root and into a subdirectory that grows on the way. A name's long-name slots, its entry and
# the table go in as one unit, so a failed write, SIGTERM in any write or SIGKILL before it
# leaves no slot without the entry that it names.
L="$E2E_TMP/long"
mkdir -p "$L/Long Folder Name"
printf 'one' >"$L/Long Name One.txt"
head -c 3000 /dev/urandom >"$L/a file with a rather longer name.dat"
printf 'inner' >"$L/Long Folder Name/Inner long file.txt"
SRC=$L
JOB_OPTIONS=(--batch --long-names --recursive)
E2E_LONG_NAMED+=("$IMG")
for dir in '' SUB/; do
    job_image "$dir"
    job "$dir"
    expect_eq "long names ::/$dir: job without faults" 0 "$RC"
    check "long names ::/$dir: image sound" sound "$IMG"
    expect_eq "long names ::/$dir: listed by their long names" \
        "Long Folder Name/Long Name One.txt/a file with a rather longer name.dat/" \
        "$(mdir -b -i "$IMG" "::${dir%/}" | sed -e "s|^::/${dir}||" -e "s|/$||" | grep -v -e '^F[0-9]*$' -e '^OLD.DAT$' | LC_ALL=C sort | tr '\n' /)"
    writes=$(wc -l <"$LOG")
    for fault in eio term stop; do
        for ((n = 1; n <= writes; n++)); do
            what="long names ::/$dir $fault at write $n of $writes"
            job_image "$dir"
            job "$dir" "$fault" "$n"
            check "$what: run ends" test "$RC" -lt 128 -o "$RC" -eq 143 -o "$RC" -eq 137
            check "$what: image sound" sound "$IMG" "$([ "$fault" = stop ] && echo killed)"
        done
    done
done
# A tree onto a fresh diskette (FAT12, the table's two copies close together) and onto a fresh
# FAT16 disk (the copies far apart), killed before each of the run's writes in turn: a file is
# given its entry only once its data and both tables are in, so every file that the image lists
# reads back whole, whatever write the run died before, and the image holds nothing worse than
# lost clusters and tables that differ. A file's tables go in with one write where the copies lie
# close together, its directory sector with one more; the signal mask changes once each way per
# file and directory at most.
T="$E2E_TMP/tree"
mkdir -p "$T/Long Folder Name/Deeper Still" "$T/SHORT"
head -c 100 /dev/urandom >"$T/Read Me First.txt"
: >"$T/EMPTY.TXT"
head -c 3000 /dev/urandom >"$T/Long Folder Name/a rather long file name.dat"
head -c 70000 /dev/urandom >"$T/Long Folder Name/BIG.DAT"
printf 'inner' >"$T/Long Folder Name/Deeper Still/inner file.txt"
printf 's' >"$T/Long Folder Name/Deeper Still/SMALL.TXT"
printf 'x' >"$T/SHORT/X.TXT"
tree_files=7
tree_dirs=3

# whole WHAT: every file that the image lists is its source, byte for byte; *LISTED the count.
whole() {
    local what=$1 f bad=0
    LISTED=0
    while IFS= read -r f; do
        f=${f#::/}
        case $f in */ | '') continue ;; esac
        LISTED=$((LISTED + 1))
        cmp -s <(mtype -i "$IMG" "::/$f") "$T/$f" || { bad=$((bad + 1)); echo "$what: $f" >&2; }
    done < <(mdir -/ -b -i "$IMG" :: 2>/dev/null)
    expect_eq "$what: every file listed reads back whole" 0 "$bad"
}

SRC=$T
JOB_OPTIONS=(--batch --long-names --recursive)
for format in "1440" "-F 16 16384"; do
    # shellcheck disable=SC2086 # the format's options are words of their own
    fresh_tree_image() { rm -f "$IMG" && mkfs.fat --invariant -C "$IMG" $format >/dev/null; }
    fresh_tree_image
    job ""
    what="tree onto mkfs.fat $format"
    expect_eq "$what: copied" "$tree_files Files Copied" "$(tail -n 1 <<<"$OUT")"
    check "$what: image sound" sound "$IMG"
    whole "$what"
    expect_eq "$what: every file listed" "$tree_files" "$LISTED"
    writes=$(wc -l <"$LOG")
    if [ "$format" = 1440 ]; then
        # Sectors 1 to 18 hold the two copies of the table, 19 to 32 the root directory.
        table_writes=$(awk '$1 >= 512 && $1 < 9728' "$LOG" | wc -l)
        check "$what: the tables in one write per file and directory ($table_writes)" \
            test "$table_writes" -le $((tree_files + tree_dirs))
    fi
    if command -v strace >/dev/null; then
        fresh_tree_image
        strace -f -qq -e trace=rt_sigprocmask -o "$E2E_TMP/masks" "$RUDIVEZU" "${JOB_OPTIONS[@]}" \
            --drive "A:=$T" --drive "B:=$IMG" 'A:*.*' 'B:\' >/dev/null 2>&1 </dev/null
        masks=$(grep -c 'rt_sigprocmask(SIG_BLOCK, ~' "$E2E_TMP/masks")
        check "$what: signals held once per file and directory ($masks)" \
            test "$masks" -le $((tree_files + tree_dirs + 2))
    fi
    for ((n = 1; n <= writes; n++)); do
        what="tree onto mkfs.fat $format, killed before write $n of $writes"
        fresh_tree_image
        job "" stop "$n"
        expect_eq "$what: ended by the signal" 137 "$RC"
        check "$what: image sound" sound "$IMG" killed
        whole "$what"
    done
done
E2E_LONG_NAMED+=("$IMG")
SRC=$A
JOB_OPTIONS=()

# An image that another process holds is refused at start-up in one line naming it, status 2,
# untouched: an exclusive lock keeps every run off it, a shared one only runs that may write it.
# A write-protected image is locked shared, so any number of runs may read it at once.
rm -rf "$E2E_TMP/out.d" && mkdir -p "$E2E_TMP/out.d"
job_image ""
chmod 644 "$IMG"
cp "$IMG" "$E2E_TMP/before.img"
while read -r mode held expected; do
    what="image $mode, held $held"
    chmod "$mode" "$IMG"
    exec 9<"$IMG"
    flock "-$held" 9
    run_rudivezu "$E2E_TMP/out" --drive "A:=$IMG" --drive "C:=$E2E_TMP/out.d" --current C: 'A:OLD.DAT' 9<&-
    exec 9<&-
    expect_eq "$what: status" "$expected" "$RC"
    if [ "$expected" = 2 ]; then
        expect_eq "$what: one line" 1 "$(wc -l <"$E2E_TMP/out.err")"
        check "$what: names the image" grep -qF -- "--drive: '$(realpath "$IMG")': used by another process" "$E2E_TMP/out.err"
    else
        check "$what: copied" cmp -s "$E2E_TMP/out.d/OLD.DAT" "$E2E_TMP/old"
    fi
    rm -f "$E2E_TMP/out.d/OLD.DAT"
    check "$what: image untouched" cmp -s "$IMG" "$E2E_TMP/before.img"
done <<'CASES'
644 x 2
644 s 2
444 x 2
444 s 0
CASES
chmod 644 "$IMG"

# Two runs on one image at once: the second is refused while the first waits in its menu, and
# writes nothing; the first, aborted there, leaves the image as empty as it found it.
rm -rf "$A.big" && mkdir -p "$A.big"
for i in 1 2 3; do head -c 200000 /dev/urandom >"$A.big/F$i.DAT"; done
small="$E2E_TMP/small.img"
rm -f "$small" && mkfs.fat --invariant -C "$small" 360 >/dev/null
BIN=$(realpath "$RUDIVEZU")
tmux_start "cd '$E2E_TMP' && '$BIN' --drive 'A:=$A.big' --drive 'B:=$small' 'A:*.DAT' B: >/dev/null; echo \"rc=\$?\""
check "first run: menu opens" wait_for "Rudivezu Menu" 30
run_rudivezu "$E2E_TMP/out" --drive "A:=$A" --drive "B:=$small" 'A:*.*' B:
expect_eq "second run: status" 2 "$RC"
check "second run: names the image" grep -qF -- "'$(realpath "$small")': used by another process" "$E2E_TMP/out.err"
tmux_keys Escape
check "first run ends" wait_for "rc=0" 30
check "first run: image sound" sound "$small"
expect_eq "first run: nothing copied" "" "$(mdir -b -i "$small" :: 2>/dev/null)"

# A write-protected image (no owner-write permission) is read and never written, also by root:
# every write is refused as on a write-protected diskette, and the image stays as it was.
job_image ""
chmod 444 "$IMG"
cp "$IMG" "$E2E_TMP/before.img"
job ""
check "write-protected: nothing copied" grep -q '^0 Files Copied' <<<"$OUT"
expect_eq "write-protected: every open refused" 5 "$(grep -c '^Unable to open output file' <<<"$OUT")"
check "write-protected: image untouched" cmp -s "$IMG" "$E2E_TMP/before.img"
check "write-protected: no write at all" test ! -s "$LOG"
rm -f "$E2E_TMP/out.d/OLD.DAT"
run_rudivezu "$E2E_TMP/out" --drive "A:=$IMG" --drive "C:=$E2E_TMP/out.d" --current C: 'A:OLD.DAT'
expect_eq "write-protected: read" 0 "$RC"
check "write-protected: read whole" cmp -s "$E2E_TMP/out.d/OLD.DAT" "$E2E_TMP/old"
chmod 644 "$IMG"

e2e_finish
