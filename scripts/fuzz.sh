#!/usr/bin/env bash
# Builds the fuzz targets with clang (build-fuzz) and runs one of them single-process.
#   bash scripts/fuzz.sh qvx|ini|manifest|radio|logfile|logimage [SECONDS]
# New inputs go to build-fuzz/corpus/TARGET, crashes to build-fuzz/artifacts/TARGET/; the kept
# corpus fuzz/corpus/TARGET seeds the run. Copy a crash input into the kept corpus once it is
# fixed, and merge what is worth keeping with -merge=1.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh qvx|ini|manifest|radio|logfile|logimage [SECONDS]}
seconds=${2:-180}
case "$target" in
    qvx) max_len=100000 ;;     # above a full DMR type 3 catalogue: 1024 + 32768 + 33792 bytes
    ini) max_len=65536 ;;
    manifest) max_len=16384 ;;
    radio) max_len=200000 ;;   # index, table, catalogue and audio blocks of a small radio
    logfile) max_len=65536 ;;  # a few days of a log file
    logimage) max_len=200000 ;; # index, table and a few hundred records
    *) echo "unknown target $target" >&2; exit 2 ;;
esac
if [ ! -f build-fuzz/build.ninja ]; then
    CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
cmake --build build-fuzz -j2 --target "${target}_fuzz"
mkdir -p "build-fuzz/corpus/$target" "build-fuzz/artifacts/$target"
exec "build-fuzz/bin/${target}_fuzz" "build-fuzz/corpus/$target" "fuzz/corpus/$target" \
    -max_len="$max_len" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build-fuzz/artifacts/$target/" -print_final_stats=1
