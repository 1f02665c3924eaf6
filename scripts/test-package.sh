#!/usr/bin/env bash
# Builds the .deb from a finished build tree, unpacks it into a temporary root with dpkg-deb -x and
# checks the installed tree: the files are where a Debian system expects them, `lirano4 --version`
# runs, and the app starts offscreen and writes its day's log.
set -euo pipefail
build=${1:?build directory}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

(cd "$build" && cpack -G DEB >"$root/cpack.log" 2>&1) || { cat "$root/cpack.log"; exit 1; }
deb=$(ls -t "$build"/package/lirano4manager_*.deb | head -n 1)
echo "package: $deb"
# Read the control data once: grep -q ending a pipe early would make dpkg-deb fail under pipefail.
info=$(dpkg-deb --info "$deb")
grep -E 'Package|Version|Depends' <<<"$info"
grep -q 'Depends:.*unar' <<<"$info" || { echo "the package must depend on unar"; exit 1; }
dpkg-deb -x "$deb" "$root/tree"

for f in usr/bin/Lirano4Manager usr/bin/lirano4 usr/share/applications/lirano4manager.desktop \
         usr/share/icons/hicolor/48x48/apps/lirano4manager.png \
         usr/libexec/lirano4manager/format-lirano4; do
    [ -e "$root/tree/$f" ] || { echo "missing from the package: $f"; exit 1; }
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/tree/usr/share/applications/lirano4manager.desktop"
fi

version=$("$root/tree/usr/bin/lirano4" --version)
echo "$version"
[[ "$version" == "lirano4 3.1"* ]] || { echo "unexpected version: $version"; exit 1; }

# Start the installed app with a private home so nothing of the machine's settings is touched;
# it must still be running after a few seconds (no crash at start-up) and have written its log.
export HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" XDG_DATA_HOME="$root/home/.local/share"
mkdir -p "$HOME"
set +e
QT_QPA_PLATFORM=offscreen timeout 4 "$root/tree/usr/bin/Lirano4Manager" >"$root/app.out" 2>&1
rc=$?
set -e
if [ $rc -ne 124 ]; then
    echo "the installed app ended early with status $rc:"; cat "$root/app.out"; exit 1
fi
log=$(find "$HOME" -name 'log_*.txt' | head -n 1)
[ -n "$log" ] || { echo "the installed app wrote no log"; exit 1; }
grep -q 'START LOGGING SESSION L4T' "$log" || { echo "the log lacks the start banner"; cat "$log"; exit 1; }
echo "installed tree works"
