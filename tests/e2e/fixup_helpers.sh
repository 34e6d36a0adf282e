# Helpers of the fix-up dialogue's end-to-end scripts: drives A:, B: and C: in the test's temp
# dir, one run of the copier at a time in the private tmux server, the terminal settings checked
# around every run. Sourced after lib.sh.

A="$E2E_TMP/a"
B="$E2E_TMP/b"
C="$E2E_TMP/c"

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
launch() {
    local redirect=">'$E2E_TMP/out'"
    if [ "${1:-}" = --visible ]; then
        redirect=""
        shift
    fi
    local cmd
    printf -v cmd '%q ' "$RUDIVEZU" --drive "A:=$A" --drive "B:=$B" --drive "C:=$C" "$@"
    tmux -S "$E2E_TMUX_SOCKET" kill-server 2>/dev/null
    rm -f "$E2E_TMP/out" "$E2E_TMP/rc"
    tmux_start
    # The marker is typed split in two so that the command line itself never shows it.
    tmux_type "clear; stty -g >'$E2E_TMP/stty.before'; $cmd $redirect; echo \$? >'$E2E_TMP/rc'; stty -g >'$E2E_TMP/stty.after'; echo RUN''-ENDED"
}

finished() { # finished WHAT: waits for the run to end; sets RC and OUT, checks the terminal
    wait_for "RUN-ENDED" 20 || fail "$1: run did not end"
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

# wait_gone TEXT, wait_screen SCREEN, wait_change SCREEN, wait_output TEXT, each [SECONDS]
wait_gone() { poll "${2:-10}" hides "$1" || { echo "still showing: $1" >&2; return 1; }; }
wait_screen() { poll "${2:-10}" screen_is "$1"; }
wait_change() { poll "${2:-10}" screen_is_not "$1"; }
wait_output() { poll "${2:-10}" output_has "$1" || { echo "output never showed: $1" >&2; return 1; }; }
