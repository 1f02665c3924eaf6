#!/usr/bin/env bash
# The full series of pulled plugs (tests/faults_cut with L4_CUT_SERIES=full): over a thousand cuts
# of the drop, the optimizer run, the restore, the tag, the update, the undo and the reinstallation,
# each share of the series on devices of its own, side by side. Prints the table of the README
# (operation, cuts, songs lost, songs damaged, runs not recovered, cuts the file system could not
# repair) and keeps every share's log, with each broken promise and the cut that showed it, in
# BUILD/cut-series/.
#
#   scripts/cut-series.sh [BUILD_DIR] [SHARES]       (root; L4_CUT_SEED, L4_CUT_ONLY as the test)
set -euo pipefail
build=${1:-build}
shares=${2:-4}
bin="$(cd "$build" && pwd)/bin"
logs="$build/cut-series"
rm -rf "$logs"
mkdir -p "$logs"
start=$(date +%s)
pids=()
for ((i = 0; i < shares; i++)); do
    # A home of its own each: the in-process cases keep the app's settings there.
    mkdir -p "$logs/home-$i"
    (cd "$logs" && L4_CUT_SERIES=full L4_CUT_SHARD="$i/$shares" QT_QPA_PLATFORM=offscreen \
        L4_BIN_DIR="$bin" HOME="$PWD/home-$i" XDG_CONFIG_HOME="$PWD/config-$i" \
        XDG_DATA_HOME="$PWD/data-$i" XDG_CACHE_HOME="$PWD/cache-$i" \
        "$bin/tst_faults_cut" -maxwarnings 0 > "share-$i.log" 2>&1) &
    pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
echo "full cut series: $(( $(date +%s) - start )) s on $shares shares (logs in $logs)"
grep -h 'CUTS|' "$logs"/share-*.log | sed 's/.*CUTS|//' | awk -F'|' '
    { for (c = 2; c <= 9; c++) sum[$1, c] += $c
      if (!($1 in seen)) { order[n++] = $1; seen[$1] = 1 } }
    END {
        print "| operation | cuts | songs lost | songs damaged | runs not recovered | file system: songs lost | songs damaged | runs not recovered | not repaired by fsck |"
        print "|---|---|---|---|---|---|---|---|---|"
        for (i = 0; i < n; i++) { o = order[i]; line = "| " o
            for (c = 2; c <= 9; c++) { line = line " | " sum[o, c]; all[c] += sum[o, c] }
            print line " |" }
        line = "| all"; for (c = 2; c <= 9; c++) line = line " | " all[c]; print line " |"
    }'
echo "the program's faults, then the file system's (first 40 each):"
grep -hE "QWARN.*series\(([a-z]+)\) (\1, cut|the (uncut|golden|device))" "$logs"/share-*.log | sed 's/^QWARN  : //' | head -40 || true
grep -h "the file system's:" "$logs"/share-*.log | sed 's/^QWARN  : //' | cut -c1-400 | head -40 || true
exit $status
