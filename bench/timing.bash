# The timing helpers that the benchmark scripts source: wall time (and peak memory) of one
# command, and the median of a column of figures.
have_time=0
if [ -x /usr/bin/time ]; then have_time=1; fi

# run_timed OUT_FILE COMMAND...: wall seconds (to the microsecond) and peak KiB of COMMAND into
# OUT_FILE as "secs kib"; the peak is 0 without /usr/bin/time.
run_timed() {
    local out=$1 start end
    shift
    start=$EPOCHREALTIME
    if [ $have_time = 1 ]; then
        /usr/bin/time -f "%M" -o "$out.mem" "$@" >/dev/null 2>&1 </dev/null
    else
        echo 0 >"$out.mem"
        "$@" >/dev/null 2>&1 </dev/null
    fi
    end=$EPOCHREALTIME
    echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }') $(tail -1 "$out.mem")" >"$out"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# timed COMMAND...: wall seconds of COMMAND, to the microsecond.
timed() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 </dev/null
    awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.6f\n", e - s }'
}
