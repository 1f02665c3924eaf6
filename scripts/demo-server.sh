#!/usr/bin/env bash
# The demo's download server: builds a small system archive and update package and serves them on
# 127.0.0.1, where the demo's "Network/DownloadBaseUrl" points.
#
#   demo-server.sh [BUILD_DIR] [PORT]          build the files, then serve (until killed)
#   demo-server.sh --build-only [BUILD_DIR]    only build the files
#
# Files: BUILD_DIR/demo/server/download/Lirano4/LiranoAll.zip (a System tree, AUTOEXEC.BAT,
# BRIDGES and EFFECTS) and LiranoUpdate.l4 (a zip holding the folder LiranoUpdate).
set -euo pipefail

build_only=0
if [ "${1:-}" = "--build-only" ]; then
    build_only=1
    shift
fi
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
port=${2:-8765}
root=$build/demo/server
out=$root/download/Lirano4

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$out"

# Each file gets some incompressible bytes: the program takes a download of 10000 bytes or less
# for an error page.
python3 - "$stage" <<'PY'
import os, sys
stage = sys.argv[1]
def put(rel, data):
    path = os.path.join(stage, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
rnd = lambda n: os.urandom(n)
put("all/System/Lirano/Lirano.exe", b"LIRANO4 demo system\n" + rnd(8000))
put("all/System/GuiProc/GuiProc.exe", b"LIRANO4 demo interface\n" + rnd(8000))
put("all/System/Lirano/data.fastDB", b"")
put("all/System/Playlist/Demo.pls", b"[playlist]\r\n")
put("all/AUTOEXEC.BAT", b"@ECHO OFF\r\nSYSTEM\\LIRANO\\LIRANO.EXE\r\n")
put("all/BRIDGES/Bridge01.mp3", rnd(2000))
put("all/EFFECTS/Applause.wav", rnd(2000))
put("update/LiranoUpdate/Update.bin", b"LIRANO4 demo update\n" + rnd(12000))
put("update/LiranoUpdate/ReadMe.txt", b"Demo update package\r\n")
PY

rm -f "$out/LiranoAll.zip" "$out/LiranoUpdate.l4"
(cd "$stage/all" && python3 -m zipfile -c "$out/LiranoAll.zip" System AUTOEXEC.BAT BRIDGES EFFECTS)
(cd "$stage/update" && python3 -m zipfile -c "$out/LiranoUpdate.l4" LiranoUpdate)
# Gone before the server takes this process over with exec: no trap runs after that.
rm -rf "$stage"
trap - EXIT
echo "demo-server: files in $out"

[ "$build_only" -eq 1 ] && exit 0
echo "demo-server: serving http://127.0.0.1:$port"
exec python3 -m http.server --bind 127.0.0.1 --directory "$root" "$port"
