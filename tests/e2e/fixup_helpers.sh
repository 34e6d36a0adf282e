# Helpers of the fix-up dialogue's end-to-end scripts: drives A:, B: and C: in the test's temp
# dir, each run of the copier in a tmux server of its own, the terminal settings checked around
# every run, and waits that end as soon as what they wait for is there. Sourced after lib.sh.
#
# How the scripts read the screen without racing the program:
# - A frame goes to the terminal in one write, top row first, but tmux may take it in in pieces
#   and a capture can fall between two of them. A screen is kept for a later comparison only once
#   the text that its frame draws last is visible (and, for the first frame, the cursor that it
#   hides at its end is hidden).
# - A key is sent only once the screen that it acts on is up. Keys sent earlier would still be
#   read in order, but a lone ESC must never arrive together with the next key.
# - Text that shows only for a moment (the refused choice 3) is looked for in the log of all
#   that the pane was sent, never in a capture that may come too late, and the screen that it
#   stood on is rebuilt from that log.

# Generous, since a loaded machine running the sanitizer build may be ten times slower; a wait
# that is answered ends at once, so only a run that went wrong waits this long.
DEADLINE=30

A="$E2E_TMP/a"
B="$E2E_TMP/b"
C="$E2E_TMP/c"
PANE_LOG="$E2E_TMP/pane.log"
LAUNCHES=0

fresh_drives() { # fresh_drives: empty A:, B: and C:
    rm -rf "$A" "$B" "$C"
    mkdir -p "$A" "$B" "$C"
}

source_files() { # source_files COUNT SIZE: F1.DAT .. FCOUNT.DAT on A:, each SIZE random bytes
    local i
    for ((i = 1; i <= $1; i++)); do head -c "$2" /dev/urandom >"$A/F$i.DAT"; done
}

# launch [--visible] ARGS...: runs the copier with the three drives mounted in a fresh 80 x 25
# session. Standard output goes to $E2E_TMP/out unless --visible leaves it on the terminal.
# All that the pane is sent is logged in $PANE_LOG.
launch() {
    local visible=()
    if [ "${1:-}" = --visible ]; then
        visible=(--visible)
        shift
    fi
    launch_command "${visible[@]}" "$RUDIVEZU" --drive "A:=$A" --drive "B:=$B" --drive "C:=$C" "$@"
}

# launch_command [--visible] COMMAND...: as launch, for a whole command line of the caller's.
launch_command() {
    local redirect=">'$E2E_TMP/out'"
    if [ "${1:-}" = --visible ]; then
        redirect=""
        shift
    fi
    local cmd
    printf -v cmd '%q ' "$@"
    # kill-server returns while the server may still be on its way out, and a session started
    # on the same socket then can reach the dying server and go down with it. Each run gets a
    # server on a socket of its own; the last one is ended by lib.sh's clean-up.
    tmux -S "$E2E_TMUX_SOCKET" kill-server 2>/dev/null
    LAUNCHES=$((LAUNCHES + 1))
    E2E_TMUX_SOCKET="$E2E_TMP/tmux.$LAUNCHES.sock"
    rm -f "$E2E_TMP/out" "$E2E_TMP/rc" "$PANE_LOG"
    tmux_start
    tmux -S "$E2E_TMUX_SOCKET" pipe-pane -t t "cat >>'$PANE_LOG'"
    # The marker is typed split in two so that the command line itself never shows it.
    tmux_type "clear; stty -g >'$E2E_TMP/stty.before'; $cmd $redirect; echo \$? >'$E2E_TMP/rc'; stty -g >'$E2E_TMP/stty.after'; echo RUN''-ENDED"
}

finished() { # finished WHAT: waits for the run to end; sets RC and OUT, checks the terminal
    # Twice the deadline: the run may still have a copy to make after its last key.
    wait_for "RUN-ENDED" $((2 * DEADLINE)) || fail "$1: run did not end"
    RC=$(cat "$E2E_TMP/rc" 2>/dev/null)
    OUT=$(cat "$E2E_TMP/out" 2>/dev/null)
    expect_eq "$1: terminal settings restored" "$(cat "$E2E_TMP/stty.before")" \
        "$(cat "$E2E_TMP/stty.after" 2>/dev/null)"
}

poll() { # poll SECONDS COMMAND...: until COMMAND succeeds, checked every 50 ms; 1 on time-out
    local deadline=$((SECONDS + $1))
    shift
    while [ $SECONDS -le $deadline ]; do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

shows() { tmux_screen | grep -qF -- "$1"; }
hides() { ! shows "$1"; }
screen_is() { [ "$(tmux_screen -e)" = "$1" ]; } # the pane, colours included
screen_is_not() { ! screen_is "$1"; }
output_has() { grep -qF -- "$1" "$E2E_TMP/out" 2>/dev/null; }
log_has() { grep -aqF -- "$1" "$PANE_LOG" 2>/dev/null; }
cursor_hidden() { [ "$(tmux -S "$E2E_TMUX_SOCKET" display-message -p -t t '#{cursor_flag}')" = 0 ]; }
# The menu's first frame is in whole: its footer, drawn last, shows and its cursor is hidden.
menu_up() { shows "Select Action From The Menu" && cursor_hidden; }

# Each waits up to [SECONDS], the deadline unless given.
wait_text() { wait_for "$1" "${2:-$DEADLINE}"; }
wait_menu() { poll "${1:-$DEADLINE}" menu_up || { echo "menu never came up" >&2; tmux_screen >&2; return 1; }; }
wait_gone() { poll "${2:-$DEADLINE}" hides "$1" || { echo "still showing: $1" >&2; return 1; }; }
wait_screen() { poll "${2:-$DEADLINE}" screen_is "$1" || { echo "screen never came back" >&2; return 1; }; }
wait_change() { poll "${2:-$DEADLINE}" screen_is_not "$1" || { echo "screen never changed" >&2; return 1; }; }
wait_output() { poll "${2:-$DEADLINE}" output_has "$1" || { echo "output never showed: $1" >&2; return 1; }; }
wait_log() { poll "${2:-$DEADLINE}" log_has "$1" || { echo "never sent: $1" >&2; return 1; }; }

# screen_when_sent TEXT: prints the pane as it stood right after TEXT was drawn, rebuilt by
# feeding the pane's log up to the end of TEXT's first appearance into a second 80 x 25 terminal.
screen_when_sent() {
    local text=$1 at saved=$E2E_TMUX_SOCKET rc=0
    at=$(grep -aboF -- "$text" "$PANE_LOG" 2>/dev/null | head -n 1 | cut -d: -f1)
    [ -n "$at" ] || return 1
    head -c "$((at + ${#text}))" "$PANE_LOG" >"$E2E_TMP/replay.in"
    # The status line is off before the pane opens, so the replay runs at 25 rows throughout.
    printf 'set-option -g status off\n' >"$E2E_TMP/replay.conf"
    E2E_TMUX_SOCKET="$E2E_TMP/replay.$LAUNCHES.sock"
    tmux -S "$E2E_TMUX_SOCKET" -f "$E2E_TMP/replay.conf" new-session -d -s t -x 80 -y 25 \
        "cat '$E2E_TMP/replay.in'; exec cat"
    # TEXT is the last of the replay, so once it shows the rest has been taken in.
    if wait_for "$text" "$DEADLINE" >/dev/null; then tmux_screen; else rc=1; fi
    tmux -S "$E2E_TMUX_SOCKET" kill-server 2>/dev/null
    E2E_TMUX_SOCKET=$saved
    return $rc
}
