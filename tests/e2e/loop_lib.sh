# Loop devices standing in for a diskette drive, for the scripts that source it after lib.sh. Each
# script skips (77, saying why) where it cannot attach them, and every device it attached is
# detached when it ends, however it ends.
[ "$(id -u)" = 0 ] || { echo "SKIP: loop devices need root"; exit 77; }
[ -e /dev/loop-control ] || { echo "SKIP: no /dev/loop-control"; exit 77; }
for tool in losetup flock python3 fsck.fat mdir mtype mlabel mkfs.fat; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
export MTOOLS_SKIP_CHECK=1

# A device that a script lets go of to change its medium is the first free one that any other
# attach on the machine takes (losetup -f), and the run at its prompt would then write to that
# program's image. The scripts of every build and suite on the machine take turns under a lock on
# the loop control device itself, held on descriptor 9 until the script ends; the tmux server
# that would outlive a killed script is never handed it.
exec 9</dev/loop-control || { echo "SKIP: /dev/loop-control cannot be opened"; exit 77; }
flock -w 240 9 || { echo "FAIL: the loop devices stayed locked by another script" >&2; exit 1; }
tmux() { command tmux "$@" 9<&-; }

# Where devices cannot be attached for lack of privilege (a container without them), skip.
LOOP_PROBE=$(mktemp "${TMPDIR:-/tmp}/rudivezu-loop.XXXXXX")
truncate -s 64K "$LOOP_PROBE"
if LOOP_DEV=$(losetup -f --show "$LOOP_PROBE" 2>"$LOOP_PROBE.err"); then
    losetup -d "$LOOP_DEV"
else
    grep -qiE "permission denied|not permitted" "$LOOP_PROBE.err" &&
        { echo "SKIP: losetup may not attach devices: $(cat "$LOOP_PROBE.err")"; rm -f "$LOOP_PROBE"*; exit 77; }
fi
rm -f "$LOOP_PROBE" "$LOOP_PROBE.err"

LOOP_DEVICES=()
LOOP_HOLDER=""
loop_cleanup() {
    local dev
    [ -n "$LOOP_HOLDER" ] && kill "$LOOP_HOLDER" 2>/dev/null
    for dev in "${LOOP_DEVICES[@]}"; do
        # Only while it still holds a file of this script's.
        case "$(cat "/sys/block/$(basename "$dev")/loop/backing_file" 2>/dev/null)" in
        "$E2E_TMP"/*) losetup -d "$dev" 2>/dev/null ;;
        esac
    done
    e2e_cleanup
}
trap loop_cleanup EXIT

loop_attach() { # loop_attach VAR FILE [losetup options]: a free device with FILE, its path in VAR
    local var=$1 file=$2 dev
    shift 2
    dev=$(losetup -f --show "$@" "$file") || return 1
    LOOP_DEVICES+=("$dev")
    printf -v "$var" '%s' "$dev"
}

# loop_holds DEV FILE: whether DEV holds FILE, as the kernel says (no other program's image).
loop_holds() {
    [ "$(cat "/sys/block/$(basename "$1")/loop/backing_file" 2>/dev/null)" = "$(realpath "$2")" ]
}

# loop_ours DEV: DEV holds a file of this script's; says so where it holds another program's.
loop_ours() {
    local file
    file=$(cat "/sys/block/$(basename "$1")/loop/backing_file" 2>/dev/null) || return 1
    case "$file" in
    "$E2E_TMP"/*) return 0 ;;
    esac
    echo "$1 holds another program's $file" >&2
    return 1
}

loop_detach() { # loop_detach DEV: until the kernel has let the file go; never another's file
    loop_ours "$1" && losetup -d "$1" || return 1
    local deadline=$((SECONDS + 30))
    while [ -e "/sys/block/$(basename "$1")/loop/backing_file" ]; do
        [ $SECONDS -le $deadline ] || return 1
        sleep 0.05
    done
}

loop_swap() { # loop_swap DEV FILE [losetup options]: the medium changed for FILE
    local dev=$1 file=$2
    shift 2
    if [ -e "/sys/block/$(basename "$dev")/loop/backing_file" ]; then loop_detach "$dev" || return 1; fi
    losetup "$@" "$dev" "$file" && loop_holds "$dev" "$file" || { loop_ours "$dev"; return 1; }
}

# loop_partition DEV N: until the node of DEV's partition N is there; 2 where the kernel, having
# scanned DEV's table as it was attached, found no such partition (one built without tables).
loop_partition() {
    [ -e "/sys/block/$(basename "$1")/$(basename "$1")p$2" ] || return 2
    local deadline=$((SECONDS + 30))
    until [ -b "${1}p$2" ]; do
        [ $SECONDS -le $deadline ] || { echo "no ${1}p$2" >&2; return 1; }
        sleep 0.05
    done
}

# excl_free DEV: the run has let DEV go, as an exclusive open of the test's own proves.
excl_free() {
    python3 -c 'import os, sys; os.close(os.open(sys.argv[1], os.O_RDONLY | os.O_EXCL))' "$1" 2>/dev/null
}

# excl_hold DEV: holds DEV exclusively in the background until excl_release.
excl_hold() {
    local ready="$E2E_TMP/held.$$"
    rm -f "$ready"
    python3 -c 'import os, sys, signal
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_EXCL)
open(sys.argv[2], "w").close()
signal.pause()' "$1" "$ready" &
    LOOP_HOLDER=$!
    local deadline=$((SECONDS + 30))
    until [ -e "$ready" ]; do
        [ $SECONDS -le $deadline ] || return 1
        sleep 0.05
    done
}
excl_release() {
    kill "$LOOP_HOLDER" 2>/dev/null
    wait "$LOOP_HOLDER" 2>/dev/null
    LOOP_HOLDER=""
}
