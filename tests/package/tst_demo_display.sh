#!/usr/bin/env bash
# make demo on a machine without a display: the demo starts itself under xvfb-run -a (a stand-in
# here records the call), and says so; without xvfb-run it says what to install.
#
#   tst_demo_display.sh DEMO_SCRIPT
set -euo pipefail
demo=$(realpath "${1:?the demo script}")
fail() { echo "FAIL: $*"; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin"
cat > "$root/bin/xvfb-run" <<'STUB'
#!/bin/sh
printf '%s\n' "$@" > "$XVFB_CALL"
STUB
chmod +x "$root/bin/xvfb-run"

# A build folder that does not exist: the script must not get as far as needing one.
export XVFB_CALL="$root/call"
said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u L4_DEMO_UNDER_XVFB PATH="$root/bin:/usr/bin:/bin" \
    "$demo" "$root/no-build" 2>&1) || fail "the demo under the virtual display failed: $said"
[ -f "$root/call" ] || fail "xvfb-run was not started: $said"
expected=$(printf '%s\n' -a "$demo" "$root/no-build")
[ "$(cat "$root/call")" = "$expected" ] || fail "xvfb-run got: $(cat "$root/call")"
grep -q "virtual display" <<<"$said" || fail "the demo did not say it starts a virtual display: $said"

# Without xvfb-run it stops and says what to do.
rm -f "$root/call" "$root/bin/xvfb-run"
for tool in dirname python3; do ln -s "$(command -v "$tool")" "$root/bin/$tool"; done
if said=$(env -u DISPLAY -u WAYLAND_DISPLAY PATH="$root/bin" /bin/bash "$demo" "$root/no-build" 2>&1); then
    fail "the demo went on without a display"
fi
grep -q "Install xvfb" <<<"$said" || fail "no advice without xvfb-run: $said"
echo "PASS"
