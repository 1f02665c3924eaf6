#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the app need. Safe to run again.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools qt5-qmake
    libqt5svg5 qt5-image-formats-plugins
    clang lld libclang-rt-14-dev
    fonts-bebas-neue fonts-liberation fonts-dejavu-core fontconfig
    exfatprogs exfat-fuse fuse3 util-linux e2fsprogs
    nbdkit libnbd-bin
    unar zip sqlite3 python3 python3-mutagen python3-mido
    qttranslations5-l10n
    xvfb xauth x11-utils
    imagemagick
    dpkg-dev file desktop-file-utils
    lintian appstream help2man man-db groff-base bash-completion python3-debian
)

if [ "$(uname -s)" = "Darwin" ]; then
    echo "On macOS install the tools with Homebrew:"
    echo "  brew install qt@5 cmake ninja unar sqlite"
    exit 0
fi

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
else
    SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
