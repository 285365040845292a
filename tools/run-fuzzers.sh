#!/bin/sh
# Runs every fuzzer built in BUILD/fuzzers for SECONDS each, JOBS at a time. Each grows its own
# corpus in BUILD/corpus/NAME from the seeds in tests/fuzz/corpus/NAME; a crash leaves its input
# in BUILD/crashes/ and fails the run. Logs: BUILD/logs/NAME.log.
set -eu
build=${1:?usage: run-fuzzers.sh BUILD [SECONDS] [JOBS] [NAME...]}
seconds=${2:-30}
jobs=${3:-$(nproc)}
[ $# -gt 3 ] && shift 3 || set --
src=$(cd "$(dirname "$0")/.." && pwd)/tests/fuzz
mkdir -p "$build/corpus" "$build/crashes" "$build/logs"

run_one() {
    name=$1
    bin="$build/fuzzers/${name}_fuzz"
    corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    dict=""
    [ -f "$src/$name.dict" ] && dict="-dict=$src/$name.dict"
    # shellcheck disable=SC2086
    if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$build/crashes/$name-" $dict \
        "$corpus" "$src/corpus/$name" >"$build/logs/$name.log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$name.log")
        echo "ok      $name: $runs runs, corpus of $(ls "$corpus" | wc -l) inputs"
    else
        echo "FAILED  $name: see $build/logs/$name.log"
        tail -n 30 "$build/logs/$name.log"
        return 1
    fi
}

if [ $# -eq 0 ]; then
    set -- $(cd "$build/fuzzers" && ls | sed -n 's/_fuzz$//p')
fi
echo "fuzzing $# targets for ${seconds}s each, $jobs at a time"
failed=0
pids=""
running=0
for name in "$@"; do
    run_one "$name" &
    pids="$pids $!"
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        for pid in $pids; do wait "$pid" || failed=1; done
        pids=""
        running=0
    fi
done
for pid in $pids; do wait "$pid" || failed=1; done
exit $failed
