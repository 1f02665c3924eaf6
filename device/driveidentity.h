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
