#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build (LT_FUZZ=ON).
#
#   cmake/run-fuzzers.sh <build dir> [target ...]
#
# Every target of <build dir>/fuzzers.list runs, or only the ones named.
#   FUZZ_SECONDS  time per target (default 60)
#   FUZZ_RUNS     a number of runs per target instead of a time
#   FUZZ_JOBS     targets run at once (default 1); the reports come in the
#                 list's order whatever order the targets end in
# A target starts from its seed corpus in the tree, which it never changes,
# and from what earlier runs found in <build dir>/corpus/<target>/, where it
# keeps the new inputs that reach new code. A crash, a sanitizer report, a
# leak, an input that runs longer than 10 seconds or one that takes more than
# 2 GiB is saved in <build dir>/crashes/<target>/ and makes the script fail
# once every chosen target has run. The whole output of a target is in
# <build dir>/logs/<target>.log; the script prints its last figures.
set -uo pipefail

build=${1:?usage: run-fuzzers.sh <build dir> [target ...]}
shift
list="$build/fuzzers.list"
if [ ! -f "$list" ]; then
    echo "run-fuzzers: $list is missing: configure $build with -DLT_FUZZ=ON" >&2
    exit 2
fi
seconds=${FUZZ_SECONDS:-60}
runs=${FUZZ_RUNS:-}

wanted() {
    [ $# -eq 1 ] && return 0
    local name=$1 w
    shift
    for w in "$@"; do
        [ "$w" = "$name" ] && return 0
    done
    return 1
}

jobs=${FUZZ_JOBS:-1}
chosen=()
while IFS=$'\t' read -r name bin seeds dict; do
    [ -n "$name" ] || continue
    wanted "$name" "$@" || continue
    chosen+=("$name"$'\t'"$bin"$'\t'"$seeds"$'\t'"$dict")
done <"$list"

# One target's run; its exit status goes to <log>.rc.
run_one() {
    local name=$1 bin=$2 seeds=$3 dict=$4
    local work="$build/corpus/$name" crashes="$build/crashes/$name" log="$build/logs/$name.log"
    mkdir -p "$work" "$crashes" "$(dirname "$log")"
    local args=(-timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1
                "-artifact_prefix=$crashes/")
    if [ -n "$runs" ]; then
        args+=("-runs=$runs")
    else
        args+=("-max_total_time=$seconds")
    fi
    [ -n "$dict" ] && args+=("-dict=$dict")
    "$bin" "${args[@]}" "$work" "$seeds" >"$log" 2>&1
    echo $? >"$log.rc"
}

running=0
for entry in "${chosen[@]}"; do
    IFS=$'\t' read -r name bin seeds dict <<<"$entry"
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
    rm -f "$build/logs/$name.log.rc"
    run_one "$name" "$bin" "$seeds" "$dict" &
    running=$((running + 1))
done
wait

failed=()
ran=0
for entry in "${chosen[@]}"; do
    IFS=$'\t' read -r name bin seeds dict <<<"$entry"
    ran=$((ran + 1))
    crashes="$build/crashes/$name"
    log="$build/logs/$name.log"
    if [ -n "$runs" ]; then what="$runs runs"; else what="$seconds s"; fi
    echo "== $name ($what)"
    rc=$(cat "$log.rc" 2>/dev/null || echo 125)
    # The last status line (runs, coverage, features, corpus) and the run count.
    grep -E '^#[0-9]+' "$log" | tail -n 1
    grep -E '^stat::number_of_executed_units' "$log"
    if [ "$rc" -ne 0 ]; then
        echo "!! $name failed (exit $rc); the report, from $log:"
        grep -n -m 1 -E '^==[0-9]+==|ERROR: libFuzzer|runtime error' "$log" >/dev/null &&
            sed -n "$(grep -n -m 1 -E '^==[0-9]+==|ERROR: libFuzzer|runtime error' "$log" | cut -d: -f1),+60p" "$log"
        ls -1 "$crashes"
        failed+=("$name")
    fi
done

if [ $ran -eq 0 ]; then
    echo "run-fuzzers: no target ran (chosen: ${*:-all})" >&2
    exit 2
fi
if [ ${#failed[@]} -gt 0 ]; then
    echo "run-fuzzers: failed: ${failed[*]}" >&2
    exit 1
fi
echo "run-fuzzers: $ran target(s) ran without a finding"
