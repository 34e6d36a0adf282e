#!/usr/bin/env bash
# The real copier disturbed from outside while its menu (or its new-disk prompt) waits: ended by
# SIGINT, SIGTERM, SIGHUP and SIGQUIT, stopped and continued, resized below 80 x 25 and back many
# times, its terminal closed under it, and ended by the break keys at its key waits. After each
# the terminal settings are as they were, the process is gone and nothing was copied that the run
# did not finish.
source "$E2E_LIB"
source "$(dirname "${BASH_SOURCE[0]}")/fixup_helpers.sh"

RUDIVEZU=$(realpath "$RUDIVEZU")
# The copier is started through this script so that its process id is known: exec keeps it.
# With "ignore-hup" the hang-up is ignored as under nohup, so a closed terminal reaches the
# program only as the end of its input.
cat >"$E2E_TMP/start.sh" <<'EOF'
echo $$ >"$1"
[ "$2" = ignore-hup ] && trap '' HUP
shift 2
exec "$@"
EOF

RUNS=0
PID=
# start NAME HUP ARGS...: the copier with A:, B: and C: mounted, in a fresh 80 x 25 session of
# its own, standard output to $E2E_TMP/NAME.out (to the terminal when NAME ends in "-shown");
# waits for its process id (PID).
start() {
    local name=$1 hup=$2 cmd
    shift 2
    printf -v cmd '%q ' "$RUDIVEZU" --drive "A:=$A" --drive "B:=$B" --drive "C:=$C" "$@"
    tmux -S "$E2E_TMUX_SOCKET" kill-server 2>/dev/null
    RUNS=$((RUNS + 1))
    E2E_TMUX_SOCKET="$E2E_TMP/tmux.run$RUNS.sock"
    rm -f "$E2E_TMP/$name".*
    tmux_start
    local redirect=">'$E2E_TMP/$name.out'"
    [ "${name%-shown}" != "$name" ] && redirect=
    # Nothing follows the run on its line: after a SIGINT the shell drops the rest of the line.
    tmux_type "clear; stty -g >'$E2E_TMP/$name.before'; bash '$E2E_TMP/start.sh' '$E2E_TMP/$name.pid' $hup $cmd $redirect"
    PID=
    if poll "$DEADLINE" test -s "$E2E_TMP/$name.pid"; then PID=$(cat "$E2E_TMP/$name.pid"); fi
}

# The state letter of the process (R, S, T, Z ...), empty once it is gone. A process whose shell
# went with its terminal is left to an init that may never reap it: a zombie counts as gone.
state() {
    local stat
    [ -n "$PID" ] && stat=$(cat "/proc/$PID/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    echo "${stat%% *}"
}
gone() { case $(state) in "" | Z | X) return 0 ;; *) return 1 ;; esac; }
# The process is stopped and its shell has taken the terminal back: only then do typed keys
# reach the shell rather than the program's last read.
stopped() { [ "$(state)" = T ] && shows "Stopped"; }

# ended NAME STATUS: the process is gone, the shell saw STATUS, the terminal settings are back.
ended() {
    local name=$1 status=$2
    if ! poll "$DEADLINE" gone; then
        fail "$name: the process is left behind"
        kill -KILL "$PID" 2>/dev/null
        return
    fi
    # The marker is typed split so that the command line itself never shows it.
    tmux_type "echo \$? >'$E2E_TMP/$name.rc'; stty -g >'$E2E_TMP/$name.after'; echo $name''-ended"
    wait_text "$name-ended" || { fail "$name: the shell did not come back"; return; }
    expect_eq "$name: exit status" "$status" "$(cat "$E2E_TMP/$name.rc")"
    expect_eq "$name: terminal settings restored" "$(cat "$E2E_TMP/$name.before")" \
        "$(cat "$E2E_TMP/$name.after")"
    check "$name: normal screen back" wait_gone "Rudivezu Menu"
    expect_eq "$name: no process left in the shell" "" \
        "$(ps -o pid= --ppid "$(tmux -S "$E2E_TMUX_SOCKET" display-message -p -t t '#{pane_pid}')")"
}

# Six files of 100000 bytes do not fit on a 360K diskette: the menu opens.
fresh_drives
source_files 6 100000

# Each ending signal on the open menu: its own status, nothing copied.
while read -r sig status; do
    start "$sig" keep-hup --capacity B:=360K 'A:*.DAT' B:
    if wait_menu; then
        kill -s "$sig" "$PID"
        ended "$sig" "$status"
    else
        fail "$sig: menu did not open"
    fi
    expect_eq "$sig: nothing copied" "" "$(ls "$B")"
    check "$sig: no count printed" bash -c "! grep -q 'Files Copied' '$E2E_TMP/$sig.out'"
done <<'SIGNALS'
INT 130
TERM 143
HUP 129
QUIT 131
SIGNALS

# Stopped on the menu: the shell gets the terminal as it was; fg draws the menu again whole, at
# the size the terminal took meanwhile, and keys are read again.
start tstp keep-hup --capacity B:=360K 'A:*.DAT' B:
if wait_menu; then
    first=$(tmux_screen -e)
    tmux_keys Down
    check "tstp: bar moved" wait_change "$first"
    menu=$(tmux_screen -e)
    kill -s TSTP "$PID"
    check "tstp: normal screen while stopped" wait_gone "Rudivezu Menu"
    check "tstp: the process stops" poll "$DEADLINE" stopped
    tmux_type "stty -g >'$E2E_TMP/tstp.during'; echo stopped''-checked"
    check "tstp: the shell runs while stopped" wait_text "stopped-checked"
    expect_eq "tstp: terminal settings while stopped" "$(cat "$E2E_TMP/tstp.before")" \
        "$(cat "$E2E_TMP/tstp.during")"
    # Resized while stopped: the size is read again on the way back.
    tmux -S "$E2E_TMUX_SOCKET" resize-window -t t -x 70 -y 20
    tmux_type "fg"
    check "cont: the smaller terminal gets the notice" wait_text "Please make the"
    tmux -S "$E2E_TMUX_SOCKET" resize-window -t t -x 80 -y 25
    check "cont: the menu is drawn again as it was, bar included" wait_screen "$menu"
    tmux_keys Escape
    ended tstp 0
    expect_eq "tstp: the abort is read after the stop" \
        $'\nCopy aborted by user with ESC\n0 Files Copied' "$(cat "$E2E_TMP/tstp.out")"
else
    fail "tstp: menu did not open"
fi

# Resized below 80 x 25 and back, over and over: each small size shows what fits and the notice,
# each return the whole menu again, no row of it lost; then a burst of resizes without waiting,
# on the pick list too.
start resize keep-hup --capacity B:=360K 'A:*.DAT' B:
if wait_menu; then
    menu=$(tmux_screen -e)
    T="tmux -S $E2E_TMUX_SOCKET"
    for size in 60x20 80x24 79x25 20x5 1x1 100x30; do
        $T resize-window -t t -x "${size%x*}" -y "${size#*x}"
        if [ "$size" = 100x30 ]; then
            check "resize $size: the menu at the top left" wait_text "Rudivezu Menu"
        elif [ "$size" != 1x1 ]; then
            check "resize $size: the notice" wait_text "Please make the"
        fi
        $T resize-window -t t -x 80 -y 25
        check "resize $size and back: the whole menu" wait_screen "$menu"
    done
    for ((i = 0; i < 40; i++)); do
        $T resize-window -t t -x $((40 + i)) -y $((10 + i % 16))
        $T resize-window -t t -x 80 -y 25
    done
    check "resize burst: the whole menu" wait_screen "$menu"
    tmux_keys Enter
    check "pick list opens" wait_text "F1 - Help  F2 - Remove from list  ESC - Return to Menu"
    list=$(tmux_screen -e)
    for ((i = 0; i < 40; i++)); do
        $T resize-window -t t -x 60 -y 20
        $T resize-window -t t -x 80 -y 25
    done
    check "resize burst on the pick list: the whole list" wait_screen "$list"
    tmux_keys Escape
    check "back on the menu" wait_screen "$menu"
    tmux_keys Escape
    ended resize 0
else
    fail "resize: menu did not open"
fi

# The terminal closed under the menu: the program ends, also when the hang-up is ignored and only
# the end of its input tells it, rather than spin on a terminal that is gone, and also when its
# last output has only that terminal to go to.
for hup in keep-hup ignore-hup ignore-hup-shown; do
    start "closed-$hup" "${hup%-shown}" --capacity B:=360K 'A:*.DAT' B:
    if wait_menu; then
        tmux -S "$E2E_TMUX_SOCKET" kill-session -t t
        check "closed-$hup: process gone" poll "$DEADLINE" gone || kill -KILL "$PID" 2>/dev/null
    else
        fail "closed-$hup: menu did not open"
    fi
    expect_eq "closed-$hup: nothing copied" "" "$(ls "$B")"
done

# The new-disk prompt waits outside the full-screen view, in raw mode: a signal there and a stop
# there give the terminal back as well, a closed terminal ends it, and after a stop the prompt
# still takes its key.
fresh_drives
head -c 204800 /dev/urandom >"$A/X.DAT"
head -c 307200 /dev/zero >"$B/FILLER.DAT"
PROMPT_OUT=
# The prompt printed and its key read begun: the pane's terminal in raw mode (no echo).
prompt_up() {
    grep -qF "Hit any key when ready." "$PROMPT_OUT" 2>/dev/null &&
        stty -F "$(tmux -S "$E2E_TMUX_SOCKET" display-message -p -t t '#{pane_tty}')" -a \
            2>/dev/null | grep -qw -- -echo
}
for what in TERM CLOSED TSTP; do
    hup=keep-hup
    [ $what = CLOSED ] && hup=ignore-hup # the end of input alone must end the prompt's wait
    start "prompt-$what" $hup --capacity B:=360K A:X.DAT B:
    if ! wait_menu; then
        fail "prompt-$what: menu did not open"
        continue
    fi
    PROMPT_OUT="$E2E_TMP/prompt-$what.out"
    tmux_keys 3
    tmux_keys 4
    if ! poll "$DEADLINE" prompt_up; then
        fail "prompt-$what: the prompt did not come"
        kill -KILL "$PID" 2>/dev/null
        continue
    fi
    if [ $what = CLOSED ]; then
        tmux -S "$E2E_TMUX_SOCKET" kill-session -t t
        check "prompt-$what: process gone" poll "$DEADLINE" gone || kill -KILL "$PID" 2>/dev/null
        check "prompt-$what: nothing copied" test ! -e "$B/X.DAT"
        continue
    fi
    kill -s "$what" "$PID"
    if [ "$what" = TERM ]; then
        ended "prompt-$what" 143
        check "prompt-$what: nothing copied" test ! -e "$B/X.DAT"
        continue
    fi
    check "prompt-$what: the process stops" poll "$DEADLINE" stopped
    tmux_type "stty -g >'$E2E_TMP/prompt-$what.during'; echo prompt''-stopped"
    check "prompt-$what: the shell runs while stopped" wait_text "prompt-stopped"
    expect_eq "prompt-$what: terminal settings while stopped" \
        "$(cat "$E2E_TMP/prompt-$what.before")" "$(cat "$E2E_TMP/prompt-$what.during")"
    rm -f "$B/FILLER.DAT" # the new disk
    tmux_type "fg"
    check "prompt-$what: raw mode again after fg" poll "$DEADLINE" prompt_up
    tmux_keys Space
    ended "prompt-$what" 0
    check "prompt-$what: copied after the stop" cmp -s "$A/X.DAT" "$B/X.DAT"
    check "prompt-$what: count" grep -qx "1 Files Copied" "$E2E_TMP/prompt-$what.out"
done

# The break: Ctrl+\ at every key wait, and Ctrl+C at the "Hit any key" waits (the new-disk prompt,
# a help window), end the run as a break did, with the terminal given back, a line feed and status
# 130. In the menu Ctrl+C is a key like any other and the menu waits on.
# The prompt printed on the terminal and its key read begun.
prompt_shown() {
    shows "Hit any key when ready." &&
        stty -F "$(tmux -S "$E2E_TMUX_SOCKET" display-message -p -t t '#{pane_tty}')" -a \
            2>/dev/null | grep -qw -- -echo
}
while read -r name where key; do
    fresh_drives
    head -c 204800 /dev/urandom >"$A/X.DAT"
    head -c 307200 /dev/zero >"$B/FILLER.DAT"
    start "$name" keep-hup --capacity B:=360K A:X.DAT B:
    if ! wait_menu; then
        fail "$name: menu did not open"
        continue
    fi
    PROMPT_OUT="$E2E_TMP/$name.out"
    up=true
    case $where in
    prompt)
        tmux_keys 3
        tmux_keys 4
        if [ "${name%-shown}" != "$name" ]; then poll "$DEADLINE" prompt_shown || up=false
        else poll "$DEADLINE" prompt_up || up=false; fi
        ;;
    help)
        tmux_keys F1
        wait_text " Hit any key to continue" || up=false
        ;;
    esac
    if ! $up; then
        fail "$name: the $where did not come"
        kill -KILL "$PID" 2>/dev/null
        continue
    fi
    tmux_keys "$key"
    ended "$name" 130
    if [ "$name" = break-prompt-shown ]; then
        # The line the break came on keeps the prompt alone; the shell's next command follows it.
        expect_eq "$name: the hint taken back, the shell on the next line" "echo \$?" \
            "$(tmux_screen | grep -A1 -x 'Hit any key when ready.' | tail -n 1 | grep -o 'echo \$?')"
    fi
    check "$name: nothing copied" test ! -e "$B/X.DAT"
    check "$name: no count printed" bash -c "! grep -q 'Files Copied' '$E2E_TMP/$name.out' 2>/dev/null"
done <<'KEYS'
break-prompt prompt C-\
ctrl-c-prompt prompt C-c
break-prompt-shown prompt C-\
break-menu menu C-\
ctrl-c-help help C-c
KEYS
expect_eq "break-prompt: the prompt ended by a line feed" \
    $'\nNeed 204800 have 61440\nPut a new disk in the copy\'s destination drive.\nHit any key when ready.\nx' \
    "$(cat "$E2E_TMP/break-prompt.out"; echo x)"

start ctrl-c-menu keep-hup --capacity B:=360K A:X.DAT B:
if wait_menu; then
    tmux_keys C-c
    tmux_keys Escape
    ended ctrl-c-menu 0
    expect_eq "ctrl-c-menu: Ctrl+C is a key, ESC aborts after it" \
        $'\nCopy aborted by user with ESC\n0 Files Copied' "$(cat "$E2E_TMP/ctrl-c-menu.out")"
else
    fail "ctrl-c-menu: menu did not open"
fi

e2e_finish
