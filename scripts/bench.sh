#!/usr/bin/env bash
# Runs every benchmark executable; each prints its own figures against a baseline measured in the same run.
#   scripts/bench.sh [BUILD_DIR] [NAME]   runs only the benchmarks whose name holds NAME (or $L4_BENCH_ONLY)
# bench_slowplayer works on a slow player made of a loop device and FUSE mounts, so it needs root (it says
# why it skips otherwise); L4_BENCH_SCALE=0.1 runs it on a tenth of its files, in about a tenth of the time.
set -euo pipefail
dir=${1:-build-bench}
only=${2:-${L4_BENCH_ONLY:-}}
status=0
for b in "$dir"/bench/bench_*; do
    [ -x "$b" ] || continue
    case "$(basename "$b")" in *"$only"*) ;; *) continue ;; esac
    echo "== $(basename "$b")"
    "$b" || status=1
done
exit $status
