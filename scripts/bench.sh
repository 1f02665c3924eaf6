#!/usr/bin/env bash
# Runs every benchmark executable; each prints its own figures against a baseline measured in the same run.
#   scripts/bench.sh [BUILD_DIR] [NAME]   runs only the benchmarks whose name holds NAME (or $L4_BENCH_ONLY)
# bench_slowplayer works on a slow player made of a loop device and FUSE mounts, so it needs root (it says
# why it skips otherwise); L4_BENCH_SCALE=0.1 runs it on a tenth of its files, in about a tenth of the time.
#
# A benchmark states each figure of the summary as a line "ROW|figure|ours|baseline|ratio|goal|met" on its
# standard output; those lines are collected and printed at the end as one table, everything else is shown as
# it comes.
set -euo pipefail
dir=${1:-build-bench}
only=${2:-${L4_BENCH_ONLY:-}}
status=0
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
for b in "$dir"/bench/bench_*; do
    [ -x "$b" ] || continue
    name=$(basename "$b")
    case "$name" in *"$only"*) ;; *) continue ;; esac
    echo "== $name"
    set +e
    "$b" | while IFS= read -r line || [ -n "$line" ]; do
        case "$line" in
        ROW\|*) printf '%s\n' "${line#ROW|}" >>"$rows" ;;
        *) printf '%s\n' "$line" ;;
        esac
    done
    rc=${PIPESTATUS[0]}
    set -e
    if [ "$rc" -ne 0 ]; then
        echo "== $name failed (exit status $rc)"
        status=1
    fi
done

if [ -s "$rows" ]; then
    echo
    awk -F'|' '
        BEGIN { n = 0; split("figure|ours|baseline|ratio|goal|met", head, "|")
                for (c = 1; c <= 6; ++c) { cell[0, c] = head[c]; w[c] = length(head[c]) } }
        { ++n; for (c = 1; c <= 6; ++c) { v = (c <= NF ? $c : "-"); cell[n, c] = v
                                          if (length(v) > w[c]) w[c] = length(v) } }
        function line(r,   c, out) {
            out = ""
            for (c = 1; c <= 6; ++c) out = out (c > 1 ? " | " : "") sprintf("%-" w[c] "s", cell[r, c])
            sub(/ +$/, "", out); print out
        }
        END {
            line(0)
            rule = ""
            for (c = 1; c <= 6; ++c) { dash = sprintf("%" w[c] "s", ""); gsub(/ /, "-", dash)
                                       rule = rule (c > 1 ? "-|-" : "") dash }
            print rule
            for (r = 1; r <= n; ++r) line(r)
        }' "$rows"
fi
exit $status
