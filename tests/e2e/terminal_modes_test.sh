# The view in other settings: a terminal resized below 80 x 25 and back, a locale that is not
# UTF-8 (ASCII frames), standard output redirected to a file, and no terminal at all.
source "$E2E_LIB"
DEMO="$TOOLS_DIR/window_demo"
T="tmux -S $E2E_TMUX_SOCKET"

tmux_start
tmux_type "clear"

# Deadlines are generous for a loaded machine; every wait ends as soon as the text shows.
LIMIT=30

notice_gone() { # within LIMIT seconds
    local deadline=$((SECONDS + LIMIT))
    while [ $SECONDS -le $deadline ]; do
        tmux_screen | grep -qF '80 x 25' || return 0
        sleep 0.05
    done
    return 1
}

# Resize while the window is open: what fits and the notice, then the whole view again.
tmux_type "$DEMO >/dev/null; echo resize''-done"
if wait_for "Demo Window" $LIMIT; then
    $T resize-window -t t -x 60 -y 20
    check "small: a notice asks for a larger terminal" wait_for "80 x 25" $LIMIT
    check "small: the top of the window still shows" wait_for "Press any key" $LIMIT
    $T resize-window -t t -x 80 -y 25
    check "large again: the notice is gone" notice_gone
    check "large again: the bottom of the frame is back" wait_for "╚══════" $LIMIT
    tmux_keys x
    check "resize: the run ends" wait_for "resize-done" $LIMIT
else
    fail "resize: the window did not show"
fi

# A locale that is not UTF-8 gets ASCII frames. The next command is typed only once this run
# has ended, so that it goes to the shell, not to the program's last key read (the markers are
# typed split so that the command line itself never shows them).
tmux_type "clear; LC_ALL=C LANG=C $DEMO >/dev/null; echo ascii''-done"
if wait_for "+------------------------ Demo Window" $LIMIT; then
    check "ascii: sides are bars" wait_for "|  Press any key to close" $LIMIT
    tmux_keys x
    check "ascii: the run ends" wait_for "ascii-done" $LIMIT
else
    fail "ascii: the window did not show in ASCII"
fi

# Redirected standard output: the screen still goes to the terminal, the messages to the file.
tmux_type "clear; echo before-redirect; $DEMO >$E2E_TMP/out.txt; echo redirect-rc=\$?"
if wait_for "Demo Window" $LIMIT; then
    tmux_keys x
    check "redirect: the run ends" wait_for "redirect-rc=0" $LIMIT
    expect_eq "redirect: messages in the file, ending in a line feed" \
        "$(printf '\nwritten during the view\nwindow closed\nx')" \
        "$(cat "$E2E_TMP/out.txt"; printf x)"
    check "redirect: nothing of it on the terminal" \
        bash -c "! $T capture-pane -p -t t | grep -qF 'window closed'"
else
    fail "redirect: the window did not show"
fi

# No controlling terminal: the window cannot open; the failure is on standard error.
RC=0
setsid -w "$DEMO" </dev/null >"$E2E_TMP/none.out" 2>"$E2E_TMP/none.err" || RC=$?
expect_eq "no terminal: exit status 1" 1 "$RC"
expect_eq "no terminal: the window failure on standard error" \
    "$(printf '\nWindow failure\nx')" "$(cat "$E2E_TMP/none.err"; printf x)"
expect_eq "no terminal: nothing on standard output" "x" "$(cat "$E2E_TMP/none.out"; printf x)"

e2e_finish
