# Loop devices standing in for a diskette drive, for the scripts that source it after lib.sh. Each
# script skips (77, saying why) where it cannot attach them, and every device it attached is
# detached when it ends, however it ends.
[ "$(id -u)" = 0 ] || { echo "SKIP: loop devices need root"; exit 77; }
[ -e /dev/loop-control ] || { echo "SKIP: no /dev/loop-control"; exit 77; }
for tool in losetup python3 fsck.fat mdir mtype mlabel mkfs.fat; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
export MTOOLS_SKIP_CHECK=1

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

loop_detach() { # loop_detach DEV: until the kernel has let the file go
    losetup -d "$1" || return 1
    local deadline=$((SECONDS + 10))
    while [ -e "/sys/block/$(basename "$1")/loop/backing_file" ]; do
        [ $SECONDS -le $deadline ] || return 1
        sleep 0.05
    done
}

loop_swap() { # loop_swap DEV FILE [losetup options]: the medium changed for FILE
    local dev=$1 file=$2
    shift 2
    if [ -e "/sys/block/$(basename "$dev")/loop/backing_file" ]; then loop_detach "$dev" || return 1; fi
    losetup "$@" "$dev" "$file" && loop_holds "$dev" "$file"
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
    local deadline=$((SECONDS + 10))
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
