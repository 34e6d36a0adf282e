#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/*_fuzz.cpp) with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every target for the given time, all at once on the cores there
# are, and prints a table of target, executions, executions per second and findings.
#
#   tools/fuzz.sh [SECONDS] [TARGET...]     default: 600 seconds, every target
#
# Findings (crash-*, timeout-*, leak-*, oom-* inputs) and the corpus that each run grows are kept in
# fuzz/findings/<target>/ (ignored by git) or in FUZZ_WORK_DIR. A finding, once mended, belongs in
# fuzz/regressions/<target>/, where the normal test suite feeds it through the same checks.
# A target may ask for longer inputs than the 2048 bytes that suit the rest, and give libFuzzer a
# dictionary of the words its inputs hold: lines max_len=N and dict=FILE (beside it) in
# fuzz/<target>.options.
# The build goes to build-fuzz/ (or FUZZ_BUILD_DIR). The fuzz build is never part of ./run test.
# Exit status: 0 when no target found anything, 1 when one did, 2 when the build failed.
set -euo pipefail

seconds=${1:-600}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
work=${FUZZ_WORK_DIR:-$root/fuzz/findings}

# clang and its fuzzer runtime: installed with apt-get when they are missing and we may.
fuzzer_links() {
    local dir
    dir=$(mktemp -d)
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
        >"$dir/t.cpp"
    clang++ -fsanitize=fuzzer,address,undefined "$dir/t.cpp" -o "$dir/t" >/dev/null 2>&1
    local ok=$?
    rm -rf "$dir"
    return $ok
}
if ! command -v clang++ >/dev/null || ! fuzzer_links; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-dev ||
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-14-dev ||
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang
    fi
    if ! command -v clang++ >/dev/null || ! fuzzer_links; then
        echo "fuzz.sh: clang with -fsanitize=fuzzer is needed (apt-get install clang)" >&2
        exit 2
    fi
fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRUDIVEZU_FUZZ=ON -DRUDIVEZU_TESTS=OFF >/dev/null || exit 2
cmake --build "$build" -j"$(nproc)" --target fuzz_targets >/dev/null || exit 2

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for src in "$root"/fuzz/*_fuzz.cpp; do
        name=$(basename "$src" .cpp)
        targets+=("${name%_fuzz}")
    done
fi

# One process per target, as many at once as there are cores.
cores=$(nproc)
pids=()
for t in "${targets[@]}"; do
    dir="$work/$t"
    mkdir -p "$dir/corpus"
    while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do
        wait -n || true
    done
    max_len=$(sed -n 's/^max_len=//p' "$root/fuzz/$t.options" 2>/dev/null)
    dict=$(sed -n 's/^dict=//p' "$root/fuzz/$t.options" 2>/dev/null)
    "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        ${dict:+-dict="$root/fuzz/$dict"} -max_len="${max_len:-2048}" -print_final_stats=1 -artifact_prefix="$dir/" \
        "$dir/corpus" "$root/fuzz/corpus/$t" >"$dir/log" 2>&1 &
    pids+=($!)
done
for pid in "${pids[@]}"; do
    wait "$pid" || true
done

found=0
printf '%-12s %14s %12s %9s\n' target executions 'execs/s' findings
for t in "${targets[@]}"; do
    dir="$work/$t"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
    if [ -z "$execs" ]; then # ended by a finding: the last status line counts
        execs=$(grep -o '^#[0-9]*' "$dir/log" | tail -1 | tr -d '#')
    fi
    findings=$(find "$dir" -maxdepth 1 -type f \
        \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' -o -name 'oom-*' \) | wc -l)
    found=$((found + findings))
    printf '%-12s %14s %12s %9s\n' "$t" "${execs:-?}" "${rate:-?}" "$findings"
done
echo "logs, corpora and findings: $work"
[ "$found" -eq 0 ]
