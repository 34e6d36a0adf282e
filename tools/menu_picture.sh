#!/usr/bin/env bash
# Makes the README's picture of the fix-up menu: runs the demo in a private tmux server at
# 80 x 25, waits for the menu, captures the pane with its colours and draws it as a PNG with
# tools/render_capture.py. Run as root it installs what it needs.
# Usage: tools/menu_picture.sh [PATH-TO-RUDIVEZU [PNG]]
#   (defaults: build/rudivezu and doc/fixup-menu.png)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/rudivezu}
out=${2:-doc/fixup-menu.png}
if [ ! -x "$bin" ]; then
    echo "usage: tools/menu_picture.sh [PATH-TO-RUDIVEZU [PNG]]" >&2
    echo "(build the program first: ./run build)" >&2
    exit 2
fi
bin=$(realpath "$bin")

# Debian's own python3, where python3-pil installs, whatever python3 comes first on PATH.
python=/usr/bin/python3
needed=(tmux python3-pil fonts-dejavu-core)
missing=()
for p in "${needed[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Run: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >&2
    apt-get install -y -q "${missing[@]}" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/rudivezu-picture.XXXXXX")
socket="$work/tmux.sock"
trap 'tmux -S "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
t() { tmux -S "$socket" "$@"; }
screen() { t capture-pane -p -t pic "$@"; }

wait_for() { # wait_for TEXT: until the pane shows TEXT, for at most 15 seconds
    local deadline=$((SECONDS + 15))
    until screen | grep -qF -- "$1"; do
        if [ $SECONDS -gt $deadline ]; then
            echo "timed out waiting for: $1" >&2
            screen >&2
            exit 1
        fi
        sleep 0.05
    done
}

t -f /dev/null new-session -d -s pic -x 80 -y 25 \
    "env TERM=xterm-256color LANG=C.UTF-8 bash --norc --noprofile"
t set-option -t pic status off >/dev/null
t send-keys -t pic -l "tools/demo.sh '$bin'"
t send-keys -t pic Enter
wait_for " Rudivezu Menu "
wait_for "Select Action From The Menu"

# The bar is drawn after the box: take the picture once two captures in a row agree.
deadline=$((SECONDS + 15))
previous=
while :; do
    screen -e -N >"$work/capture"
    current=$(cat "$work/capture")
    [ "$current" = "$previous" ] && break
    if [ $SECONDS -gt $deadline ]; then
        echo "the menu did not settle" >&2
        exit 1
    fi
    previous=$current
    sleep 0.2
done

"$python" tools/render_capture.py "$work/capture" "$out"
# ESC aborts the demo's copy, so that it ends and cleans up after itself.
t send-keys -t pic Escape
wait_for "Exit status"
echo "$out"
