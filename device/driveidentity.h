#ifndef DRIVEIDENTITY_H
#define DRIVEIDENTITY_H

#include <QString>
#include <QtGlobal>

// The volume a drive path was on when an operation began. A player pulled out in the middle
// leaves either nothing or, where the system keeps its mount folder, an empty folder of the
// computer's own disk under the same path: comparing the device of the folder tells the player
// from that folder, so nothing is ever written beside the player or reported as done there.
class DriveIdentity
{
public:
    DriveIdentity() = default;
    explicit DriveIdentity(const QString &drivePath);
    // The volume of the nearest existing folder at or above `path`: the folder that stands for one
    // side of a copy whose folders are made as it goes. When the disk is pulled out, that folder
    // is gone or belongs to the disk below. Not valid when no folder above exists.
    static DriveIdentity ofNearestFolder(const QString &path);

    bool isValid() const { return m_valid; }
    QString drivePath() const { return m_path; }
    // The drive folder is still there and still on the volume it was on at the start.
    bool stillThere() const;
    // `path` exists and lies on the same volume.
    bool holds(const QString &path) const;

    // The volume holding `path` is mounted read-only.
    static bool isReadOnly(const QString &path);

private:
    QString m_path;
    quint64 m_device = 0;
    bool m_valid = false;
};

#endif // DRIVEIDENTITY_H
