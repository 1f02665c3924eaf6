#ifndef DRIVELOCK_H
#define DRIVELOCK_H

#include <QString>
#include <QtGlobal>

// The advisory lock that one program run holds on the player's drive while it changes it, so
// that a second run (the app and the tool, or two of either) is refused instead of working beside
// it: flock(2) on the drive's root folder itself, so nothing is written on the player for it. The
// lock goes with the process, also when it is killed.
//
// Within one process the lock is counted: steps nested in one operation take it again without
// blocking themselves, and it is let go when the last of them releases it. The descriptor is
// close-on-exec, so no program started meanwhile keeps it; and it keeps the volume busy, so it
// must be released before the volume is erased or unmounted.
class DriveLock
{
public:
    enum Outcome {
        NotTaken, // default-constructed or released
        Taken,
        InUse, // another process holds it
        Failed // the folder cannot be opened or locked (errno in systemError())
    };

    DriveLock() = default;
    ~DriveLock();
    DriveLock(DriveLock &&other) noexcept;
    DriveLock &operator=(DriveLock &&other) noexcept;
    DriveLock(const DriveLock &) = delete;
    DriveLock &operator=(const DriveLock &) = delete;

    // Takes the lock on the folder `folder` (not through a link at its last component); never
    // waits for another process beyond a few milliseconds.
    static DriveLock take(const QString &folder);

    bool isHeld() const { return m_outcome == Taken; }
    Outcome outcome() const { return m_outcome; }
    int systemError() const { return m_errno; }
    void release();

    // Whether a process other than this one holds the lock on the folder open at `folderFd` or on
    // a folder above it on the same volume: its temporaries there may still be on their way.
    static bool heldByAnother(int folderFd);

private:
    Outcome m_outcome = NotTaken;
    int m_errno = 0;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};

#endif // DRIVELOCK_H
