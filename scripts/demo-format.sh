#!/usr/bin/env bash
# "Formatting" for the demo: empties the simulated player folder; no disk is touched.
#
#   demo-format.sh - FOLDER
#
# The demo sets "Device/FormatProgram" to this script and "Device/SimulatedVolume" to true; the
# program then passes "-" (no device) and the simulated volume folder, which must be named LIRANO4.
set -euo pipefail

die() {
    echo "demo-format: $*" >&2
    exit 1
}

[ $# -eq 2 ] && [ "$1" = "-" ] || die "usage: demo-format.sh - FOLDER"
folder=$(realpath -e -- "$2" 2>/dev/null) || die "$2 does not exist"
[ -d "$folder" ] || die "$folder is not a folder"
name=$(basename "$folder")
[ "${name^^}" = "LIRANO4" ] || die "$folder is not a simulated LIRANO4 volume"

find "$folder" -mindepth 1 -delete
echo "demo-format: emptied $folder"
