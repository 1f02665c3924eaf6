#ifndef VOLUMECHECK_H
#define VOLUMECHECK_H

#include "device/mounttable.h"

#include <QString>

// Makes sure a drive path is the player's own volume before anything erases it: beyond what every
// change of the player asks (MountTable::volumeOfDrive), the volume must be mounted once, on a
// disk device, labelled LIRANO4.
class VolumeCheck
{
public:
    using Mount = MountTable::Mount;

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

    // Volume label of a device node, or an empty string when it cannot be read.
    static QString labelOf(const QString &device);
    // Checks `drivePath` and tells what may be erased.
    static Target formatTarget(const QString &drivePath);
};

#endif // VOLUMECHECK_H
