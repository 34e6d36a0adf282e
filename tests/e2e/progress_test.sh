#!/usr/bin/env bash
# A long copy on the terminal shows its percentage after the progress line and takes it back
# before " done"; redirected or piped, standard output holds the system's own text byte for byte
# and the terminal shows no percentage. The copy of 256 MiB is fast, so the test makes it long
# without changing the program: a shim preloaded into it stops it before each step of its data
# while a file says so, and the test lets it on one step at a time, reading the pane while it
# stands still (a stopped process cannot change it), however loaded the machine is. The copy's
# clock runs on while it stands still and its bytes do not: the half second before the first
# percentage, and the quarter before each next, pass while it is stopped.
source "$E2E_LIB"

A="$E2E_TMP/a"
B="$E2E_TMP/b"
mkdir -p "$A" "$B"
SIZE=$((256 * 1048576))
head -c $SIZE /dev/urandom >"$A/BIG.BIN"
BIN=$(realpath "$RUDIVEZU")
LINE="copy from A:BIG.BIN to B:BIG.BIN"
SHIM="$TOOLS_DIR/step_stops.so"
[ -f "$SHIM" ] || { echo "FAIL: $SHIM is not built" >&2; exit 1; }
# The sanitizer build's runtime wants to come first; the shim only wraps two calls.
SHIM_ASAN="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
STEPS="$E2E_TMP/steps" # while it exists, the copy stops before each step

# The reference: a run that cannot show progress, without a controlling terminal.
setsid -w "$BIN" --drive "A:=$A" --drive "B:=$B" A:BIG.BIN B: >"$E2E_TMP/ref.out" \
    2>"$E2E_TMP/ref.err" </dev/null
expect_eq "reference run's output" "$(printf '\n%s done\n1 Files Copied\n_' "$LINE")" \
    "$(cat "$E2E_TMP/ref.out"; echo _)"
check "reference copy" cmp -s "$A/BIG.BIN" "$B/BIG.BIN"

# The pane's command: the copy stops itself before it starts (its pid in a file), with standard
# output on the terminal, into a file or through a pipe; then the exit status. sh rather than an
# interactive shell, which would take the terminal back when its job stops; and no pane that
# remains on exit, whose notice would scroll the screen.
cat >"$E2E_TMP/run.sh" <<EOF
copy() { sh -c 'echo \$\$ >"\$0"; kill -STOP \$\$; exec "\$@"' "$E2E_TMP/pid" \\
    env LD_PRELOAD="$SHIM" STEP_STOPS_WHILE="$STEPS" ASAN_OPTIONS="$SHIM_ASAN" \\
    "$BIN" --drive "A:=$A" --drive "B:=$B" A:BIG.BIN B:; }
case \$1 in
tty) copy ;;
file) copy >"\$2" ;;
pipe) copy | cat >"\$2" ;;
esac
printf '\\nrc=%s\\n' \$? # on a line of its own, so that a stale note would stay in sight
exec sleep 600 # the pane stays as the copy left it
EOF

# A copy left stopped by a failed check must not outlive the test.
PID=
trap 'if [ -n "$PID" ]; then kill -KILL "$PID" 2>/dev/null; fi; e2e_cleanup' EXIT

# Set before the pane starts: a status line switched off later would resize the pane under it.
printf 'set -g status off\n' >"$E2E_TMP/tmux.conf"

start_copy() { # start_copy MODE [OUT]: a fresh pane running the copy, stopped; sets PID
    tmux -S "$E2E_TMUX_SOCKET" kill-server 2>/dev/null
    rm -f "$E2E_TMP/pid" "$B/BIG.BIN"
    tmux -S "$E2E_TMUX_SOCKET" -f "$E2E_TMP/tmux.conf" new-session -d -s t -x 80 -y 25 \
        "env TERM=xterm-256color LANG=C.UTF-8 sh '$E2E_TMP/run.sh' $*"
    PID=
    local deadline=$((SECONDS + 10))
    while [ $SECONDS -le $deadline ]; do
        if [ -s "$E2E_TMP/pid" ] && [ "$(proc_state "$(cat "$E2E_TMP/pid")")" = T ]; then
            PID=$(cat "$E2E_TMP/pid")
            return 0
        fi
        sleep 0.01
    done
    echo "the copy did not start" >&2
    return 1
}

proc_state() { # one letter: R, S, T (stopped)...; "gone" once it has ended
    local line
    if ! read -r line <"/proc/$1/stat" 2>/dev/null; then
        echo gone
        return
    fi
    line=${line##*) }
    line=${line%% *}
    if [ "$line" = Z ] || [ "$line" = X ]; then line=gone; fi
    echo "$line"
}

wait_stopped() { # wait_stopped PID: 0 once stopped, 1 once ended
    local deadline=$((SECONDS + 10)) state
    while [ $SECONDS -le $deadline ]; do
        state=$(proc_state "$1")
        if [ "$state" = T ]; then return 0; fi
        if [ "$state" = gone ]; then return 1; fi
    done
    echo "process $1 did not stop" >&2
    return 1
}

# step_copy WANT: lets the stopped copy on one step at a time until the pane has shown WANT
# percentages, or 10 steps after the pause; every capture goes to $E2E_TMP/frames. Once the
# target holds bytes, the copy is in its loop: there it stands still for longer than half a
# second, once, with the target's size then in PAUSED_AT and the steps after it in AFTER.
step_copy() {
    local want=$1 shown=0 paused=0 percent last= deadline=$((SECONDS + 120))
    PAUSED_AT=
    AFTER=0
    : >"$E2E_TMP/frames"
    : >"$STEPS"
    while [ $SECONDS -le $deadline ]; do
        kill -CONT "$PID" 2>/dev/null || break
        wait_stopped "$PID" || break
        tmux_screen >"$E2E_TMP/frame"
        cat "$E2E_TMP/frame" >>"$E2E_TMP/frames"
        percent=$(grep -oE '[0-9]+%' "$E2E_TMP/frame")
        if [ -n "$percent" ] && [ "$percent" != "$last" ]; then shown=$((shown + 1)); fi
        last=$percent
        if [ $paused = 1 ]; then AFTER=$((AFTER + 1)); fi
        if [ "$shown" -ge "$want" ] && [ "$want" -gt 0 ]; then return 0; fi
        if [ $AFTER -ge 10 ] && [ "$want" -eq 0 ]; then return 0; fi
        if [ $paused = 0 ] && [ -s "$B/BIG.BIN" ]; then
            PAUSED_AT=$(stat -c %s "$B/BIG.BIN")
            sleep 0.6 # the copy's clock passes its half second while the copy stands still
            paused=1
        elif [ $paused = 1 ] && [ "$want" -gt 0 ]; then
            sleep 0.3 # and the quarter after which the percentage is drawn again
        fi
    done
    echo "the copy ended or stopped no more before it showed what was awaited" >&2
    return 1
}

# cursor_at "X Y": 0 once the pane's cursor stands there, as the terminal takes in what the
# stopped copy wrote; 1, with where it stands, when it has not after 10 seconds.
cursor_at() {
    local deadline=$((SECONDS + 10)) at
    while [ $SECONDS -le $deadline ]; do
        at=$(tmux -S "$E2E_TMUX_SOCKET" display-message -p -t t '#{cursor_x} #{cursor_y}')
        if [ "$at" = "$1" ]; then return 0; fi
        sleep 0.01
    done
    echo "the cursor stands at $at" >&2
    return 1
}

finish_copy() { # lets the copy run to its end; the pane up to the exit status into $E2E_TMP/final
    rm -f "$STEPS"
    kill -CONT "$PID" 2>/dev/null
    wait_for "rc=" 120 >/dev/null
    tmux_screen | sed '/^rc=/q' >"$E2E_TMP/final"
}

# --- standard output on the terminal ---------------------------------------------------------
check "copy starts stopped" start_copy tty
check "three percentages shown, step by step" step_copy 3
check "the copy went on after its pause" test "${PAUSED_AT:-$SIZE}" -lt "$SIZE"
percentages=$(grep -oE "^$LINE [0-9]+%\$" "$E2E_TMP/frames" | grep -oE '[0-9]+' | uniq)
check "a percentage was shown during the copy" test -n "$percentages"
check "percentages only grow, up to 100" \
    awk 'NR > 1 && $1 < last { bad = 1 } { last = $1 } $1 > 100 { bad = 1 } END { exit bad }' \
    <<<"$percentages"
check "the cursor stays at the progress line's end" cursor_at "${#LINE} 1"
finish_copy
expect_eq "final screen" "$(printf '\n%s done\n1 Files Copied\n\nrc=0' "$LINE")" \
    "$(cat "$E2E_TMP/final")"
check "copy on the terminal" cmp -s "$A/BIG.BIN" "$B/BIG.BIN"

# The same copy left to run at its own speed ends on the same screen.
check "plain copy starts stopped" start_copy tty
finish_copy
expect_eq "final screen without slices" "$(printf '\n%s done\n1 Files Copied\n\nrc=0' "$LINE")" \
    "$(cat "$E2E_TMP/final")"

# An ending signal while the percentage shows: the terminal restore takes it back.
check "interrupted copy starts stopped" start_copy tty
check "a percentage shown" step_copy 1
kill -INT "$PID"
finish_copy
expect_eq "screen after the interrupt" "$(printf '\n%s\nrc=130' "$LINE")" \
    "$(cat "$E2E_TMP/final")"

# --- standard output redirected and piped ----------------------------------------------------
for mode in file pipe; do
    check "$mode: copy starts stopped" start_copy $mode "$E2E_TMP/$mode.out"
    check "$mode: ten steps after the pause" step_copy 0
    check "$mode: the copy went on after its pause" \
        test "${PAUSED_AT:-$SIZE}" -lt "$SIZE" -a "$AFTER" -ge 10
    check "$mode: no percentage on the terminal" bash -c "! grep -q '%' '$E2E_TMP/frames'"
    finish_copy
    expect_eq "$mode: the terminal shows only the exit status" "rc=0" \
        "$(grep -v '^$' "$E2E_TMP/final")"
    check "$mode: standard output byte for byte" cmp "$E2E_TMP/ref.out" "$E2E_TMP/$mode.out"
    check "$mode: copy" cmp -s "$A/BIG.BIN" "$B/BIG.BIN"
done

e2e_finish
