#!/usr/bin/env bash
# Starts Lirano4Manager on a simulated player, with settings and log of its own (your real settings
# are not touched) and a small download server on 127.0.0.1 for the update procedures.
#
#   scripts/demo.sh BUILD_DIR        (normally through `make demo`; without a display it starts
#                                     itself under a virtual one, xvfb-run -a)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${1:-build}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
APP="$BUILD_DIR/bin/Lirano4Manager"
DEMO="$BUILD_DIR/demo"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # make demo has installed xvfb by now (scripts/install-deps.sh): the demo starts on a virtual
    # display of its own.
    if command -v xvfb-run >/dev/null 2>&1 && [ -z "${L4_DEMO_UNDER_XVFB:-}" ]; then
        echo "No display here (DISPLAY and WAYLAND_DISPLAY are unset): starting the demo on a virtual display (xvfb-run -a)." >&2
        export L4_DEMO_UNDER_XVFB=1
        exec xvfb-run -a "$0" "$@"
    fi
    echo "The demo opens a window, and there is no display here (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
    echo "Install xvfb (scripts/install-deps.sh) and run make demo again: it then starts on a virtual display." >&2
    exit 1
fi
if [ ! -x "$APP" ]; then
    echo "$APP is missing: build first (make build)." >&2
    exit 1
fi

python3 "$ROOT/scripts/make-demo-volume.py" "$DEMO/volumes"

# A free port on the loopback interface for the download server.
PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

# Settings of the demo alone: XDG_CONFIG_HOME moves the settings store, XDG_DATA_HOME the log.
CONFIG="$DEMO/config"
mkdir -p "$CONFIG/Travox" "$DEMO/data"
SETTINGS="$CONFIG/Travox/Lirano4Manager.conf"
LANGUAGE_LINE=""
if [ -f "$SETTINGS" ]; then
    LANGUAGE_LINE="$(grep -m1 '^Language=' "$SETTINGS" || true)"
fi
{
    if [ -n "$LANGUAGE_LINE" ]; then
        echo "[Application]"
        echo "$LANGUAGE_LINE"
        echo
    fi
    echo "[Device]"
    echo "VolumesRoot=$DEMO/volumes"
    echo "FormatProgram=$ROOT/scripts/demo-format.sh"
    echo "SimulatedVolume=true"
    echo
    echo "[Network]"
    echo "DownloadBaseUrl=http://127.0.0.1:$PORT"
} >"$SETTINGS"

SERVER_PID=""
cleanup() {
    if [ -n "$SERVER_PID" ]; then
        kill "$SERVER_PID" 2>/dev/null || true
        wait "$SERVER_PID" 2>/dev/null || true
    fi
}
trap cleanup EXIT
if [ -x "$ROOT/scripts/demo-server.sh" ]; then
    "$ROOT/scripts/demo-server.sh" "$BUILD_DIR" "$PORT" >"$DEMO/server.log" 2>&1 &
    SERVER_PID=$!
fi

echo "Simulated player: $DEMO/volumes/LIRANO4"
echo "Settings: $SETTINGS   Log: $DEMO/data/Lirano4Manager/"
echo "Unplug the player: mv '$DEMO/volumes/LIRANO4' '$DEMO/volumes/unplugged' (and back to plug it in)."
XDG_CONFIG_HOME="$CONFIG" XDG_DATA_HOME="$DEMO/data" "$APP"
