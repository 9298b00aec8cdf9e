#!/usr/bin/env bash
# Builds the fuzz targets with clang (build-fuzz) and runs them.
#   bash scripts/fuzz.sh TARGET [SECONDS] [JOBS]   one target: qvx|ini|manifest|radio|logfile|logimage
#   bash scripts/fuzz.sh all [SECONDS] [JOBS]      every target at once, each in its own process
# JOBS above 1 runs a target with libFuzzer's -fork=JOBS (that many worker processes sharing one
# corpus); "all" with JOBS 1 is one process per target, all six in parallel. New inputs go to
# build-fuzz/corpus/TARGET, crashes to build-fuzz/artifacts/TARGET/, the log of a run to
# build-fuzz/logs/TARGET.log; the kept corpus fuzz/corpus/TARGET seeds the run. Copy a crash
# input into the kept corpus once it is fixed (the test suite replays it), and merge what is worth
# keeping with -merge=1.
#
# The fuzz build scales the operation log down (QUORVANE_FUZZ_LOG_GEOMETRY: 16 records a
# cluster), so a log target's input that claims a full log stays cheap.
set -euo pipefail
cd "$(dirname "$0")/.."
targets="qvx ini manifest radio logfile logimage"
target=${1:?usage: scripts/fuzz.sh TARGET|all [SECONDS] [JOBS]}
seconds=${2:-180}
jobs=${3:-1}
case "$jobs" in '' | *[!0-9]* | 0) echo "JOBS must be a positive number" >&2; exit 2 ;; esac

max_len() {
    case "$1" in
        qvx) echo 100000 ;;     # above a full DMR type 3 catalogue: 1024 + 32768 + 33792 bytes
        ini) echo 65536 ;;
        manifest) echo 16384 ;;
        radio) echo 200000 ;;   # index, table, catalogue and audio blocks of a small radio
        logfile) echo 65536 ;;  # a few days of a log file
        logimage) echo 200000 ;; # index, table and a few hundred records
        *) return 1 ;;
    esac
}

if [ "$target" = all ]; then
    run=$targets
else
    max_len "$target" > /dev/null || { echo "unknown target $target" >&2; exit 2; }
    run=$target
fi

if [ ! -f build-fuzz/build.ninja ]; then
    CXX=clang++ CC=clang cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
build_targets=()
for t in $run; do build_targets+=("${t}_fuzz"); done
cmake --build build-fuzz -j2 --target "${build_targets[@]}"

# The allocation stacks ASan records for every malloc are most of the cost of a small input;
# a crash still gets its full stack.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=2}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

one() {
    local t=$1
    mkdir -p "build-fuzz/corpus/$t" "build-fuzz/artifacts/$t" build-fuzz/logs
    local parallel=()
    [ "$jobs" -gt 1 ] && parallel=(-fork="$jobs" -ignore_crashes=1)
    "build-fuzz/bin/${t}_fuzz" "build-fuzz/corpus/$t" "fuzz/corpus/$t" \
        -max_len="$(max_len "$t")" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="build-fuzz/artifacts/$t/" -print_final_stats=1 "${parallel[@]}"
}

if [ "$target" != all ]; then
    one "$target"
    exit
fi

# Each target's CPU time is kept beside its log: on a busy machine a process gets only part of a
# core, and executions per CPU second say what a quiet machine would give.
timed() {
    local t=$1 TIMEFORMAT='%U %S'
    { time one "$t" > "build-fuzz/logs/$t.log" 2>&1; } 2> "build-fuzz/logs/$t.cpu"
}

mkdir -p build-fuzz/logs
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
pids=()
for t in $run; do
    timed "$t" &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
final_stat() { grep -ho "stat::$1: *[0-9]*" "build-fuzz/logs/$2.log" | tail -1 | grep -o '[0-9]*$' || true; }
for t in $run; do
    rate=$(final_stat average_exec_per_sec "$t")
    units=$(final_stat number_of_executed_units "$t")
    per_cpu=$(awk -v u="${units:-0}" '{ c = $1 + $2; if (c > 0 && u > 0) printf "%d", u / c; }' \
        "build-fuzz/logs/$t.cpu" 2> /dev/null || true)
    crashes=$(find "build-fuzz/artifacts/$t" -type f | wc -l)
    echo "$t: ${rate:-?} execs/s, ${per_cpu:-?} per CPU second," \
        "$crashes crash input(s) in build-fuzz/artifacts/$t"
done
exit $status
