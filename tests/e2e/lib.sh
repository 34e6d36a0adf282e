# Shared helpers of the end-to-end scripts: temporary drives, running the binary, and a private
# tmux server at 80 x 25 whose pane is read with capture-pane, waiting with deadlines.
# Sourced by tests/e2e/*_test.sh; RUDIVEZU names the binary under test, TOOLS_DIR the test tools.
set -u

: "${RUDIVEZU:?RUDIVEZU must name the rudivezu binary}"
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/rudivezu-e2e.XXXXXX")
E2E_FAILS=0
E2E_CHECKS=0
E2E_TMUX_SOCKET="$E2E_TMP/tmux.sock"
# What a run without a terminal says on standard error when its job needs the fix-up menu.
WINDOW_FAILURE=$(printf '\nWindow failure\n%s' 'rudivezu: the fix-up menu needs a terminal; --batch copies without one')

e2e_cleanup() {
    tmux -S "$E2E_TMUX_SOCKET" kill-server 2>/dev/null
    rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    E2E_FAILS=$((E2E_FAILS + 1))
}

check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    E2E_CHECKS=$((E2E_CHECKS + 1))
    if ! "$@"; then fail "$what"; fi
}

expect_eq() { # expect_eq DESCRIPTION EXPECTED ACTUAL
    E2E_CHECKS=$((E2E_CHECKS + 1))
    if [ "$2" != "$3" ]; then
        fail "$1"
        printf '  expected: %q\n  actual:   %q\n' "$2" "$3" >&2
    fi
}

# run_rudivezu OUTFILE ARGS...: runs the binary without a terminal; sets RC.
run_rudivezu() {
    local out=$1
    shift
    RC=0
    "$RUDIVEZU" "$@" >"$out" 2>"$out.err" </dev/null || RC=$?
}

# unattended OUT ARGS...: the binary in a session of its own (setsid), without a controlling
# terminal, and a failure when it hangs; sets RC.
unattended() {
    local out=$1
    shift
    RC=0
    timeout -k 5 120 setsid -w "$RUDIVEZU" "$@" >"$out" 2>"$out.err" </dev/null || RC=$?
    [ "$RC" != 124 ] || fail "[$*] hung"
}

# need_tools TOOL...: the script fails at once unless every TOOL is on PATH.
need_tools() {
    local tool
    for tool; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is needed (see PACKAGES in ./run)"; exit 1; }
    done
}

# --- tmux ---------------------------------------------------------------------------------
tmux_start() { # tmux_start COMMAND...: a fresh session "t" of 80 x 25 running COMMAND in bash
    tmux -S "$E2E_TMUX_SOCKET" -f /dev/null new-session -d -s t -x 80 -y 25 \
        "env TERM=xterm-256color LANG=C.UTF-8 bash --norc --noprofile"
    tmux -S "$E2E_TMUX_SOCKET" set-option -t t status off >/dev/null
    tmux -S "$E2E_TMUX_SOCKET" set-option -t t remain-on-exit on >/dev/null
    if [ $# -gt 0 ]; then tmux_type "$*"; fi
}

tmux_type() { tmux -S "$E2E_TMUX_SOCKET" send-keys -t t -l "$1"; tmux -S "$E2E_TMUX_SOCKET" send-keys -t t Enter; }
tmux_keys() { tmux -S "$E2E_TMUX_SOCKET" send-keys -t t "$@"; }
tmux_screen() { tmux -S "$E2E_TMUX_SOCKET" capture-pane -p -t t "$@"; }

wait_for() { # wait_for TEXT [SECONDS]: until the pane shows TEXT; 1 on time-out
    local text=$1 limit=${2:-10}
    local deadline=$((SECONDS + limit))
    while [ $SECONDS -le $deadline ]; do
        if tmux_screen | grep -qF -- "$text"; then return 0; fi
        sleep 0.05
    done
    echo "timed out waiting for: $text" >&2
    tmux_screen >&2
    return 1
}

# Without --long-names no long-name slot is ever written: every disk image left in the test's
# folder holds none, but those that the test names in E2E_LONG_NAMED (given long names by mtools
# or by a run with --long-names).
E2E_LONG_NAMED=()
no_long_entries() {
    local n path named
    while IFS=$'\t' read -r n path; do
        [ "$n" = 0 ] && continue
        for named in "${E2E_LONG_NAMED[@]}"; do [ "$path" = "$named" ] && continue 2; done
        fail "long-name slots written without --long-names: $path ($n)"
    done < <(find "$E2E_TMP" -type f -size -65M -print0 |
        xargs -0 -r python3 "$(dirname "${BASH_SOURCE[0]}")/long_entries.py")
}

# dosbox_run DIR LINE...: DOSBox without a display, its C: the folder DIR, running the LINEs of
# its autoexec and then exit.
dosbox_run() {
    local dir=$1
    shift
    {
        printf '[sdl]\noutput=surface\n[autoexec]\nmount c %s\n' "$dir"
        printf '%s\n' "$@" exit
    } >"$E2E_TMP/dosbox.conf"
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 30 dosbox -conf "$E2E_TMP/dosbox.conf" \
        -noconsole >/dev/null 2>&1
}

e2e_finish() {
    no_long_entries
    echo "$((E2E_CHECKS - E2E_FAILS)) passed, $E2E_FAILS failed"
    [ "$E2E_FAILS" -eq 0 ]
}
