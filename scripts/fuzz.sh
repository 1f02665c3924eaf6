#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS (default 60) on its seed
# corpus and its regression inputs. The targets run side by side, FUZZ_JOBS at a time (default: the
# number of cores). A fault leaves its input in build-fuzz/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B $dir -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON >/dev/null
cmake --build $dir -j "$(nproc)" --target fuzz_all

run_one() {
    local f=$1 name corpus
    name=$(basename "$f")
    corpus=$dir/corpus/$name
    mkdir -p "$corpus"
    for seeds in fuzz/corpus/$name fuzz/regressions/$name; do
        [ -d "$seeds" ] && find "$seeds" -maxdepth 1 -type f ! -name '*.py' -exec cp -n {} "$corpus"/ \;
    done
    if "$f" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=$dir/$name- \
        "$corpus" >$dir/$name.log 2>&1; then
        echo "$name: clean for ${secs}s ($(grep -o 'stat::number_of_executed_units: [0-9]*' $dir/$name.log | grep -o '[0-9]*$' || echo '?') runs)"
    else
        echo "$name: FOUND A FAULT, see $dir/$name.log"
        grep -E 'ERROR|SUMMARY|Test unit written' $dir/$name.log | head -5
        return 1
    fi
}

status=0
pids=()
for f in $dir/fuzz/fuzz_*; do
    [ -f "$f" ] && [ -x "$f" ] || continue
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
    run_one "$f" &
    pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
