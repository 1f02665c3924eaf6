#ifndef MOUNTTABLE_H
#define MOUNTTABLE_H

#include <QString>

// Which volume a folder is on, from the system's mount table, and whether a drive path is the
// player's own volume before anything on it is moved, removed or erased. A folder named LIRANO4
// is not enough: it may be a folder of the system's disk, or a bind mount of one.
namespace MountTable {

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

// The volume that holds `path` (the innermost mount containing it).
Mount mountOf(const QString &path);

// The demo's and the tests' player is a plain folder named LIRANO4, accepted through the setting
// "Device/SimulatedVolume": true for any such folder, or a list of the folders that are.
bool isSimulatedPlayer(const QString &folder);

// What the mount table says of a drive path.
struct DriveVolume
{
    enum Refusal {
        NotRefused,
        NotThePlayer, // the system's root or home volume, a link, or a place no volume shows
        PlainFolder // a folder of some disk (a plain folder, a bind mount of one)
    };
    bool ok = false;
    // The simulated player (isSimulatedPlayer); `mount` may then be invalid.
    bool simulated = false;
    Refusal refusal = NotRefused;
    QString reason; // why it was refused, for the log and the tool
    QString folder; // the drive's folder, canonical
    Mount mount; // the volume mounted at `folder` (or holding it)
};

// Whether `drivePath` is a volume of its own that may be changed: a mount point showing a whole
// volume, neither the system's root nor the home folder's, or the simulated player.
DriveVolume volumeOfDrive(const QString &drivePath);

} // namespace MountTable

#endif // MOUNTTABLE_H
