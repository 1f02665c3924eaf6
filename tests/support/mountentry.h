#ifndef MOUNTENTRY_H
#define MOUNTENTRY_H

#include "device/mounttable.h"

#include <QString>
#include <QtTest>

// Empty when the system's mount table names a volume that holds `path`; else why not. In a chroot
// whose folder is not a mount point of its own, /proc/self/mountinfo holds no entry for "/", and
// no folder inside is seen on any volume: the erase guard then refuses every path, as it must.
inline QString noMountEntry(const QString &path)
{
    if (MountTable::mountOf(path).isValid())
        return QString();
    return QStringLiteral("no entry of /proc/self/mountinfo holds %1 (a chroot whose folder is "
                          "not a mount point): the erase guard refuses it, so this case cannot "
                          "be tried here")
            .arg(path);
}

// Skips the test function when `path` has no mount entry (see noMountEntry()).
#define NEED_MOUNT_ENTRY(path) \
    do { \
        const QString whyNot = noMountEntry(path); \
        if (!whyNot.isEmpty()) \
            QSKIP(qPrintable(whyNot)); \
    } while (false)

#endif // MOUNTENTRY_H
