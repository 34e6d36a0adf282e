# With no controlling terminal a job that does not fit cannot show its menu: the run ends with
# the menu's window failure on standard error, a line that points to --batch, status 1, and
# nothing copied.
# shellcheck source=lib.sh
source "$E2E_LIB"

mkdir -p "$E2E_TMP/a" "$E2E_TMP/b"
head -c 300000 /dev/zero >"$E2E_TMP/a/BIG.DAT"
head -c 300000 /dev/zero >"$E2E_TMP/a/BIG2.DAT"

RC=0
(cd "$E2E_TMP" && setsid -w "$RUDIVEZU" --drive A:=a --drive B:=b --capacity B:=360K 'A:*.*' B: \
    </dev/null >out.txt 2>err.txt) || RC=$?
expect_eq "exit status" 1 "$RC"
expect_eq "window failure and the hint on standard error" "$WINDOW_FAILURE
x" \
    "$(cat "$E2E_TMP/err.txt"; printf x)"
expect_eq "nothing on standard output" "x" "$(cat "$E2E_TMP/out.txt"; printf x)"
expect_eq "nothing copied" "" "$(ls "$E2E_TMP/b")"

e2e_finish
