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

# need_program BUILD_DIR: $bin, the program built in BUILD_DIR; without it the script says so
# and ends.
need_program() {
    bin=$1/rudivezu
    if [ ! -x "$bin" ]; then
        echo "no $bin: build the program first (cmake --build $1 --target rudivezu)"
        exit 0
    fi
}

# need_tools TOOL...: the script ends, saying so, unless every TOOL is on PATH.
need_tools() {
    local tool
    for tool; do
        command -v "$tool" >/dev/null || { echo "$tool is needed (dosfstools, mtools)"; exit 0; }
    done
}

# make_work NAME: $work, a temporary directory of NAME removed when the script ends.
make_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/rudivezu-$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
}

cpu_model() { lscpu 2>/dev/null | sed -n 's/^Model name: *//p'; }
load_average() { uptime | sed 's/.*average: //'; }

# Paired runs that take turns, in $work: pairs_begin empties the record, pair_record FIRST SECOND
# adds one pair's wall times (the ratio: SECOND's over FIRST's), and pairs_summary NAME_WIDTH
# TIME_FORMAT NAME FIRST_LABEL SECOND_LABEL prints the medians, the median ratio with the lowest
# and highest, and the load.
pairs_heading() { echo "CPU: $(cpu_model); $runs paired runs each, taking turns"; }
pairs_begin() { : >"$work/first.times" && : >"$work/second.times" && : >"$work/ratios"; }
pair_record() {
    echo "$1" >>"$work/first.times"
    echo "$2" >>"$work/second.times"
    awk -v f="$1" -v s="$2" 'BEGIN { printf "%.6f\n", (f > 0 ? s / f : 0) }' >>"$work/ratios"
}
pairs_summary() {
    awk -v nw="$1" -v tf="$2" -v n="$3" -v fl="$4" -v sl="$5" -v f="$(median <"$work/first.times")" \
        -v s="$(median <"$work/second.times")" -v q="$(median <"$work/ratios")" \
        -v lo="$(sort -n "$work/ratios" | head -1)" -v hi="$(sort -n "$work/ratios" | tail -1)" \
        -v load="$(load_average)" 'BEGIN {
        printf "%-" nw "s %s %" tf "f s  %s %" tf "f s  ratio %4.2f [%4.2f-%4.2f]  load %s\n",
            n, fl, f, sl, s, q, lo, hi, load }'
}
