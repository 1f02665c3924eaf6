#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS (default 60) on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${FUZZ_SECONDS:-60}
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B $dir -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON >/dev/null
cmake --build $dir -j "$(nproc)" --target fuzz_all
status=0
for f in $dir/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus=$dir/corpus/$name
    mkdir -p "$corpus"
    [ -d fuzz/corpus/$name ] && cp -n fuzz/corpus/$name/* "$corpus"/ 2>/dev/null || true
    [ -d fuzz/regressions/$name ] && cp -n fuzz/regressions/$name/* "$corpus"/ 2>/dev/null || true
    echo "== $name for ${secs}s"
    if ! "$f" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -artifact_prefix=$dir/ "$corpus" \
        >$dir/$name.log 2>&1; then
        echo "$name found a fault; see $dir/$name.log"; tail -30 $dir/$name.log; status=1
    fi
done
exit $status
