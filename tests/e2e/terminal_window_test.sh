# The full-screen view in a real terminal: a framed, titled window drawn in its colours on the
# alternate screen, and the terminal given back as it was found, after a key and when the
# program is ended by a signal while the window is open (the shell sees the signal's status).
source "$E2E_LIB"
DEMO="$TOOLS_DIR/window_demo"
ESC=$'\e'
# Deadlines are generous for a loaded machine; every wait ends as soon as the text shows.
LIMIT=30

tmux_start
tmux_type "ulimit -c 0; clear"

# scenario NAME ACTION STATUS: open the window, end it by ACTION (a key or a signal name),
# expect the shell to see STATUS and the terminal to be as before.
scenario() {
    local name=$1 action=$2 status=$3
    local pidfile="$E2E_TMP/$name.pid"
    # The status is asked for by a command of its own: after a SIGINT, bash drops the rest of
    # the line it was running.
    tmux_type "clear; echo before-$name; stty -g >$E2E_TMP/$name.stty1; $DEMO $pidfile"
    if ! wait_for "Demo Window" $LIMIT; then
        fail "$name: the window did not show"
        return
    fi
    check "$name: the earlier shell text is hidden by the view" \
        bash -c "! tmux -S '$E2E_TMUX_SOCKET' capture-pane -p -t t | grep -qF before-$name"
    if [ "$action" = key ]; then
        local coloured
        coloured=$(tmux_screen -e)
        check "frame in light green on cyan" grep -qF "${ESC}[92m${ESC}[46m╔═" <<<"$coloured"
        check "title in yellow on red" grep -qF "${ESC}[93m${ESC}[41m Demo Window " <<<"$coloured"
        check "text in white on blue" \
            grep -qF "${ESC}[97m${ESC}[44m  Press any key to close" <<<"$coloured"
        check "highlight in white on red" grep -qF "${ESC}[41mhighlighted" <<<"$coloured"
        tmux_keys x
    else
        local deadline=$((SECONDS + LIMIT))
        while [ ! -s "$pidfile" ] && [ $SECONDS -le $deadline ]; do sleep 0.05; done
        kill -s "$action" "$(cat "$pidfile")"
    fi
    if ! wait_for "before-$name" $LIMIT; then
        fail "$name: the normal screen did not come back"
        return
    fi
    tmux_type "echo $name-rc=\$?; stty -g >$E2E_TMP/$name.stty2"
    if ! wait_for "$name-rc=$status" $LIMIT; then
        fail "$name: exit status $status not seen"
        return
    fi
    local screen
    screen=$(tmux_screen)
    check "$name: back on the normal screen" grep -qF "before-$name" <<<"$screen"
    check "$name: the view is gone" bash -c "! grep -qF 'Demo Window' <<<\"\$1\"" _ "$screen"
    # stty -g runs after the status line; wait until its file is written.
    local deadline=$((SECONDS + LIMIT))
    while [ ! -s "$E2E_TMP/$name.stty2" ] && [ $SECONDS -le $deadline ]; do sleep 0.05; done
    expect_eq "$name: terminal settings unchanged" "$(cat "$E2E_TMP/$name.stty1")" \
        "$(cat "$E2E_TMP/$name.stty2")"
}

scenario key key 0
check "standard output written during the view is printed after it" \
    grep -qF "written during the view" <<<"$(tmux_screen)"
check "and what came after it follows" grep -qF "window closed" <<<"$(tmux_screen)"

scenario term TERM 143
scenario hup HUP 129
scenario int INT 130
scenario quit QUIT 131

# An error that ends the run while the window is open: the terminal is put back first, then the
# messages written over the view are printed, the error last.
tmux_type "clear; echo before-error; $DEMO --error; echo error-rc=\$?"
if wait_for "Demo Window" $LIMIT; then
    tmux_keys x
    check "error: the run ends with status 1" wait_for "error-rc=1" $LIMIT
    screen=$(tmux_screen)
    check "error: back on the normal screen" grep -qF "before-error" <<<"$screen"
    expected=$'written during the view\nError while the window is open\nerror-rc=1'
    check "error: the messages are printed in order" test "${screen/*"$expected"*/found}" = found
else
    fail "error: the window did not show"
fi

# An exception nobody catches: the terminate handler puts the terminal back before the abort.
tmux_type "clear; echo before-throw; stty -g >$E2E_TMP/throw.stty1; $DEMO --throw 2>/dev/null"
if wait_for "Demo Window" $LIMIT; then
    tmux_keys x
    check "throw: back on the normal screen" wait_for "before-throw" $LIMIT
    tmux_type "echo throw-rc=\$?; stty -g >$E2E_TMP/throw.stty2"
    check "throw: ended by the abort" wait_for "throw-rc=134" $LIMIT
    deadline=$((SECONDS + LIMIT))
    while [ ! -s "$E2E_TMP/throw.stty2" ] && [ $SECONDS -le $deadline ]; do sleep 0.05; done
    expect_eq "throw: terminal settings unchanged" "$(cat "$E2E_TMP/throw.stty1")" \
        "$(cat "$E2E_TMP/throw.stty2")"
else
    fail "throw: the window did not show"
fi

# A stop gives the terminal back to the shell as it was; fg brings the window back whole.
tmux_type "clear; echo before-tstp; stty -g >$E2E_TMP/tstp.stty1; $DEMO $E2E_TMP/tstp.pid"
if wait_for "Demo Window" $LIMIT; then
    deadline=$((SECONDS + LIMIT))
    while [ ! -s "$E2E_TMP/tstp.pid" ] && [ $SECONDS -le $deadline ]; do sleep 0.05; done
    kill -s TSTP "$(cat "$E2E_TMP/tstp.pid")"
    check "tstp: normal screen while stopped" wait_for "before-tstp" $LIMIT
    # The marker is typed split: the command line itself must not satisfy the wait.
    tmux_type "stty -g >$E2E_TMP/tstp.stty2; echo stopped''-checked"
    check "tstp: the shell runs while stopped" wait_for "stopped-checked" $LIMIT
    expect_eq "tstp: terminal settings as found" "$(cat "$E2E_TMP/tstp.stty1")" \
        "$(cat "$E2E_TMP/tstp.stty2")"
    tmux_type "fg"
    check "cont: the window is drawn again" wait_for "Press any key to close" $LIMIT
    check "cont: the frame too" wait_for "╚═════" $LIMIT
    tmux_keys x
    check "cont: keys are read again and the run ends" wait_for "window closed" $LIMIT
else
    fail "tstp: the window did not show"
fi

e2e_finish
