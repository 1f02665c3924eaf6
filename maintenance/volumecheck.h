#ifndef VOLUMECHECK_H
#define VOLUMECHECK_H

#include <QString>

// Makes sure a drive path is the player's own volume before anything erases it: the path must be
// a mount point of its own, on a disk device that is neither the system's root nor the home
// volume, labelled LIRANO4.
class VolumeCheck
{
public:
    struct Mount
    {
        QString mountPoint; // where the volume is mounted (no trailing "/")
        QString device; // its device node, e.g. /dev/sdb1
        QString fsType;
        // The folder of the volume shown there: "/" unless it is a bind mount of a folder.
        QString root = QStringLiteral("/");
        // How many mount points show this device (more than one: bind mounts or a second mount).
        int timesMounted = 1;
        bool isValid() const { return !mountPoint.isEmpty(); }
    };

    // Why a path may not be erased, in the terms the user is told.
    enum Refusal {
        NotRefused,
        NotThePlayer, // another disk, the system's own, or no disk at all
        PlainFolder, // a folder of some disk (a plain folder, a bind mount of one)
        MountedTwice // the player's disk, but mounted at a second place too
    };

    struct Target
    {
        bool ok = false;
        // The simulated player of the demo (a plain folder; setting "Device/SimulatedVolume").
        bool simulated = false;
        QString device;
        QString mountPoint;
        QString label;
        QString reason; // why it was refused (for the log)
        Refusal refusal = NotRefused;
    };

    // The volume that holds `path` (the innermost mount containing it).
    static Mount mountOf(const QString &path);
    // Volume label of a device node, or an empty string when it cannot be read.
    static QString labelOf(const QString &device);
    // Checks `drivePath` and tells what may be erased.
    static Target formatTarget(const QString &drivePath);

private:
    // formatTarget for a drive path that is the mount point `m` (`folder`, canonical).
    static Target volumeTarget(const Mount &m, const QString &folder);
};

#endif // VOLUMECHECK_H
