#!/usr/bin/env bash
# Erases the player's volume, formats it exFAT labelled LIRANO4 and mounts it again.
#
#   format-lirano4.sh DEVICE MOUNTPOINT
#
# Lirano4Manager runs it on Linux (setting "Device/FormatProgram") with the device node and the
# mount point of the player's volume. It refuses anything that is not a block device labelled
# LIRANO4 and mounted exactly there and nowhere else, and never touches the volume of / or of the
# home folder. On a desktop (not root, udisks present) the volume is unmounted, formatted and
# mounted through udisks; otherwise with umount, mkfs.exfat and mount (mount.exfat-fuse when the
# volume was a FUSE mount).
set -euo pipefail

LABEL=LIRANO4

die() {
    echo "format-lirano4: $*" >&2
    exit 1
}

[ $# -eq 2 ] || die "usage: format-lirano4.sh DEVICE MOUNTPOINT"
dev=$1
mnt=$2

[ -b "$dev" ] || die "$dev is not a block device"
dev=$(realpath -e -- "$dev")
mnt=$(realpath -e -- "$mnt" 2>/dev/null) || die "$2 does not exist"
[ "$mnt" != "/" ] || die "refusing to erase the root volume"

source=$(findmnt -n -o SOURCE --mountpoint "$mnt" | tail -n 1 || true)
[ -n "$source" ] || die "$mnt is not a mount point"
[ -b "$source" ] && source=$(realpath -e -- "$source")
[ "$source" = "$dev" ] || die "$mnt is mounted from $source, not from $dev"

# Mounted here and nowhere else: erasing a disk that another mount still shows would wreck it.
mounts=$(findmnt -n -o TARGET --source "$dev" | wc -l)
[ "$mounts" -eq 1 ] || die "$dev is mounted at more than one place"

# Only the player's own disk: it is labelled LIRANO4.
blkid=$(command -v blkid || echo /sbin/blkid)
label=$("$blkid" -s LABEL -o value -- "$dev" 2>/dev/null || lsblk -no LABEL -- "$dev" 2>/dev/null || true)
label=$(printf '%s' "$label" | head -n 1)
[ "${label^^}" = "$LABEL" ] || die "$dev is labelled '$label', not $LABEL"

for guarded in / "${HOME:-/root}"; do
    other=$(findmnt -n -o SOURCE --target "$guarded" | tail -n 1 || true)
    [ -b "$other" ] && other=$(realpath -e -- "$other")
    [ "$other" != "$dev" ] || die "refusing to erase the volume of $guarded"
done

fstype=$(findmnt -n -o FSTYPE --mountpoint "$mnt" | tail -n 1)

# Desktop: udisks mounts removable volumes under /media or /run/media and lets the user format them.
if [ "$(id -u)" -ne 0 ] && command -v udisksctl >/dev/null 2>&1 && command -v gdbus >/dev/null 2>&1; then
    object=/org/freedesktop/UDisks2/block_devices/$(basename "$dev")
    udisksctl unmount --no-user-interaction -b "$dev" || die "cannot unmount $mnt"
    if ! gdbus call --system --dest org.freedesktop.UDisks2 --object-path "$object" \
        --method org.freedesktop.UDisks2.Block.Format exfat "{'label': <'$LABEL'>}" >/dev/null; then
        udisksctl mount -b "$dev" >/dev/null 2>&1 || true
        die "formatting $dev failed"
    fi
    udisksctl mount -b "$dev" || die "formatted, but cannot mount $dev again"
    exit 0
fi

# Without udisks only root can unmount and format: say what is missing for a desktop user.
if [ "$(id -u)" -ne 0 ]; then
    missing=""
    command -v udisksctl >/dev/null 2>&1 || missing="udisksctl (package udisks2)"
    command -v gdbus >/dev/null 2>&1 || missing="${missing:+$missing and }gdbus (package libglib2.0-bin)"
    die "erasing $dev as a user needs ${missing:-udisks}; install it, or run this helper as root"
fi

mkfs=$(command -v mkfs.exfat || echo /usr/sbin/mkfs.exfat)
[ -x "$mkfs" ] || die "mkfs.exfat is not installed (package exfatprogs)"

remount() {
    mkdir -p "$mnt"
    if [ "$fstype" = "fuseblk" ]; then
        command -v mount.exfat-fuse >/dev/null 2>&1 ||
            die "formatted, but mount.exfat-fuse (package exfat-fuse) is missing to mount $dev again"
        mount.exfat-fuse "$dev" "$mnt"
    else
        mount -t exfat "$dev" "$mnt"
    fi
}

umount "$mnt" || die "cannot unmount $mnt"
if ! "$mkfs" -L "$LABEL" "$dev"; then
    remount || true
    die "mkfs.exfat failed on $dev"
fi
remount || die "formatted, but cannot mount $dev at $mnt again"
