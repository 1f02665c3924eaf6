#ifndef PLAYERCLAIM_H
#define PLAYERCLAIM_H

#include "fileops/drivelock.h"

#include <QString>

// What an operation that changes the player holds while it runs: the check that the drive is the
// player's own volume (MountTable::volumeOfDrive), so nothing of the system's disk is moved or
// removed through a folder named LIRANO4, and the drive's lock (DriveLock), so a second run on
// the same player is refused. Steps nested in one operation take it again freely.
class PlayerClaim
{
public:
    enum Refusal {
        NotRefused,
        NotThePlayer, // the system's root or home volume, or a place no volume shows
        PlainFolder, // a folder of another disk: a plain folder or a bind mount of one
        InUse // another run holds the player
    };

    PlayerClaim() = default;
    PlayerClaim(PlayerClaim &&) = default;
    PlayerClaim &operator=(PlayerClaim &&) = default;

    // For an operation on the drive at `drivePath`: refused (said in the log) when it is not the
    // player's own volume or another run holds it.
    static PlayerClaim take(const QString &drivePath);
    // For a change of one file (a song's tags): the lock of the player's folder (named LIRANO4)
    // that holds `path`, when it lies on one; nothing is needed for a file elsewhere.
    static PlayerClaim forFile(const QString &path);

    bool isOk() const { return m_refusal == NotRefused; }
    Refusal refusal() const { return m_refusal; }
    // Why it was refused, in English with the details, for the log and the lirano4 tool.
    QString reason() const { return m_reason; }
    // The same for the user's box (Italian source, context PlayerClaim).
    QString text() const;
    // Lets the lock go (before an erase: an open folder keeps the volume busy).
    void release() { m_lock.release(); }

private:
    // Takes the lock on `folder` (canonical) for a claim that is not refused yet.
    void lock(const QString &folder);
    DriveLock m_lock;
    Refusal m_refusal = NotRefused;
    QString m_reason;
};

#endif // PLAYERCLAIM_H
