#!/usr/bin/env bash
# Runs every benchmark executable; each prints its own figures against a baseline measured in the same run.
set -euo pipefail
dir=${1:-build-bench}
status=0
for b in "$dir"/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" || status=1
done
exit $status
