#!/usr/bin/env bash
# Renders the main window on every page it can reach, offscreen, into BUILD_DIR/screenshots/.
# Usage: scripts/screenshots.sh BUILD_DIR [it en de]
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${1:-build}"
shift || true
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
BIN="$BUILD_DIR/bin/l4_screenshots"
if [ ! -x "$BIN" ]; then
    cmake --build "$BUILD_DIR" --target l4_screenshots
fi
OUT="$BUILD_DIR/screenshots"
mkdir -p "$OUT"

# A home of its own keeps the simulated player's settings away from the user's and the tests'.
SHOT_HOME="$(mktemp -d)"
trap 'rm -rf "$SHOT_HOME"' EXIT
HOME="$SHOT_HOME" QT_QPA_PLATFORM=offscreen "$BIN" "$OUT" "${@:-it}"
echo "Screenshots in $OUT"
