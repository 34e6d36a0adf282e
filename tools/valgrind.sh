#!/usr/bin/env bash
# Runs the unit tests, and the program itself over a few end-to-end jobs, under valgrind's
# memcheck, and prints a summary: any memory error or any block lost (definitely or indirectly)
# fails the run, so every allocation must have an owner that releases it.
#   tools/valgrind.sh BUILD_DIR   (a build without the sanitizers, e.g. build/)
set -uo pipefail
if [ $# -ne 1 ] || [ ! -x "$1/rudivezu" ]; then
    echo "usage: tools/valgrind.sh BUILD_DIR (a build without the sanitizers)" >&2
    exit 2
fi
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
build=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
logs=$(mktemp -d "${TMPDIR:-/tmp}/rudivezu-valgrind.XXXXXX")
trap 'rm -rf "$logs"' EXIT

ERROR_STATUS=99
# shellcheck disable=SC2054 # the commas belong to the options' values
VALGRIND=(valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite,indirect
    --show-leak-kinds=definite,indirect "--error-exitcode=$ERROR_STATUS" --num-callers=30
    --suppressions="$src/tools/valgrind.supp")
jobs=$(nproc 2>/dev/null || echo 2)

# vg LOG PROGRAM ARGS...: PROGRAM under memcheck, its report in LOG. The end-to-end jobs run the
# real binary through the second wrapper, one log per process.
mkdir -p "$logs/bin" "$logs/e2e" "$logs/unit"
{
    echo '#!/usr/bin/env bash'
    printf 'log=$1; shift; exec %s --log-file="$log" "$@"\n' "$(printf '%q ' "${VALGRIND[@]}")"
} >"$logs/bin/vg"
printf '#!/usr/bin/env bash\nexec %q %q %q "$@"\n' "$logs/bin/vg" "$logs/e2e/%p.log" \
    "$build/rudivezu" >"$logs/bin/rudivezu"
chmod +x "$logs/bin/vg" "$logs/bin/rudivezu"
# The jobs that end the program by signals are left out: under memcheck a SIGTSTP that the
# program's handler raises again does not stop it.
E2E_JOBS=(copy_plans copy_errors copy_disks fault_files fault_race fault_space fixup_menu
    fixup_lists)

# report_of LOG: what memcheck said in LOG, without its banner.
report_of() { grep -E '^==[0-9]+== ' "$1" | grep -vE '== *$|Copyright|Using Valgrind|Memcheck, a'; }

# --- Unit tests ---------------------------------------------------------------------------------
mapfile -t units < <(find "$build/tests" -maxdepth 1 -type f -executable -name '*_test' | sort)
echo "== ${#units[@]} unit test programs under memcheck (${jobs} at a time)"
export LOGS="$logs/unit" VG="$logs/bin/vg"
printf '%s\n' "${units[@]}" | xargs -P "$jobs" -I{} bash -c '
    name=$(basename "$1")
    # From the build'"'"'s test directory, as CTest runs them.
    cd "$(dirname "$1")" && "$VG" "$LOGS/$name.log" "$1" --gtest_brief=1 >"$LOGS/$name.out" 2>&1
    echo $? >"$LOGS/$name.rc"' _ {}

unit_failed=0
for u in "${units[@]}"; do
    name=$(basename "$u")
    rc=$(cat "$logs/unit/$name.rc" 2>/dev/null || echo "?")
    if [ "$rc" != 0 ]; then
        unit_failed=$((unit_failed + 1))
        if [ "$rc" = $ERROR_STATUS ]; then
            echo "  $name: memcheck found errors:"
            report_of "$logs/unit/$name.log" | head -40
        else
            echo "  $name: tests failed (status $rc):"
            tail -20 "$logs/unit/$name.out"
        fi
    fi
done

# --- The program over end-to-end jobs ---------------------------------------------------------
echo "== the program under memcheck in ${#E2E_JOBS[@]} end-to-end jobs"
e2e_failed=0
for job in "${E2E_JOBS[@]}"; do
    script="$src/tests/e2e/${job}_test.sh"
    [ -f "$script" ] || continue
    if ! RUDIVEZU="$logs/bin/rudivezu" TOOLS_DIR="$build/tests" E2E_LIB="$src/tests/e2e/lib.sh" \
        bash "$script" >"$logs/$job.out" 2>&1; then
        e2e_failed=$((e2e_failed + 1))
        echo "  $job: failed under memcheck:"
        grep FAIL "$logs/$job.out" | head -10
    fi
done

# --- Summary ------------------------------------------------------------------------------------
sum_field() { # sum_field PATTERN LOGS...: the sum of the byte figures after PATTERN
    cat "${@:2}" 2>/dev/null | sed -n "s/.*$1: *\([0-9,]*\) bytes.*/\1/p" | tr -d , |
        awk '{ s += $1 } END { print s + 0 }'
}
runs=$(find "$logs/e2e" -name '*.log' | wc -l)
e2e_logs=("$logs"/e2e/*.log)
unit_logs=("$logs"/unit/*.log)
bad_runs=$(grep -L 'ERROR SUMMARY: 0 errors' "${e2e_logs[@]}" 2>/dev/null | wc -l)
for kind in unit e2e; do
    if [ $kind = unit ]; then set -- "${unit_logs[@]}"; else set -- "${e2e_logs[@]}"; fi
    printf '%-5s definitely lost %s bytes, indirectly lost %s, possibly lost %s, still reachable %s\n' \
        "$kind" "$(sum_field 'definitely lost' "$@")" "$(sum_field 'indirectly lost' "$@")" \
        "$(sum_field 'possibly lost' "$@")" "$(sum_field 'still reachable' "$@")"
done
if [ "$bad_runs" -gt 0 ]; then
    echo "  program runs with errors:"
    grep -L 'ERROR SUMMARY: 0 errors' "${e2e_logs[@]}" | while read -r f; do
        report_of "$f" | head -30
    done
fi
echo "unit test programs: ${#units[@]}, failed: $unit_failed"
echo "program runs: $runs in ${#E2E_JOBS[@]} jobs, runs with memcheck errors: $bad_runs, jobs failed: $e2e_failed"
[ $unit_failed -eq 0 ] && [ $e2e_failed -eq 0 ] && [ "$bad_runs" -eq 0 ]
